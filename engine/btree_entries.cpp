// Entries of one page: whether one fits, putting it in with its key shared
// with an equal neighbour, taking it out, and moving it to another page.
#include <cstring>

#include "engine/btree_update.h"

namespace kiv::bt {

namespace {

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

bool fits(const Ctx& x, const Page& p, int pos, const uint8_t* key, int length) {
  int offset = shared_offset(x, p, pos, key, length);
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
    for (int i = 0; i < pos; ++i) wr16(p.entry(i), p.key_offset(i) - e.length);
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
    for (int j = 0; j < i; ++j) wr16(p.entry(j), p.key_offset(j) + length);
    p.set_key_start(start + length);
  }
  std::memmove(p.entry(i), p.entry(i + 1), static_cast<size_t>((n - i - 1) * es));
  std::memset(p.entry(n - 1), 0, static_cast<size_t>(es));
  p.set_count(n - 1);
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

}  // namespace kiv::bt
