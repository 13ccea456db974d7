// Insertion: the checks at the leaf, the entry put in, and separators for
// the pages a split or redistribution made, up to a new root.
#include "engine/btree_update.h"

namespace kiv::bt {

namespace {

// Gives the parent at path's end separators for the children that lack one
// after the child at `slot` changed.
bool add_separators(Ctx& x, const Path& path, int slot, int child_level) {
  // P's children from the page left of slot on, the only ones the walk
  // meets; k counts them as in P, 0 being the leftmost child.
  int k = slot <= 0 ? 0 : slot;
  const int from = k;
  PageList children;
  int32_t parent_next = 0;
  {
    PagePin P(x.f);
    if (!P.get(path.page[path.depth - 1])) return false;
    for (int i = from - 1; i < P->keyed(); ++i) children.push_back(P->child(i));
    parent_next = P->next();
  }
  auto child_at = [&](int i) { return children[static_cast<size_t>(i - from)]; };
  auto past_children = [&](int i) { return static_cast<size_t>(i - from) >= children.size(); };
  // The first child of P's right neighbour ends the walk past P's last
  // child; that page is read only when the walk gets there.
  int32_t stop = 0;
  bool stop_known = parent_next == 0;
  int32_t cur = child_at(k);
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
    bool past_last = past_children(k + 1);
    if (past_last && !stop_known) {
      PagePin Q(x.f);
      if (!Q.read(parent_next)) return false;
      stop = Q->count() >= 0 ? Q->leftmost() : 0;
      stop_known = true;
    }
    if (past_last && next == stop) break;
    if (!past_last && child_at(k + 1) == next) {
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
int insert_into(Ctx& x, Path& path, const SearchKey& k, Entry e) {
  int d = path.depth - 1;
  PagePin X(x.f);
  if (!X.get(path.page[d])) return kBtFailed;
  bool leaf = X->leaf();
  bool exact;
  KeyNeighbours neighbours;
  int pos = page_search(k, X.p, e.data, exact, &neighbours);
  if (exact) {
    if (!leaf && X->child(pos) == e.child) return kBtSuccess;
    return tree_fail(kBtPairExists);
  }
  KeyCopy key;
  if (leaf) {
    if (!x.duplicates) {
      Near near = equal_key_near(x, X.p, pos, e.key, e.length);
      if (near == Near::kFailed) return kBtFailed;
      if (near == Near::kEqualKey) return tree_fail(kBtDuplicateKey);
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
  // The search's comparisons hold unless the entry was swapped for the leftmost child's.
  const KeyNeighbours* known = leaf || pos > 0 ? &neighbours : nullptr;
  if (fits(x, X.p, pos, e.key, e.length, known)) {
    put_entry(x, X.p, pos, e);
    X.changed();
    return X.done() ? kBtSuccess : kBtFailed;
  }
  if (!overflow(x, path, X, pos, e, known)) return kBtFailed;
  bool settled = x.separators_settled;
  if (!X.done()) return kBtFailed;
  if (settled) return kBtSuccess;
  if (d == 0) return grow_root(x) ? kBtSuccess : kBtFailed;
  Path parent = path;
  parent.depth = d;
  return add_separators(x, parent, path.slot[d], x.f->height - 1 - d) ? kBtSuccess : kBtFailed;
}

}  // namespace

// Whether a pair with an equal key sits next to position pos of a leaf, the
// neighbouring leaves included: an equal key at the far side of a leaf
// boundary is a duplicate all the same. The pair being replaced does not
// count.
Near equal_key_near(Ctx& x, const Page& p, int pos, const uint8_t* key, int length) {
  auto equal = [&](const Page& q, int i) {
    if (!keys_equal(x, key, length, q.key(i), q.key_length(i))) return false;
    return !(x.ignore_length >= 0 && q.data(i) == x.ignore_data &&
             keys_equal(x, x.ignore_key, x.ignore_length, q.key(i), q.key_length(i)));
  };
  int n = p.keyed();
  if (pos < n && equal(p, pos)) return Near::kEqualKey;
  if (pos > 0 && equal(p, pos - 1)) return Near::kEqualKey;
  int32_t other = n == 0 ? 0 : pos == 0 ? p.prev() : pos == n ? p.next() : 0;
  if (other == 0) return Near::kNone;
  PagePin h(x.f);
  if (!h.read(other)) return Near::kFailed;
  int i = pos == 0 ? h->keyed() - 1 : 0;
  return i >= 0 && i < h->keyed() && equal(h.p, i) ? Near::kEqualKey : Near::kNone;
}

int insert_at_level(Ctx& x, int level, const Entry& e) {
  Path path;
  SearchKey k(x.cmp, e.key, e.length);
  if (!descend(x, k, e.data, level, path)) return kBtFailed;
  return insert_into(x, path, k, e);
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

}  // namespace kiv::bt
