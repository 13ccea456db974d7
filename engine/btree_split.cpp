// A page too full for a new entry: entries move to the neighbours under the
// same parent first, and only when that is not enough the page splits at the
// point that balances its halves by bytes.
#include <cstdlib>

#include "engine/btree_update.h"

namespace kiv::bt {

namespace {

bool split(Ctx& x, PagePin& X, int pos, const Entry& e);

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
  move_tail(x, p, leaf ? q : q + 1, Y.p);
  if (!leaf && q < n) remove_entry(p, q);

  if (to_left) {
    if (!Y.done()) return false;
    return place_or_split(x, X, pos, e);
  }
  if (!X.done()) return false;
  return place_or_split(x, Y, leaf ? pos - q : pos - q - 1, e);
}

// Takes out the parent's entry for a leaf whose first pair changed. With
// `first`, the leaf's new first pair, the entry goes back at once where the
// separators would put it after a walk down from the root: the same slot,
// as long as it fits and is not the slot next to the leftmost child, whose
// insertion compares with the leftmost subtree. The parent is then settled.
// P is the parent, pinned by the caller.
bool remove_parent_entry(Ctx& x, PagePin& P, int slot, const Entry* first) {
  if (slot < 0 || slot >= P->keyed()) return tree_fail(kBtBadSlot), false;
  P.writable();
  P.changed();
  if (first && slot > 0 && replace_entry_in_place(x, P.p, slot, *first)) {
    x.separators_settled = true;
    return true;
  }
  remove_entry(P.p, slot);
  if (first && slot > 0 && fits(x, P.p, slot, first->key, first->length)) {
    put_entry(x, P.p, slot, *first);
    x.separators_settled = true;
  } else {
    x.parent_changed = true;
  }
  return true;
}

}  // namespace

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

