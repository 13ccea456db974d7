// Deletion: a leaf emptied is freed, parents lose the entries of freed pages
// in turn, and pages left less than three quarters full merge with a neighbour.
#include "engine/btree_update.h"

namespace kiv::bt {

namespace {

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

enum class Merge { kFailed, kRefused, kMerged };

// Whether Y may go into its left neighbour W; for an inner Y, the smallest
// pair under it, which W needs as the key of Y's leftmost child.
[[nodiscard]] Merge may_merge(Ctx& x, int32_t w_no, int32_t y_no, KeyCopy& key, int32_t& data) {
  PagePin W(x.f), Y(x.f);
  if (!W.read(w_no) || !Y.read(y_no)) return Merge::kFailed;
  if (W->leaf() != Y->leaf()) return tree_damage(x.f, y_no, "leaf not at the tree's height"), Merge::kFailed;
  bool leaf = W->leaf();
  if (!leaf && !smallest_pair(x, Y->leftmost(), key, data)) return Merge::kFailed;
  if (!leaf && W->count() == 0 && Y->count() == 0) return Merge::kMerged;  // leftmost children only
  const uint8_t* first_key = leaf ? (Y->keyed() ? Y->key(0) : nullptr) : key.data();
  int first_length = leaf ? (Y->keyed() ? Y->key_length(0) : 0) : static_cast<int>(key.size());
  int shared = 0;
  int n = W->keyed();
  if (n > 0 && first_key && keys_equal(x, W->key(n - 1), W->key_length(n - 1), first_key, first_length))
    shared = first_length;
  int total = (W->used() - kPageHeader) + (Y->used() - kPageHeader) + kPageHeader - shared +
              (leaf ? 0 : kInnerEntry + first_length);
  return total < x.threshold() ? Merge::kMerged : Merge::kRefused;
}

// Y goes into its left neighbour W when both fit below the threshold. Most
// tries are refused: the pages are only read until the merge is decided, so
// that the unit keeps no image of pages it leaves alone.
[[nodiscard]] Merge try_merge(Ctx& x, int32_t w_no, int32_t y_no) {
  KeyCopy key;
  int32_t data = 0;
  Merge decided = may_merge(x, w_no, y_no, key, data);
  if (decided != Merge::kMerged) return decided;
  PagePin W(x.f), Y(x.f);
  if (!W.get(w_no) || !Y.get(y_no)) return Merge::kFailed;
  bool leaf = W->leaf();
  if (!leaf) insert_entry(x, W.p, W->keyed(), Entry{key.data(), static_cast<int>(key.size()), data, Y->leftmost()});
  while (Y->keyed() > 0) move_entry(x, Y.p, 0, W.p, W->keyed());
  W.changed();
  Y.changed();
  W->set_next(Y->next());
  if (Y->next()) {
    PagePin N(x.f);
    if (!N.get(Y->next())) return Merge::kFailed;
    N->set_prev(w_no);
    N.changed();
  } else if (leaf) {
    x.f->last_leaf = w_no;
  }
  if (!W.done() || !Y.done()) return Merge::kFailed;
  return free_page(x, y_no) ? Merge::kMerged : Merge::kFailed;
}

// Merging around the child at `slot` of `parent`.
bool merge_around(Ctx& x, int32_t parent, int slot) {
  int32_t left, mid, right = 0;
  {
    PagePin P(x.f);
    if (!P.read(parent)) return false;
    if (P->count() < 0) return true;
    left = P->child(slot < 0 ? -1 : slot - 1);
    mid = slot < 0 ? 0 : P->child(slot);
    if (slot + 1 < P->keyed()) right = P->child(slot + 1);
  }
  if (mid) {
    Merge merged = try_merge(x, left, mid);
    if (merged != Merge::kMerged) return merged == Merge::kRefused;
  }
  if (right) return try_merge(x, left, right) != Merge::kFailed;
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

}  // namespace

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

}  // namespace kiv::bt
