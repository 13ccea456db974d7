// Entries of one page: whether one fits, putting it in with its key shared
// with an equal neighbour, taking it out, and moving it to another page.
#include <cstring>

#include "engine/btree_update.h"

namespace kiv::bt {

namespace {

// The key offsets of the first `count` entries moved by `delta`.
void shift_key_offsets(Page& p, int count, int delta) {
  uint8_t* e = p.d + kPageHeader;
  const int step = p.entry_size();
  for (int i = 0; i < count; ++i, e += step) wr16(e, rd16(e) + delta);
}

// Key offset an entry at pos would share, or -1.
int shared_offset(const Ctx& x, const Page& p, int pos, const uint8_t* key, int length) {
  int n = p.keyed();
  if (pos < n && keys_equal(x, key, length, p.key(pos), p.key_length(pos))) return p.key_offset(pos);
  if (pos > 0 && keys_equal(x, key, length, p.key(pos - 1), p.key_length(pos - 1)))
    return p.key_offset(pos - 1);
  return kBtFailed;
}

int share_for(const Ctx& x, const Page& p, int pos, const Entry& e) {
  const Ctx::Share& m = x.share;
  bool known = m.page == p.d && m.pos == pos && m.key == e.key && m.length == e.length && m.count == p.keyed();
  x.share.page = nullptr;
  return known ? m.offset : shared_offset(x, p, pos, e.key, e.length);
}

}  // namespace

bool fits(const Ctx& x, const Page& p, int pos, const uint8_t* key, int length, const KeyNeighbours* neighbours) {
  int offset = !neighbours         ? shared_offset(x, p, pos, key, length)
               : neighbours->next ? p.key_offset(pos)
               : neighbours->prev ? p.key_offset(pos - 1)
                                  : kBtFailed;
  int need = p.entry_size() + (offset >= 0 ? 0 : length);
  if (p.free_space() < need) {
    x.share.page = nullptr;
    return false;
  }
  x.share = Ctx::Share{p.d, pos, key, length, p.keyed(), offset};
  return true;
}

void insert_entry(const Ctx& x, Page& p, int pos, const Entry& e) {
  int n = p.keyed();
  int es = p.entry_size();
  int offset = share_for(x, p, pos, e);
  if (offset < 0) {
    int target = pos < n ? p.key_offset(pos) : p.size;
    int start = p.key_start();
    std::memmove(p.d + start - e.length, p.d + start, static_cast<size_t>(target - start));
    shift_key_offsets(p, pos, -e.length);
    offset = target - e.length;
    if (e.length > 0) std::memcpy(p.d + offset, e.key, static_cast<size_t>(e.length));
    p.set_key_start(start - e.length);
  }
  std::memmove(p.entry(pos + 1), p.entry(pos), static_cast<size_t>((n - pos) * es));
  uint8_t* slot = p.entry(pos);
  wr16(slot, offset);
  wr16(slot + 2, e.length);
  wr32(slot + 4, e.data);
  if (es == kInnerEntry) wr32(slot + 8, e.child);
  p.set_count(n + 1);
}

void remove_entry(Page& p, int i) {
  int n = p.keyed();
  int es = p.entry_size();
  int offset = p.key_offset(i);
  int length = p.key_length(i);
  // An empty key has the offset of the key after it without sharing it.
  auto shares = [&](int j) { return p.key_offset(j) == offset && p.key_length(j) == length; };
  bool shared = (i > 0 && shares(i - 1)) || (i + 1 < n && shares(i + 1));
  if (!shared && length > 0) {
    int start = p.key_start();
    std::memmove(p.d + start + length, p.d + start, static_cast<size_t>(offset - start));
    std::memset(p.d + start, 0, static_cast<size_t>(length));
    shift_key_offsets(p, i, length);
    p.set_key_start(start + length);
  }
  std::memmove(p.entry(i), p.entry(i + 1), static_cast<size_t>((n - i - 1) * es));
  std::memset(p.entry(n - 1), 0, static_cast<size_t>(es));
  p.set_count(n - 1);
}

bool replace_entry_in_place(const Ctx& x, Page& p, int i, const Entry& e) {
  int n = p.keyed();
  int offset = p.key_offset(i), length = p.key_length(i);
  if (p.leaf() || length == 0 || e.length != length) return false;
  auto same_copy = [&](int j) { return p.key_offset(j) == offset && p.key_length(j) == length; };
  if ((i > 0 && same_copy(i - 1)) || (i + 1 < n && same_copy(i + 1))) return false;
  // The comparisons the insertion's sharing would make, in its order.
  if (i + 1 < n && keys_equal(x, e.key, e.length, p.key(i + 1), p.key_length(i + 1))) return false;
  if (i > 0 && keys_equal(x, e.key, e.length, p.key(i - 1), p.key_length(i - 1))) return false;
  std::memcpy(p.d + offset, e.key, static_cast<size_t>(length));
  wr32(p.entry(i) + 4, e.data);
  wr32(p.entry(i) + 8, e.child);
  x.share.page = nullptr;
  return true;
}

void put_entry(const Ctx& x, Page& p, int pos, const Entry& e) {
  insert_entry(x, p, pos, e);
  if (p.leaf()) upkeep_insert(x.f, p.no, pos);
}

void drop_entry(const Ctx& x, Page& p, int pos) {
  remove_entry(p, pos);
  if (p.leaf()) upkeep_remove(x.f, p.no, pos, p.keyed(), p.next());
}

void move_entry(const Ctx& x, Page& from, int i, Page& to, int j) {
  insert_entry(x, to, j, entry_of(from, i));
  remove_entry(from, i);
  if (from.leaf()) upkeep_transfer(x.f, from.no, i, to.no, j, from.keyed(), from.next());
}

namespace {

// Key bytes that taking entries lo.. of p away, last first, frees, when each
// of those not shared with the entry before it ends where the next one
// begins (as every page whose key area has no gaps has them); -1 otherwise.
int tail_key_bytes(const Page& p, int lo, int& top) {
  int freed = 0;
  top = p.size;
  for (int i = p.keyed() - 1; i >= lo; --i) {
    int offset = p.key_offset(i), length = p.key_length(i);
    bool shared = i > 0 && p.key_offset(i - 1) == offset && p.key_length(i - 1) == length;
    if (shared || length == 0) continue;
    if (offset + length != top) return kBtFailed;
    top = offset;
    freed += length;
  }
  return freed;
}

}  // namespace

void move_tail(const Ctx& x, Page& from, int lo, Page& to) {
  int n = from.keyed();
  int es = from.entry_size();
  int top = 0;
  int freed = to.keyed() == 0 && to.key_start() == to.size && to.entry_size() == es ? tail_key_bytes(from, lo, top)
                                                                                      : kBtFailed;
  if (freed < 0) {
    for (int i = n - 1; i >= lo; --i) move_entry(x, from, i, to, 0);
    return;
  }
  if (lo >= n) return;
  // Into `to` from its end, as insertions at its front would put them: each
  // key shares the copy of the entry after it when the two compare equal.
  int start = to.size;
  int first_offset = 0, first_length = 0;
  for (int i = n - 1; i >= lo; --i) {
    const uint8_t* key = from.key(i);
    int length = from.key_length(i);
    int offset = first_offset;
    if (i == n - 1 || !keys_equal(x, key, length, to.d + first_offset, first_length)) {
      offset = start - length;
      if (length > 0) std::memcpy(to.d + offset, key, static_cast<size_t>(length));
      start = offset;
    }
    uint8_t* slot = to.d + kPageHeader + (i - lo) * es;
    wr16(slot, offset);
    wr16(slot + 2, length);
    wr32(slot + 4, from.data(i));
    if (es == kInnerEntry) wr32(slot + 8, from.child(i));
    first_offset = offset;
    first_length = length;
  }
  to.set_key_start(start);
  to.set_count(n - lo);
  x.share.page = nullptr;
  // Out of `from`: the keys left move up over the freed bytes.
  int key_start = from.key_start();
  if (freed > 0) {
    std::memmove(from.d + key_start + freed, from.d + key_start, static_cast<size_t>(top - key_start));
    std::memset(from.d + key_start, 0, static_cast<size_t>(freed));
    shift_key_offsets(from, lo, freed);
    from.set_key_start(key_start + freed);
  }
  std::memset(from.entry(lo), 0, static_cast<size_t>((n - lo) * es));
  from.set_count(lo);
  if (from.leaf() && !upkeep_move_tail(x.f, from.no, lo, n, to.no))
    for (int i = n - 1; i >= lo; --i) upkeep_transfer(x.f, from.no, i, to.no, 0, i, from.next());
}

}  // namespace kiv::bt
