// Insertion, deletion and replacement: redistribution to neighbours before a
// split, byte-balanced splits, merging after deletions, the free-page list and
// the upkeep of every open cursor of the file.
#include <array>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/btree.h"
#include "engine/btree_page.h"

namespace kiv {

using namespace bt;

namespace {

constexpr int kMaxDepth = 64;

struct Entry {
  const uint8_t* key = nullptr;
  int length = 0;
  int32_t data = 0;
  int32_t child = 0;
};

struct Ctx {
  bt_file* f;
  bt_compare cmp;
  bool duplicates = true;
  // The pair being replaced, which does not count as an equal neighbour.
  const uint8_t* ignore_key = nullptr;
  int ignore_length = -1;
  int32_t ignore_data = 0;
  std::array<int32_t, 8> freed{};
  int freed_count = 0;
  // The key sharing that the last successful fits() found, for the insertion
  // that always follows it.
  struct Share {
    const uint8_t* page = nullptr;
    int pos = 0;
    const uint8_t* key = nullptr;
    int length = 0;
    int count = 0;
    int offset = -1;
  };
  mutable Share share{};

  bool is_freed(int32_t no) const {
    for (int i = 0; i < freed_count; ++i)
      if (freed[i] == no) return true;
    return false;
  }
  void add_freed(int32_t no) {
    if (freed_count < static_cast<int>(freed.size())) freed[freed_count++] = no;
  }
  int threshold() const { return ((f->block_size - kPageHeader) * 3) / 4; }
};

// A key copied out of a page, on the stack for the usual block sizes.
class KeyCopy {
 public:
  void assign(const uint8_t* first, const uint8_t* last) {
    size_ = static_cast<size_t>(last - first);
    if (size_ <= small_.size()) {
      std::memcpy(small_.data(), first, size_);
      data_ = small_.data();
    } else {
      big_.assign(first, last);
      data_ = big_.data();
    }
  }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  std::array<uint8_t, 512> small_;
  std::vector<uint8_t> big_;
  const uint8_t* data_ = small_.data();
  size_t size_ = 0;
};

// Page numbers gathered during one step: as many as a 512-byte inner page
// has children stay on the stack.
class PageList {
 public:
  void push_back(int32_t no) {
    if (size_ < small_.size()) small_[size_] = no;
    else big_.push_back(no);
    ++size_;
  }
  int32_t operator[](size_t i) const { return i < small_.size() ? small_[i] : big_[i - small_.size()]; }
  size_t size() const { return size_; }