namespace {

// What moving entries of a full page to a neighbour came to.
enum class Shift { kFailed, kNotPlaced, kPlaced };

// Entries from the end of X, last first, go to the front of its right
// neighbour R while they fit there, until the new entry fits in X; when
// everything from pos on has gone, the new entry may go to R itself. R's
// entry in the parent goes when R's first pair changed.
[[nodiscard]] Shift shift_right(Ctx& x, PagePin& X, int pos, const Entry& e, const KeyNeighbours* neighbours,
                                PagePin& P, int s, int32_t right) {
  bool leaf = X->leaf();
  PagePin R(x.f);
  // Read only until an entry moves: a full neighbour is often left as it was.
  if (!R.read(right)) return Shift::kFailed;
  KeyCopy key;
  bool changed = false;
  bool failed = false;
  // Moves X's entry (or e) to the front of R; false when it does not fit.
  auto to_front = [&](const Entry& m, int from) -> bool {
    if (leaf) {
      if (!fits(x, R.p, 0, m.key, m.length)) return false;
      R.writable();
      if (from >= 0) move_entry(x, X.p, from, R.p, 0);
      else put_entry(x, R.p, 0, m);
    } else {
      int32_t data;
      if (!smallest_pair(x, R->leftmost(), key, data)) return !(failed = true);
      if (!fits(x, R.p, 0, key.data(), static_cast<int>(key.size()))) return false;
      R.writable();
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
  bool placed = false;
  KeyNeighbours around = neighbours ? *neighbours : KeyNeighbours{};
  while (!placed && X->keyed() > pos) {
    int i = X->keyed() - 1;
    if (!to_front(entry_of(X.p, i), i)) break;
    if (failed) return Shift::kFailed;
    // The entries either side of pos are those the search met, until the one at pos goes.
    around.next = around.next && X->keyed() > pos;
    if (fits(x, X.p, pos, e.key, e.length, neighbours ? &around : nullptr)) {
      put_entry(x, X.p, pos, e);
      placed = true;
    }
  }
  if (!placed && !failed && X->keyed() == pos && to_front(e, -1)) placed = true;
  if (failed) return Shift::kFailed;
  Entry first;
  bool settle = leaf && placed && changed;
  if (settle) first = Entry{R->key(0), R->key_length(0), R->data(0), R->no};
  if (changed && !remove_parent_entry(x, P, s + 1, settle ? &first : nullptr)) return Shift::kFailed;
  if (!R.done()) return Shift::kFailed;
  return placed ? Shift::kPlaced : Shift::kNotPlaced;
}

// Entries from the front of X, first first, go to the end of its left
// neighbour W while they fit there, until the new entry fits in X (pos
// follows them); when everything before pos has gone, the new entry may go
// to W itself. X's entry in the parent goes when X's first pair changed.
[[nodiscard]] Shift shift_left(Ctx& x, PagePin& X, int& pos, const Entry& e, const KeyNeighbours* neighbours,
                               PagePin& P, int s, int32_t left) {
  bool leaf = X->leaf();
  PagePin W(x.f);
  if (!W.read(left)) return Shift::kFailed;
  KeyCopy key;
  bool changed = false;
  bool placed = false;
  KeyNeighbours around = neighbours ? *neighbours : KeyNeighbours{};
  while (!placed && pos > 0) {
    if (leaf) {
      if (!fits(x, W.p, W->keyed(), X->key(0), X->key_length(0))) break;
      W.writable();
      move_entry(x, X.p, 0, W.p, W->keyed());
    } else {
      int32_t data;
      if (!smallest_pair(x, X->leftmost(), key, data)) return Shift::kFailed;
      if (!fits(x, W.p, W->keyed(), key.data(), static_cast<int>(key.size()))) break;
      W.writable();
      insert_entry(x, W.p, W->keyed(), Entry{key.data(), static_cast<int>(key.size()), data, X->leftmost()});
      X->set_leftmost(X->child(0));
      remove_entry(X.p, 0);
    }
    W.changed();
    X.changed();
    changed = true;
    --pos;
    // The entries either side of pos are those the search met, until the one before it goes.
    around.prev = around.prev && pos > 0;
    if (fits(x, X.p, pos, e.key, e.length, neighbours ? &around : nullptr)) {
      put_entry(x, X.p, pos, e);
      placed = true;
    }
  }
  if (!placed && leaf && pos == 0 && fits(x, W.p, W->keyed(), e.key, e.length)) {
    W.writable();
    put_entry(x, W.p, W->keyed(), e);
    W.changed();
    changed = placed = true;
  }
  if (!W.done()) return Shift::kFailed;
  // X stays pinned, and its first pair is the parent's new entry for it
  // unless the shift to the right already left the parent waiting.
  Entry first;
  bool settle = leaf && placed && changed && !x.parent_changed && X->keyed() > 0;
  if (settle) first = Entry{X->key(0), X->key_length(0), X->data(0), X->no};
  if (changed && !remove_parent_entry(x, P, s, settle ? &first : nullptr)) return Shift::kFailed;
  return placed ? Shift::kPlaced : Shift::kNotPlaced;
}

}  // namespace

// A full page X at path's end: entries go to the right neighbour, then to
// the left one, under the same parent, and X splits only when that is not
// enough. The parent loses its entries for pages whose first pair changed.
bool overflow(Ctx& x, Path& path, PagePin& X, int pos, const Entry& e, const KeyNeighbours* neighbours) {
  int d = path.depth - 1;
  x.parent_changed = false;
  x.separators_settled = false;
  if (d > 0) {
    int s = path.slot[d];
    // Pinned for the shifts, which change its entries; read only until then.
    PagePin P(x.f);
    if (!P.read(path.page[d - 1])) return false;
    int32_t right = s < P->count() - 1 ? P->child(s + 1) : 0;
    int32_t left = s >= 0 ? P->child(s - 1) : 0;
    Shift shift = Shift::kNotPlaced;
    if (right) shift = shift_right(x, X, pos, e, neighbours, P, s, right);
    if (shift == Shift::kNotPlaced && left) shift = shift_left(x, X, pos, e, neighbours, P, s, left);
    if (shift == Shift::kFailed) return false;
    if (!P.done()) return false;
    if (shift == Shift::kPlaced) return true;
  }
  return split(x, X, pos, e);
}

}  // namespace kiv::bt
