// Pages taken from the free list or the end of the file and given back, and
// the walks from a page down the tree.
#include <cstring>

#include "engine/btree_update.h"

namespace kiv::bt {

// Only the page's own header gets the links: the caller must point the neighbours and the parent
// at the new page, as split does.
bool take_page(Ctx& x, PagePin& h, bool leaf, int32_t leftmost, int32_t prev, int32_t next) {
  bt_file* f = x.f;
  if (!h.done()) return false;
  if (f->free_head) {
    int32_t no = f->free_head;
    if (!h.get_raw(no)) return tree_fail(kBtNewBlock), false;
    // Bytes 4 to 7 of a free page hold the number of the next free one, so they must be read
    // before the memset clears them.
    f->free_head = rd32(h->d + 4);
  } else {
    int32_t no = f->highest + 1;
    uint8_t* d = pool_get_new_block(f->pool_file, no);
    if (!d) return tree_fail(kBtNewBlock), false;
    if (pool_put_block(f->pool_file, d, true) != kPoolSuccess) return tree_fail(kBtWriteBlock), false;
    // Raised before get_raw, because a pin refuses any page number above highest.
    f->highest = no;
    if (!h.get_raw(no)) return false;
  }
  uint8_t* d = h->d;
  std::memset(d, 0, static_cast<size_t>(f->block_size));
  wr32(d, leaf ? kLeafMarker : leftmost);
  wr32(d + 4, prev);
  wr32(d + 8, next);
  // An inner page taken without a leftmost child counts -1, which place_or_split turns into 0 when
  // the first child arrives.
  wr16(d + 12, leaf || leftmost ? 0 : -1);
  wr16(d + 14, f->block_size);
  h.changed();
  return true;
}

// With 7 at the head, freeing 12 writes 7 into page 12 and makes 12 the head, so take_page hands
// out 12 first. The head moves only after the page is released without error.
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

// Follows leftmost children down to a leaf. The key is copied because the pin ends on return, and
// the depth limit stops child links that loop.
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

bool descend(Ctx& x, const uint8_t* key, int length, int32_t data, int level, Path& path) {
  return descend(x, SearchKey(x.cmp, key, length), data, level, path);
}

int mixed_compare_rest(const SearchKey& k, const uint8_t* b, int b_length, int from) {
  const uint8_t* a = k.key + from;
  int a_length = k.length - from;
  b += from;
  b_length -= from;
  return k.plain ? bt_plain_compare(a, a_length, b, b_length) : bt_fold_compare(a, a_length, b, b_length);
}

// Records the pages from the root down to `level`, where leaves are level 0. Each slot is the one
// in the page above that led here, -1 for the root or a leftmost child. The last page is recorded
// unread, so callers check its kind.
bool descend(Ctx& x, const SearchKey& key, int32_t data, int level, Path& path) {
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
    int pos = page_search(key, h.p, data, exact);
    // With separators 10 and 20, a search for 20 takes slot 1, 15 takes slot 0 and 5 takes slot
    // -1, the leftmost child.
    slot = exact ? pos : pos - 1;
    int32_t child = h->child(slot);
    if (child <= 0) return tree_damage(x.f, no, "child page number outside the file"), false;
    no = child;
  }
}

}  // namespace kiv::bt