 private:
  std::array<int32_t, 48> small_;
  std::vector<int32_t> big_;
  size_t size_ = 0;
};

struct Path {
  int32_t page[kMaxDepth];
  int slot[kMaxDepth];
  int depth = 0;
};

bool keys_equal(const Ctx& x, const uint8_t* a, int a_length, const uint8_t* b, int b_length) {
  return x.cmp(a, a_length, b, b_length) == 0;
}

// ---- bytes of a page -------------------------------------------------------

int bytes_range(const Page& p, int i, int j) {
  if (i > j) return 0;
  return (j - i + 1) * p.entry_size() + p.key_offset(j) + p.key_length(j) - p.key_offset(i);
}

// Key offset an entry at pos would share, or -1.
int shared_offset(const Ctx& x, const Page& p, int pos, const uint8_t* key, int length) {
  int n = p.keyed();
  if (pos < n && keys_equal(x, key, length, p.key(pos), p.key_length(pos))) return p.key_offset(pos);
  if (pos > 0 && keys_equal(x, key, length, p.key(pos - 1), p.key_length(pos - 1)))
    return p.key_offset(pos - 1);
  return kBtFailed;
}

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

int share_for(const Ctx& x, const Page& p, int pos, const Entry& e) {
  const Ctx::Share& m = x.share;
  bool known = m.page == p.d && m.pos == pos && m.key == e.key && m.length == e.length && m.count == p.keyed();
  x.share.page = nullptr;
  return known ? m.offset : shared_offset(x, p, pos, e.key, e.length);
}

// Puts an entry at pos; the caller has made sure that it fits. The key must
// not lie in this page.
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

// Takes entry i out, with its key bytes unless a neighbour shares them.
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

Entry entry_of(const Page& p, int i) {
  return Entry{p.key(i), p.key_length(i), p.data(i), p.entry_size() == kInnerEntry ? p.child(i) : 0};
}

// ---- cursor upkeep -----------------------------------------------------------

template <typename F>
void each_position(bt_file* f, F fn) {
  for (bt_cursor* c = bt_state().cursors; c; c = c->next) {
    if (c->file != f) continue;
    fn(c->state, c->page, c->slot);
    fn(c->mark_state, c->mark_page, c->mark_slot);
  }
}

void upkeep_insert(bt_file* f, int32_t page, int pos) {
  each_position(f, [&](int& state, int32_t& pg, int& slot) {
    if (state == kBtOnEntry && pg == page && slot >= pos) ++slot;
  });
}

void upkeep_remove(bt_file* f, int32_t page, int pos, int left, int32_t next_leaf) {
  each_position(f, [&](int& state, int32_t& pg, int& slot) {
    if (state != kBtOnEntry || pg != page) return;
    if (slot > pos) --slot;
    if (slot >= left) {
      if (next_leaf) {
        pg = next_leaf;
        slot = 0;
      } else {
        state = kBtAfterLast;
        pg = -1;
        slot = -1;
      }
    }
  });
}

void upkeep_move(bt_file* f, int32_t from, int from_slot, int32_t to, int to_slot) {
  each_position(f, [&](int& state, int32_t& pg, int& slot) {
    if (state == kBtOnEntry && pg == from && slot == from_slot) {
      pg = to;
      slot = to_slot;
    }
  });
}

// After an update every cursor on an entry stands on a leaf slot that exists.
void assert_cursors_in_range([[maybe_unused]] bt_file* f) {
#ifndef NDEBUG
  int error = bt_state().error;
  each_position(f, [&](int& state, int32_t& pg, int& slot) {
    // Only cached pages, so that the check does no I/O of its own.
    if (state != kBtOnEntry || !pool_block_cached(f->pool_file, pg)) return;
    PagePin p(f);
    if (!p.get(pg)) return;
    assert(p->leaf() && slot >= 0 && slot < p->keyed());
  });
  bt_state().error = error;
#endif
}

void put_entry(const Ctx& x, Page& p, int pos, const Entry& e) {
  insert_entry(x, p, pos, e);
  if (p.leaf()) upkeep_insert(x.f, p.no, pos);
}

void drop_entry(const Ctx& x, Page& p, int pos) {
  remove_entry(p, pos);
  if (p.leaf()) upkeep_remove(x.f, p.no, pos, p.keyed(), p.next());
}

// Entry i of `from` becomes entry j of `to` (pages of one kind), carrying
// the cursors on it.
void move_entry(const Ctx& x, Page& from, int i, Page& to, int j) {
  insert_entry(x, to, j, entry_of(from, i));
  if (from.leaf()) {
    upkeep_insert(x.f, to.no, j);
    upkeep_move(x.f, from.no, i, to.no, j);
  }
  drop_entry(x, from, i);
}

// ---- pages ---------------------------------------------------------------------

// A page from the free list, or a new one at the end of the file, which
// reaches the disk at once so that the file grows.
bool take_page(Ctx& x, PagePin& h, bool leaf, int32_t leftmost, int32_t prev, int32_t next) {
  bt_file* f = x.f;
  if (!h.done()) return false;
  if (f->free_head) {
    int32_t no = f->free_head;
    if (!h.get_raw(no)) return tree_fail(kBtNewBlock), false;
    f->free_head = rd32(h->d + 4);
  } else {
    int32_t no = f->highest + 1;
    uint8_t* d = pool_get_new_block(f->pool_file, no);
    if (!d) return tree_fail(kBtNewBlock), false;
    if (pool_put_block(f->pool_file, d, true) != 1) return tree_fail(kBtWriteBlock), false;
    f->highest = no;
    if (!h.get_raw(no)) return false;
  }
  uint8_t* d = h->d;
  std::memset(d, 0, static_cast<size_t>(f->block_size));
  wr32(d, leaf ? kLeafMarker : leftmost);
  wr32(d + 4, prev);
  wr32(d + 8, next);
  wr16(d + 12, leaf || leftmost ? 0 : -1);
  wr16(d + 14, f->block_size);
  h.changed();
  return true;
}

bool free_page(Ctx& x, int32_t no) {
  PagePin h(x.f);
  if (!h.get_raw(no)) return false;
  wr32(h->d, 0);
  wr32(h->d + 4, x.f->free_head);
  h.changed();
  if (!h.done()) return false;
  x.f->free_head = no;
  x.add_freed(no);
  return true;
}

// Smallest pair under a page: down the leftmost children to a leaf's entry 0.
bool smallest_pair(Ctx& x, int32_t no, KeyCopy& key, int32_t& data) {
  for (int depth = 0; depth <= x.f->height; ++depth) {
    PagePin h(x.f);
    if (!h.read(no)) return false;
    if (h->leaf()) {
      if (h->keyed() == 0) return tree_damage(x.f, no, "empty leaf"), false;
      key.assign(h->key(0), h->key(0) + h->key_length(0));
      data = h->data(0);
      return true;
    }
    int32_t child = h->count() < 0 ? 0 : h->leftmost();
    if (child == 0) return tree_damage(x.f, no, "inner page without leftmost child"), false;
    no = child;
  }
  return tree_damage(x.f, no, "inner page at the leaves' depth"), false;
}

// From the root down to the page at `level` (0 = the leaves) for a pair.
bool descend(Ctx& x, const uint8_t* key, int length, int32_t data, int level, Path& path) {
  int32_t no = x.f->root;
  int slot = -1;
  path.depth = 0;
  for (int lv = x.f->height - 1;; --lv) {
    if (path.depth >= kMaxDepth || lv < level) return tree_damage(x.f, no, "leaf not at the tree's height"), false;
    path.page[path.depth] = no;
    path.slot[path.depth] = slot;
    ++path.depth;
    if (lv == level) return true;
    PagePin h(x.f);
    if (!h.read(no)) return false;
    if (h->leaf()) return tree_damage(x.f, no, "leaf not at the tree's height"), false;
    if (h->count() < 0 || h->leftmost() == 0) return tree_damage(x.f, no, "inner page without leftmost child"), false;
    bool exact;
    int pos = page_search(x.cmp, h.p, key, length, data, exact);
    slot = exact ? pos : pos - 1;
    int32_t child = h->child(slot);
    if (child <= 0) return tree_damage(x.f, no, "child page number outside the file"), false;
    no = child;
  }
}

int insert_at_level(Ctx& x, int level, const Entry& e);

// Whether a pair with an equal key sits next to position pos of a leaf, the
// neighbouring leaves included: an equal key at the far side of a leaf
// boundary is a duplicate all the same. The pair being replaced does not
// count. 1 yes, 0 no, -1 failure.
int equal_key_near(Ctx& x, const Page& p, int pos, const uint8_t* key, int length) {
  auto equal = [&](const Page& q, int i) {
    if (!keys_equal(x, key, length, q.key(i), q.key_length(i))) return false;
    return !(x.ignore_length >= 0 && q.data(i) == x.ignore_data &&
             keys_equal(x, x.ignore_key, x.ignore_length, q.key(i), q.key_length(i)));
  };
  int n = p.keyed();
  if (pos < n && equal(p, pos)) return kBtSuccess;
  if (pos > 0 && equal(p, pos - 1)) return kBtSuccess;
  int32_t other = n == 0 ? 0 : pos == 0 ? p.prev() : pos == n ? p.next() : 0;
  if (other == 0) return 0;
  PagePin h(x.f);
  if (!h.read(other)) return kBtFailed;
  int i = pos == 0 ? h->keyed() - 1 : 0;
  return i >= 0 && i < h->keyed() && equal(h.p, i) ? 1 : 0;
}

// Entries of a page from a pair's position -1: the new child becomes the
// leftmost child, and the old leftmost child needs a keyed entry of its own.
bool before_leftmost(Ctx& x, Page& p, Entry& e, KeyCopy& key) {
  int32_t old = p.leftmost();
  int32_t data;
  if (!smallest_pair(x, old, key, data)) return false;
  p.set_leftmost(e.child);
  e = Entry{key.data(), static_cast<int>(key.size()), data, old};
  return true;
}

bool split(Ctx& x, PagePin& X, int pos, const Entry& e);

// Puts e at pos, splitting the page when it does not fit.
bool place_or_split(Ctx& x, PagePin& P, int pos, Entry e) {
  KeyCopy key;
  if (!P->leaf() && pos < 0) {
    if (P->count() < 0) {
      P->set_leftmost(e.child);
      P->set_count(0);
      P.changed();
      return true;
    }
    if (!before_leftmost(x, P.p, e, key)) return false;
    P.changed();
    pos = 0;
  }
  if (fits(x, P.p, pos, e.key, e.length)) {
    put_entry(x, P.p, pos, e);
    P.changed();
    return true;
  }
  return split(x, P, pos, e);
}

// Splits X at the point that balances the two halves by bytes and puts e in
// the half it belongs to.
bool split(Ctx& x, PagePin& X, int pos, const Entry& e) {
  Page& p = X.p;
  bool leaf = p.leaf();
  int n = p.keyed();
  int es = p.entry_size();
  int room = p.size - kPageHeader;
  auto right_bytes = [&](int q) { return leaf ? bytes_range(p, q, n - 1) : bytes_range(p, q + 1, n - 1); };
  auto key_eq = [&](int i, const uint8_t* key, int length) {
    return keys_equal(x, p.key(i), p.key_length(i), key, length);
  };
  int L = bytes_range(p, 0, pos - 1);
  int R = right_bytes(pos);
  bool equal_before = pos > 0 && key_eq(pos - 1, e.key, e.length);
  int N = es + (equal_before ? 0 : e.length);
  int q = pos;
  bool to_left;
  if (R >= L && L + N < room) {
    to_left = true;
    int left = L + kLeafEntry + (equal_before ? 0 : e.length);
    while (R > left && q < n - 1) {
      bool shares = q == pos ? key_eq(q, e.key, e.length) : key_eq(q, p.key(q - 1), p.key_length(q - 1));
      int h = es + (shares ? 0 : p.key_length(q));
      if (left + h >= room || std::abs(R - h - left) >= std::abs(R - left)) break;
      left += h;
      ++q;
      R = right_bytes(q);
    }
  } else {
    to_left = false;
    int right = R;
    if (leaf) right += kLeafEntry + (pos < n && key_eq(pos, e.key, e.length) ? 0 : e.length);
    while (right < L && q > 1) {
      bool shares = q == pos ? key_eq(q - 1, e.key, e.length) : key_eq(q - 1, p.key(q), p.key_length(q));
      int h = es + (shares ? 0 : p.key_length(q - 1));
      if (right + h >= room || std::abs(L - right - h) >= std::abs(L - right)) break;
      right += h;
      --q;
      L = bytes_range(p, 0, q - 1);
    }
  }

  PagePin Y(x.f);
  int32_t old_next = p.next();
  int32_t leftmost = !leaf && q < n ? p.child(q) : 0;
  if (!take_page(x, Y, leaf, leftmost, p.no, old_next)) return false;
  if (old_next) {
    PagePin N2(x.f);
    if (!N2.get(old_next)) return false;
    N2->set_prev(Y->no);
    N2.changed();
  } else if (leaf) {
    x.f->last_leaf = Y->no;
  }
  p.set_next(Y->no);
  X.changed();
  for (int i = n - 1; i >= (leaf ? q : q + 1); --i) move_entry(x, p, i, Y.p, 0);
  if (!leaf && q < n) remove_entry(p, q);

  if (to_left) {
    if (!Y.done()) return false;
    return place_or_split(x, X, pos, e);
  }
  if (!X.done()) return false;
  return place_or_split(x, Y, leaf ? pos - q : pos - q - 1, e);
}

bool remove_parent_entry(Ctx& x, int32_t parent, int slot) {
  PagePin P(x.f);
  if (!P.get(parent)) return false;
  if (slot < 0 || slot >= P->keyed()) return tree_fail(kBtBadSlot), false;
  remove_entry(P.p, slot);
  P.changed();
  return P.done();
}

// A full page X at path's end: entries go to the right neighbour, then to
// the left one, under the same parent, and X splits only when that is not
// enough. The parent loses its entries for pages whose first pair changed.
bool overflow(Ctx& x, Path& path, PagePin& X, int pos, const Entry& e) {
  int d = path.depth - 1;
  bool placed = false;
  bool leaf = X->leaf();
  if (d > 0) {
    int32_t parent = path.page[d - 1];
    int s = path.slot[d];
    int32_t right = 0, left = 0;
    {
      PagePin P(x.f);
      if (!P.get(parent)) return false;
      if (s < P->count() - 1) right = P->child(s + 1);
      if (s >= 0) left = P->child(s - 1);
    }
    KeyCopy key;
    if (right) {
      PagePin R(x.f);
      if (!R.get(right)) return false;
      bool changed = false;
      bool failed = false;
      // Moves X's entry (or e) to the front of R; false when it does not fit.
      auto to_front = [&](const Entry& m, int from) -> bool {
        if (leaf) {
          if (!fits(x, R.p, 0, m.key, m.length)) return false;
          if (from >= 0) move_entry(x, X.p, from, R.p, 0);
          else put_entry(x, R.p, 0, m);
        } else {
          int32_t data;
          if (!smallest_pair(x, R->leftmost(), key, data)) return !(failed = true);
          if (!fits(x, R.p, 0, key.data(), static_cast<int>(key.size()))) return false;
          Entry old{key.data(), static_cast<int>(key.size()), data, R->leftmost()};
          insert_entry(x, R.p, 0, old);
          R->set_leftmost(m.child);
          if (from >= 0) remove_entry(X.p, from);
        }
        R.changed();
        X.changed();
        changed = true;
        return true;
      };
      while (!placed && X->keyed() > pos) {
        int i = X->keyed() - 1;
        if (!to_front(entry_of(X.p, i), i)) break;
        if (failed) return false;
        if (fits(x, X.p, pos, e.key, e.length)) {
          put_entry(x, X.p, pos, e);
          placed = true;
        }
      }
      if (!placed && !failed && X->keyed() == pos && to_front(e, -1)) placed = true;
      if (failed) return false;
      if (!R.done()) return false;
      if (changed && !remove_parent_entry(x, parent, s + 1)) return false;
    }
    if (!placed && left) {
      PagePin W(x.f);
      if (!W.get(left)) return false;
      bool changed = false;
      while (!placed && pos > 0) {
        if (leaf) {
          if (!fits(x, W.p, W->keyed(), X->key(0), X->key_length(0))) break;
          move_entry(x, X.p, 0, W.p, W->keyed());
        } else {
          int32_t data;
          if (!smallest_pair(x, X->leftmost(), key, data)) return false;
          if (!fits(x, W.p, W->keyed(), key.data(), static_cast<int>(key.size()))) break;
          insert_entry(x, W.p, W->keyed(), Entry{key.data(), static_cast<int>(key.size()), data, X->leftmost()});
          X->set_leftmost(X->child(0));
          remove_entry(X.p, 0);
        }
        W.changed();
        X.changed();
        changed = true;
        --pos;
        if (fits(x, X.p, pos, e.key, e.length)) {
          put_entry(x, X.p, pos, e);
          placed = true;
        }
      }
      if (!placed && leaf && pos == 0 && fits(x, W.p, W->keyed(), e.key, e.length)) {
        put_entry(x, W.p, W->keyed(), e);
        W.changed();
        changed = placed = true;
      }
      if (!W.done()) return false;
      if (changed && !remove_parent_entry(x, parent, s)) return false;
    }
  }
  if (placed) return true;
  return split(x, X, pos, e);
}

// Gives the parent at path's end separators for the children that lack one
// after the child at `slot` changed.
bool add_separators(Ctx& x, const Path& path, int slot, int child_level) {
  PageList children;
  int32_t parent_next = 0;
  {
    PagePin P(x.f);
    if (!P.get(path.page[path.depth - 1])) return false;
    for (int i = -1; i < P->keyed(); ++i) children.push_back(P->child(i));
    parent_next = P->next();
  }
  // The first child of P's right neighbour ends the walk past P's last
  // child; that page is read only when the walk gets there.
  int32_t stop = 0;
  bool stop_known = parent_next == 0;
  int k = slot <= 0 ? 0 : slot;  // index in children of the page left of slot
  int32_t cur = children[static_cast<size_t>(k)];
  PageList missing;
  bool first = true;
  for (int guard = 0;; ++guard) {
    // A level's pages right of one child number at most a split's few.
    if (guard >= 4 * kMaxDepth) return tree_damage(x.f, cur, "next link of the level broken"), false;
    PagePin C(x.f);
    if (!C.read(cur)) return false;
    int32_t next = C->next();
    if (!C.done()) return false;
    if (next == 0) break;
    bool past_last = static_cast<size_t>(k + 1) >= children.size();
    if (past_last && !stop_known) {
      PagePin Q(x.f);
      if (!Q.read(parent_next)) return false;
      stop = Q->count() >= 0 ? Q->leftmost() : 0;
      stop_known = true;
    }
    if (past_last && next == stop) break;
    if (!past_last && children[static_cast<size_t>(k + 1)] == next) {
      if (!first) break;
      ++k;
    } else {
      missing.push_back(next);
    }
    first = false;
    cur = next;
  }
  KeyCopy key;
  for (size_t m = 0; m < missing.size(); ++m) {
    int32_t page = missing[m];
    int32_t data;
    if (!smallest_pair(x, page, key, data)) return false;
    Entry sep{key.data(), static_cast<int>(key.size()), data, page};
    if (insert_at_level(x, child_level + 1, sep) != kBtSuccess) return false;
  }
  return true;
}

// The root changed: a new root above it, with separators for the pages
// right of the old root.
bool grow_root(Ctx& x) {
  int32_t old_root = x.f->root;
  PagePin R(x.f);
  if (!take_page(x, R, false, old_root, 0, 0)) return false;
  int level = x.f->height;
  x.f->root = R->no;
  x.f->height += 1;
  if (!R.done()) return false;
  PageList right;
  for (int32_t cur = old_root;;) {
    // Only pages split off in this insertion can stand right of the old root.
    if (right.size() >= 4 * kMaxDepth) return tree_damage(x.f, cur, "next link of the level broken"), false;
    PagePin C(x.f);
    if (!C.read(cur)) return false;
    cur = C->next();
    if (cur == 0) break;
    right.push_back(cur);
  }
  KeyCopy key;
  for (size_t m = 0; m < right.size(); ++m) {
    int32_t page = right[m];
    int32_t data;
    if (!smallest_pair(x, page, key, data)) return false;
    Entry sep{key.data(), static_cast<int>(key.size()), data, page};
    if (insert_at_level(x, level, sep) != kBtSuccess) return false;
  }
  return true;
}

// Step into the page at path's end: the checks, then the entry goes in, by
// redistribution or split when it does not fit, and the levels above get
// their separators.
int insert_into(Ctx& x, Path& path, Entry e) {
  int d = path.depth - 1;
  PagePin X(x.f);
  if (!X.get(path.page[d])) return kBtFailed;
  bool leaf = X->leaf();
  bool exact;
  int pos = page_search(x.cmp, X.p, e.key, e.length, e.data, exact);
  if (exact) {
    if (!leaf && X->child(pos) == e.child) return kBtSuccess;
    return tree_fail(kBtPairExists);
  }
  KeyCopy key;
  if (leaf) {
    if (!x.duplicates) {
      int r = equal_key_near(x, X.p, pos, e.key, e.length);
      if (r != 0) return r < 0 ? -1 : tree_fail(kBtDuplicateKey);
    }
  } else if (X->count() < 0) {
    X->set_leftmost(e.child);
    X->set_count(0);
    X.changed();
    return X.done() ? kBtSuccess : kBtFailed;
  } else if (pos == 0) {
    int32_t data;
    if (!smallest_pair(x, X->leftmost(), key, data)) return kBtFailed;
    int c = x.cmp(e.key, e.length, key.data(), static_cast<int>(key.size()));
    if (c == 0) c = e.data < data ? -1 : e.data > data ? 1 : 0;
    if (c == 0) return tree_fail(kBtPairExists);
    if (c < 0) {
      int32_t old = X->leftmost();
      X->set_leftmost(e.child);
      e = Entry{key.data(), static_cast<int>(key.size()), data, old};
      X.changed();
    }
  }
  if (fits(x, X.p, pos, e.key, e.length)) {
    put_entry(x, X.p, pos, e);
    X.changed();
    return X.done() ? kBtSuccess : kBtFailed;
  }
  if (!overflow(x, path, X, pos, e)) return kBtFailed;
  if (!X.done()) return kBtFailed;
  if (d == 0) return grow_root(x) ? kBtSuccess : kBtFailed;
  Path parent = path;
  parent.depth = d;
  return add_separators(x, parent, path.slot[d], x.f->height - 1 - d) ? kBtSuccess : kBtFailed;
}

int insert_at_level(Ctx& x, int level, const Entry& e) {
  Path path;
  if (!descend(x, e.key, e.length, e.data, level, path)) return kBtFailed;
  return insert_into(x, path, e);
}

int insert_pair(Ctx& x, const uint8_t* key, int length, int32_t data) {
  bt_file* f = x.f;
  if (f->root == 0) {
    PagePin L(f);
    if (!take_page(x, L, true, 0, 0, 0)) return kBtFailed;
    f->root = f->first_leaf = f->last_leaf = L->no;
    f->height = 1;
    put_entry(x, L.p, 0, Entry{key, length, data, 0});
    return L.done() ? kBtSuccess : kBtFailed;
  }
  return insert_at_level(x, 0, Entry{key, length, data, 0});
}

// ---- deletion ------------------------------------------------------------------

bool unlink_level(Ctx& x, Page& p) {
  int32_t prev = p.prev(), next = p.next();
  bool leaf = p.leaf();
  if (prev) {
    PagePin h(x.f);
    if (!h.get(prev)) return false;
    h->set_next(next);
    h.changed();
  } else if (leaf) {
    x.f->first_leaf = next;
  }
  if (next) {
    PagePin h(x.f);
    if (!h.get(next)) return false;
    h->set_prev(prev);
    h.changed();
  } else if (leaf) {
    x.f->last_leaf = prev;
  }
  return true;
}

// Y goes into its left neighbour W when both fit below the threshold; 1
// merged, 0 refused, -1 failure.
int try_merge(Ctx& x, int32_t w_no, int32_t y_no) {
  PagePin W(x.f), Y(x.f);
  if (!W.get(w_no) || !Y.get(y_no)) return kBtFailed;
  if (W->leaf() != Y->leaf()) return tree_damage(x.f, y_no, "leaf not at the tree's height");
  bool leaf = W->leaf();
  KeyCopy key;
  int32_t data = 0;
  if (!leaf && !smallest_pair(x, Y->leftmost(), key, data)) return kBtFailed;
  const uint8_t* first_key = leaf ? (Y->keyed() ? Y->key(0) : nullptr) : key.data();
  int first_length = leaf ? (Y->keyed() ? Y->key_length(0) : 0) : static_cast<int>(key.size());
  bool only_leftmost = !leaf && W->count() == 0 && Y->count() == 0;
  if (!only_leftmost) {
    int shared = 0;
    int n = W->keyed();
    if (n > 0 && first_key &&
        keys_equal(x, W->key(n - 1), W->key_length(n - 1), first_key, first_length))
      shared = first_length;
    int total = (W->used() - kPageHeader) + (Y->used() - kPageHeader) + kPageHeader - shared +
                (leaf ? 0 : kInnerEntry + first_length);
    if (total >= x.threshold()) return 0;
  }
  if (!leaf) insert_entry(x, W.p, W->keyed(), Entry{key.data(), static_cast<int>(key.size()), data, Y->leftmost()});
  while (Y->keyed() > 0) move_entry(x, Y.p, 0, W.p, W->keyed());
  W.changed();
  Y.changed();
  W->set_next(Y->next());
  if (Y->next()) {
    PagePin N(x.f);
    if (!N.get(Y->next())) return kBtFailed;
    N->set_prev(w_no);
    N.changed();
  } else if (leaf) {
    x.f->last_leaf = w_no;
  }
  if (!W.done() || !Y.done()) return kBtFailed;
  return free_page(x, y_no) ? kBtSuccess : kBtFailed;
}

// Merging around the child at `slot` of `parent`.
bool merge_around(Ctx& x, int32_t parent, int slot) {
  int32_t left, mid, right = 0;
  {
    PagePin P(x.f);
    if (!P.get(parent)) return false;
    if (P->count() < 0) return true;
    left = P->child(slot < 0 ? -1 : slot - 1);
    mid = slot < 0 ? 0 : P->child(slot);
    if (slot + 1 < P->keyed()) right = P->child(slot + 1);
  }
  if (mid) {
    int r = try_merge(x, left, mid);
    if (r <= 0) return r == 0;
  }
  if (right) return try_merge(x, left, right) >= 0;
  return true;
}

// The parent at path[d] loses the entries of its freed children and is freed,
// shrunk or merged in turn.
bool after_freed(Ctx& x, const Path& path, int d) {
  int32_t no = path.page[d];
  PagePin P(x.f);
  if (!P.get(no)) return false;
  for (int i = P->keyed() - 1; i >= 0; --i)
    if (x.is_freed(P->child(i))) remove_entry(P.p, i);
  if (P->count() >= 0 && x.is_freed(P->leftmost())) {
    if (P->count() > 0) {
      P->set_leftmost(P->child(0));
      remove_entry(P.p, 0);
    } else {
      P->set_leftmost(0);
      P->set_count(-1);
    }
  }
  P.changed();
  int count = P->count();
  x.freed_count = 0;
  if (d == 0) {
    if (count > 0) return P.done();
    x.f->root = count == 0 ? P->leftmost() : 0;
    x.f->height = count == 0 ? x.f->height - 1 : 0;
    if (x.f->root == 0) x.f->first_leaf = x.f->last_leaf = 0;
    if (!P.done()) return false;
    return free_page(x, no);
  }
  if (count < 0) {
    if (!unlink_level(x, P.p) || !P.done() || !free_page(x, no)) return false;
    return after_freed(x, path, d - 1);
  }
  if (!P.done()) return false;
  if (!merge_around(x, path.page[d - 1], path.slot[d])) return false;
  return x.freed_count == 0 || after_freed(x, path, d - 1);
}

int delete_pair(Ctx& x, const uint8_t* key, int length, int32_t data, bool merge) {
  bt_file* f = x.f;
  if (f->root == 0) return tree_fail(kBtEmptyTree);
  Path path;
  if (!descend(x, key, length, data, 0, path)) return kBtFailed;
  int d = path.depth - 1;
  PagePin X(f);
  if (!X.get(path.page[d])) return kBtFailed;
  bool exact;
  int pos = page_search(x.cmp, X.p, key, length, data, exact);
  if (!exact) return tree_fail(kBtPairNotFound);
  x.freed_count = 0;
  if (X->keyed() > 1 || !merge) {
    drop_entry(x, X.p, pos);
    X.changed();
    int used = X->used();
    if (!X.done()) return kBtFailed;
    if (!merge || d == 0 || used >= x.threshold()) return kBtSuccess;
    if (!merge_around(x, path.page[d - 1], path.slot[d])) return kBtFailed;
    if (x.freed_count == 0) return kBtSuccess;
    return after_freed(x, path, d - 1) ? kBtSuccess : kBtFailed;
  }
  // The leaf's only entry: the leaf goes, its cursors to the next leaf.
  int32_t next = X->next();
  upkeep_remove(f, X->no, pos, 0, next);
  if (!unlink_level(x, X.p)) return kBtFailed;
  if (!X.done()) return kBtFailed;
  if (!free_page(x, path.page[d])) return kBtFailed;
  if (d == 0) {
    f->root = f->first_leaf = f->last_leaf = 0;
    f->height = 0;
    return kBtSuccess;
  }
  return after_freed(x, path, d - 1) ? kBtSuccess : kBtFailed;
}

bool key_allowed(bt_file* f, int length) {
  int limit = bt_max_key_length();
  int own = f->block_size - kKeyReserve;
  if (own < limit) limit = own;
  return length >= 0 && length <= limit;
}

int replace_pair(Ctx& x, const uint8_t* ok, int old_length, int32_t old_data, const uint8_t* nk,
                 int new_length, int32_t new_data) {
  bt_file* f = x.f;
  bool allow_duplicates = x.duplicates;
  if (x.cmp(ok, old_length, nk, new_length) == 0 && old_data == new_data) return kBtSuccess;
  if (f->root == 0) return tree_fail(kBtEmptyTree);

  Path path;
  if (!descend(x, nk, new_length, new_data, 0, path)) return kBtFailed;
  int32_t new_leaf = path.page[path.depth - 1];
  {
    PagePin L(f);
    if (!L.get(new_leaf)) return kBtFailed;
    bool exact;
    int pos = page_search(x.cmp, L.p, nk, new_length, new_data, exact);
    if (exact) return tree_fail(kBtPairExists);
    if (!allow_duplicates) {
      x.ignore_key = ok;
      x.ignore_length = old_length;
      x.ignore_data = old_data;
      int r = equal_key_near(x, L.p, pos, nk, new_length);
      if (r != 0) return r < 0 ? -1 : tree_fail(kBtDuplicateKey);
    }
  }
  // Decided here once: with the old pair gone, an equal key beyond it could
  // become the neighbour, and refusing then would lose the old pair.
  x.duplicates = true;
  Path old_path;
  if (!descend(x, ok, old_length, old_data, 0, old_path)) return kBtFailed;
  int32_t old_leaf = old_path.page[old_path.depth - 1];
  {
    PagePin L(f);
    if (!L.get(old_leaf)) return kBtFailed;
    bool exact;
    int pos = page_search(x.cmp, L.p, ok, old_length, old_data, exact);
    if (!exact) return tree_fail(kBtPairNotFound);
    if (old_leaf == new_leaf) {
      drop_entry(x, L.p, pos);
      L.changed();
      int at = page_search(x.cmp, L.p, nk, new_length, new_data, exact);
      if (fits(x, L.p, at, nk, new_length)) {
        put_entry(x, L.p, at, Entry{nk, new_length, new_data, 0});
        return L.done() ? kBtSuccess : kBtFailed;
      }
      if (!L.done()) return kBtFailed;
      return insert_pair(x, nk, new_length, new_data);
    }
  }
  if (delete_pair(x, ok, old_length, old_data, true) != kBtSuccess) return kBtFailed;
  return insert_pair(x, nk, new_length, new_data);
}

// ---- runs of sorted pairs ---------------------------------------------------------

// Below this many pairs a run goes in pair by pair: fresh pages would not pay.
constexpr size_t kMinRun = 32;
constexpr int kRunFillPercent = 80;

struct RunPlacer {
  bt_placed_fn fn;
  void* context;
  void operator()() const {
    if (fn) fn(context);
  }
};

int insert_one_by_one(Ctx& x, const BtPair* pairs, size_t count, const RunPlacer& placed) {
  for (size_t i = 0; i < count; ++i) {
    if (insert_pair(x, pairs[i].key, pairs[i].length, pairs[i].data) != kBtSuccess) return kBtFailed;
    placed();
  }
  return kBtSuccess;
}

bool run_ascending(const Ctx& x, const BtPair* pairs, size_t count) {
  for (size_t i = 1; i < count; ++i) {
    int c = x.cmp(pairs[i - 1].key, pairs[i - 1].length, pairs[i].key, pairs[i].length);
    if (c > 0 || (c == 0 && pairs[i - 1].data >= pairs[i].data)) return false;
  }
  return true;
}

// The first pair goes in the ordinary way; the rest fill fresh leaves linked
// in right after it, and the tail of its leaf moves to a page of its own
// after them. Separators then go into the level above, one per page.
int insert_run(Ctx& x, const BtPair* pairs, size_t count, const RunPlacer& placed) {
  bt_file* f = x.f;
  if (count < kMinRun || !run_ascending(x, pairs, count)) return insert_one_by_one(x, pairs, count, placed);
  const BtPair& first = pairs[0];
  const BtPair& last = pairs[count - 1];
  if (insert_pair(x, first.key, first.length, first.data) != kBtSuccess) return kBtFailed;
  placed();
  Path path;
  if (!descend(x, first.key, first.length, first.data, 0, path)) return kBtFailed;
  PagePin pins[2] = {PagePin(f), PagePin(f)};
  int k = 0;  // pins[k] holds the page the next pair would follow
  if (!pins[0].get(path.page[path.depth - 1])) return kBtFailed;
  if (!pins[0]->leaf()) return tree_damage(f, pins[0]->no, "leaf not at the tree's height"), kBtFailed;
  bool exact;
  int pos = page_search(x.cmp, pins[0].p, first.key, first.length, first.data, exact);
  if (!exact) return tree_fail(kBtPairNotFound);
  // The pair after the run must lie beyond its last pair.
  bool interleaved = false;
  if (pos + 1 < pins[0]->keyed()) {
    interleaved = compare_pair(x.cmp, last.key, last.length, last.data, pins[0].p, pos + 1) >= 0;
  } else if (pins[0]->next()) {
    PagePin N(f);
    if (!N.get(pins[0]->next())) return kBtFailed;
    interleaved = N->keyed() > 0 && compare_pair(x.cmp, last.key, last.length, last.data, N.p, 0) >= 0;
  }
  if (interleaved) {
    if (!pins[0].done()) return kBtFailed;
    return insert_one_by_one(x, pairs + 1, count - 1, placed);
  }
  int32_t tail = pins[0]->next();  // the page after the run
  bool tail_new = false;
  if (pos + 1 < pins[0]->keyed()) {
    PagePin& T = pins[1];
    if (!take_page(x, T, true, 0, pins[0]->no, tail)) return kBtFailed;
    if (tail) {
      PagePin N(f);
      if (!N.get(tail)) return kBtFailed;
      N->set_prev(T->no);
      N.changed();
    } else {
      f->last_leaf = T->no;
    }
    pins[0]->set_next(T->no);
    pins[0].changed();
    for (int i = pins[0]->keyed() - 1; i > pos; --i) move_entry(x, pins[0].p, i, T.p, 0);
    tail = T->no;
    tail_new = true;
    if (!T.done()) return kBtFailed;
  }
  const int target = kPageHeader + (f->block_size - kPageHeader) * kRunFillPercent / 100;
  std::vector<std::pair<int32_t, size_t>> starts;  // new page, its first pair
  bool fresh = false;                              // pins[k] is one of the new pages
  for (size_t i = 1; i < count; ++i) {
    const BtPair& q = pairs[i];
    Page& p = pins[k].p;
    bool room = fresh && p.used() + kLeafEntry + q.length <= target && fits(x, p, p.keyed(), q.key, q.length);
    if (!room) {
      PagePin& n = pins[1 - k];
      if (!take_page(x, n, true, 0, pins[k]->no, tail)) return kBtFailed;
      pins[k]->set_next(n->no);
      pins[k].changed();
      if (!pins[k].done()) return kBtFailed;
      k = 1 - k;
      fresh = true;
      starts.emplace_back(pins[k]->no, i);
      if (!fits(x, pins[k].p, 0, q.key, q.length)) return tree_fail(kBtKeyTooLong);
    }
    put_entry(x, pins[k].p, pins[k]->keyed(), Entry{q.key, q.length, q.data, 0});
    pins[k].changed();
    placed();
  }
  int32_t last_page = pins[k]->no;
  if (!pins[k].done()) return kBtFailed;
  if (tail) {
    PagePin N(f);
    if (!N.get(tail)) return kBtFailed;
    N->set_prev(last_page);
    N.changed();
  } else {
    f->last_leaf = last_page;
  }
  if (f->height == 1) {
    PagePin R(f);
    if (!take_page(x, R, false, f->root, 0, 0)) return kBtFailed;
    f->root = R->no;
    f->height = 2;
  }
  for (const auto& [page, at] : starts) {
    const BtPair& q = pairs[at];
    if (insert_at_level(x, 1, Entry{q.key, q.length, q.data, page}) != kBtSuccess) return kBtFailed;
  }
  if (tail_new) {
    KeyCopy key;
    int32_t data;
    if (!smallest_pair(x, tail, key, data)) return kBtFailed;
    if (insert_at_level(x, 1, Entry{key.data(), static_cast<int>(key.size()), data, tail}) != kBtSuccess)
      return kBtFailed;
  }
  return kBtSuccess;
}

// Every update runs as a unit: on failure the unit is rolled back here, or by
// the caller's enclosing unit. Damaged files take no updates.
template <typename Body>
int update_unit(bt_cursor* c, Body body) {
  bt_file* f = c->file;
  if (f->damaged) {
    bt_state().last_damage = f->damage;
    return tree_fail(kBtDamaged);
  }
  assert(bt_state().pins == 0);
  undo_begin(f);
  int r = body();
  assert(bt_state().pins == 0);
  assert(f->height >= 0 && f->height < kMaxDepth);
  if (r == kBtSuccess) {
    undo_commit(f);
    assert_cursors_in_range(f);
  } else {
    (void)undo_rollback(f);  // a failed rollback marks the file damaged
  }
  return r;
}

}  // namespace

int bt_insert(bt_cursor* c, const void* key, int length, int32_t data, bool allow_duplicates) {
  if (!cursor_ok(c)) return kBtFailed;
  if (!key_allowed(c->file, length) || (!key && length > 0)) return tree_fail(kBtKeyTooLong);
  return update_unit(c, [&] {
    Ctx x{c->file, c->compare};
    x.duplicates = allow_duplicates;
    return insert_pair(x, static_cast<const uint8_t*>(key), length, data);
  });
}

int bt_delete(bt_cursor* c, const void* key, int length, int32_t data) {
  if (!cursor_ok(c)) return kBtFailed;
  if (length < 0 || (!key && length > 0)) return tree_fail(kBtPairNotFound);
  return update_unit(c, [&] {
    Ctx x{c->file, c->compare};
    return delete_pair(x, static_cast<const uint8_t*>(key), length, data, true);
  });
}

int bt_replace(bt_cursor* c, const void* old_key, int old_length, int32_t old_data, const void* new_key,
               int new_length, int32_t new_data, bool allow_duplicates) {
  if (!cursor_ok(c)) return kBtFailed;
  if (!key_allowed(c->file, new_length) || (!new_key && new_length > 0)) return tree_fail(kBtKeyTooLong);
  if (old_length < 0 || (!old_key && old_length > 0)) return tree_fail(kBtPairNotFound);
  return update_unit(c, [&] {
    Ctx x{c->file, c->compare};
    x.duplicates = allow_duplicates;
    return replace_pair(x, static_cast<const uint8_t*>(old_key), old_length, old_data,
                        static_cast<const uint8_t*>(new_key), new_length, new_data);
  });
}

int bt_insert_run(bt_cursor* c, const BtPair* pairs, size_t count, bt_placed_fn placed, void* context) {
  if (!cursor_ok(c)) return kBtFailed;
  for (size_t i = 0; i < count; ++i)
    if (!key_allowed(c->file, pairs[i].length) || (!pairs[i].key && pairs[i].length > 0))
      return tree_fail(kBtKeyTooLong);
  if (count == 0) return kBtSuccess;
  return update_unit(c, [&] {
    Ctx x{c->file, c->compare};
    return insert_run(x, pairs, count, RunPlacer{placed, context});
  });
}

}  // namespace kiv
