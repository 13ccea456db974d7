/*
 * Walks a whole tree file under one comparison and reports the first broken rule it meets. The run
 * tests the header, descends from the root, compares sibling links and finally follows the free
 * list. That order matters: the descent fills `levels`, which the link test reads, and `seen`,
 * which the free list test needs to tell tree pages from free ones. A broken rule ends the walk,
 * so the counts in a failed report cover only what was reached.
 */
#include "engine/btree_check.h"

#include <functional>
#include <vector>

#include "engine/btree_page.h"

namespace kiv {

using namespace bt;

std::string BtCheckReport::text() const {
  if (ok) return "ok";
  std::string s = page == 0 ? "header" : "page " + std::to_string(page);
  if (entry >= 0) s += " entry " + std::to_string(entry);
  return s + ": " + rule;
}

namespace {

struct Pair {
  std::vector<uint8_t> key;
  int32_t data = 0;
  // Unset means no bound on that side; an empty key could not say so, being a possible key itself.
  bool set = false;
};

struct Checker {
  bt_file* f;
  bt_compare cmp;
  BtCheckReport report;
  std::vector<uint8_t> seen;               // 1 = in the tree, 2 = free
  std::vector<std::vector<int32_t>> levels;  // pages of each depth, left to right

  // Returns false in each case, so that a check can report and leave in one statement; only the
  // first broken rule is kept.
  bool broken(int32_t page, int entry, const std::string& rule) {
    if (report.ok) {
      report.ok = false;
      report.page = page;
      report.entry = entry;
      report.rule = rule;
    }
    return false;
  }

  int compare(const uint8_t* key, int length, int32_t data, const Pair& p) const {
    int c = cmp(key, length, p.key.data(), static_cast<int>(p.key.size()));
    if (c != 0) return c;
    // Equal keys are ordered by data, so (k, 3) comes before (k, 7). Comparing instead of
    // subtracting avoids overflow of the 32-bit difference.
    return data < p.data ? -1 : data > p.data ? 1 : 0;
  }

  // Callers have checked the page number against the file.
  bool get(int32_t no, PagePin& pin) {
    if (!pin.get_raw(no)) return broken(no, -1, "page cannot be read");
    return true;
  }

  // The entry table follows the page header and the keys fill the end of the page without gaps.
  // With a size of 512, keys of 3 and 5 bytes must lie at 504 and 507, the second ending at 512.
  bool check_layout(const Page& p) {
    int n = p.count();
    bool leaf = p.leaf();
    if (!leaf && p.leftmost() <= 0) return broken(p.no, -1, "inner page without leftmost child");
    if (n < 0) return broken(p.no, -1, "negative entry count");
    int table_end = kPageHeader + n * p.entry_size();
    int start = p.key_start();
    if (table_end > start || start > p.size) return broken(p.no, -1, "entry table overlaps key area");
    if (n == 0) return start == p.size || broken(p.no, -1, "key area without entries");
    if (p.key_offset(0) != start) return broken(p.no, 0, "gap before the first key");
    // All keys are bounded first, because the next loop already reads the key of entry i + 1.
    for (int i = 0; i < n; ++i)
      if (p.key_offset(i) < start || p.key_offset(i) + p.key_length(i) > p.size)
        return broken(p.no, i, "key outside the key area");
    for (int i = 0; i < n; ++i) {
      int off = p.key_offset(i), len = p.key_length(i);
      if (i + 1 < n) {
        // Equal under the comparison, not byte for byte: with a folding one, ABC and abc must
        // share one copy.
        bool equal = cmp(p.key(i), len, p.key(i + 1), p.key_length(i + 1)) == 0;
        if (equal && (p.key_offset(i + 1) != off || p.key_length(i + 1) != len))
          return broken(p.no, i + 1, "equal neighbours do not share one key copy");
        if (!equal && p.key_offset(i + 1) != off + len)
          return broken(p.no, i + 1, "keys not in entry order without gaps");
        if (compare_pair(cmp, p.key(i), len, p.data(i), p, i + 1) >= 0)
          return broken(p.no, i + 1, "pairs not strictly ordered in the page");
      } else if (off + len != p.size) {
        return broken(p.no, i, "gap after the last key");
      }
    }
    return true;
  }

  // Pairs under `no` lie in [lo, hi); the smallest of them is returned.
  bool subtree(int32_t no, int depth, const Pair& lo, const Pair& hi, Pair& smallest) {
    if (no <= 0 || no > f->highest) return broken(no, -1, "child page number outside the file");
    // Also ends a walk through pages that point back at one another, since no page is entered
    // twice.
    if (seen[static_cast<size_t>(no)]) return broken(no, -1, "page reached twice");
    seen[static_cast<size_t>(no)] = 1;
    ++report.pages_in_tree;
    if (static_cast<int>(levels.size()) <= depth) levels.resize(static_cast<size_t>(depth) + 1);
    levels[static_cast<size_t>(depth)].push_back(no);
    PagePin pin(f);
    if (!get(no, pin)) return false;
    const Page& p = pin.p;
    bool ok = check_layout(p);
    int n = p.count();
    for (int i = 0; ok && i < n; ++i) {
      if (lo.set && compare(p.key(i), p.key_length(i), p.data(i), lo) < 0)
        ok = broken(no, i, "pair smaller than the parent's entry");
      else if (hi.set && compare(p.key(i), p.key_length(i), p.data(i), hi) >= 0)
        ok = broken(no, i, "pair not smaller than the next parent entry");
    }
    if (!ok) return false;
    if (p.leaf()) {
      // With a height of 3 every leaf must be at depth 2, the root being at depth 0.
      if (depth + 1 != f->height) ok = broken(no, -1, "leaf not at the tree's height");
      else if (n == 0 && f->height > 1) ok = broken(no, -1, "empty leaf");
      else if (n > 0) {
        smallest.key.assign(p.key(0), p.key(0) + p.key_length(0));
        smallest.data = p.data(0);
        smallest.set = true;
      }
      report.pairs += n;
      return ok;
    }
    // Bounds the recursion by the height and, with the leaf test, makes the last row of `levels`
    // the leaves.
    if (depth + 1 >= f->height) return broken(no, -1, "inner page at the leaves' depth");
    // Copy what the walk below needs, so the page is not held meanwhile.
    std::vector<Pair> keys(static_cast<size_t>(n));
    std::vector<int32_t> children(static_cast<size_t>(n) + 1);
    children[0] = p.leftmost();
    for (int i = 0; i < n; ++i) {
      keys[static_cast<size_t>(i)].key.assign(p.key(i), p.key(i) + p.key_length(i));
      keys[static_cast<size_t>(i)].data = p.data(i);
      keys[static_cast<size_t>(i)].set = true;
      children[static_cast<size_t>(i) + 1] = p.child(i);
    }
    // A pin's release cannot fail for a buffer just taken from the pool.
    (void)pin.done();
    // Child i + 1 holds pairs from key i up to but not including key i + 1. With separators K0 and
    // K1 the children get [lo, K0), [K0, K1) and [K1, hi).
    for (int i = -1; i < n; ++i) {
      const Pair& l = i < 0 ? lo : keys[static_cast<size_t>(i)];
      const Pair& h = i + 1 < n ? keys[static_cast<size_t>(i + 1)] : hi;
      // A separator above its child's smallest pair shows as that pair
      // lying below the child's lower bound.
      Pair low;
      if (!subtree(children[static_cast<size_t>(i + 1)], depth + 1, l, h, low)) return false;
      if (i < 0) smallest = low;
    }
    return true;
  }

  // The descent filled each row in key order, so a page's neighbours in its row are what its links
  // must name, with 0 at both ends. Inner levels are linked as well as the leaves.
  bool links() {
    for (size_t depth = 0; depth < levels.size(); ++depth) {
      const std::vector<int32_t>& row = levels[depth];
      for (size_t i = 0; i < row.size(); ++i) {
        int32_t prev, next;
        {
          PagePin pin(f);
          if (!get(row[i], pin)) return false;
          prev = pin->prev();
          next = pin->next();
        }
        if (prev != (i ? row[i - 1] : 0)) return broken(row[i], -1, "previous link of the level broken");
        if (next != (i + 1 < row.size() ? row[i + 1] : 0)) return broken(row[i], -1, "next link of the level broken");
      }
    }
    if (!levels.empty()) {
      const std::vector<int32_t>& leaves = levels.back();
      if (f->first_leaf != leaves.front()) return broken(0, -1, "first leaf is not the leftmost leaf");
      if (f->last_leaf != leaves.back()) return broken(0, -1, "last leaf is not the rightmost leaf");
    }
    return true;
  }

  bool free_list() {
    int32_t no = f->free_head;
    while (no) {
      if (no < 0 || no > f->highest) return broken(no, -1, "free list leaves the file");
      // The descent set the 1 marks and this loop sets the 2 marks, which is how a circular list
      // such as 5, 9, 5 ends, reported at page 5.
      if (seen[static_cast<size_t>(no)] == 1) return broken(no, -1, "page both in the tree and free");
      if (seen[static_cast<size_t>(no)] == 2) return broken(no, -1, "page twice on the free list");
      seen[static_cast<size_t>(no)] = 2;
      ++report.pages_free;
      int32_t marker, next;
      {
        PagePin pin(f);
        if (!get(no, pin)) return false;
        marker = rd32(pin->d);
        next = rd32(pin->d + 4);
      }
      if (marker != 0) return broken(no, -1, "free page without the free marker");
      no = next;
    }
    for (int32_t i = 1; i <= f->highest; ++i)
      if (!seen[static_cast<size_t>(i)]) return broken(i, -1, "page neither in the tree nor free");
    return true;
  }

  void run() {
    // Block 0 is no tree page: read straight from the pool.
    uint8_t* h = pool_get_block(f->pool_file, 0);
    if (!h) return (void)broken(0, -1, "header cannot be read");
    // Worked out before the release, as `h` may be used only while the block is pinned.
    bool word = rd16(h + 24) == header_check_word(h);
    (void)pool_release_block(f->pool_file, h);  // just pinned: the release cannot fail
    if (!word) return (void)broken(0, -1, "check word wrong");
    // A negative `highest` must be refused before it sizes `seen`, which is indexed directly by
    // page number.
    if (f->highest < 0 || f->root < 0 || f->root > f->highest)
      return (void)broken(0, -1, "root outside the file");
    if ((f->root == 0) != (f->height == 0)) return (void)broken(0, -1, "height does not match the root");
    seen.assign(static_cast<size_t>(f->highest) + 1, 0);
    if (f->root) {
      Pair none, smallest;
      if (!subtree(f->root, 0, none, none, smallest)) return;
      if (!links()) return;
    } else if (f->first_leaf || f->last_leaf) {
      return (void)broken(0, -1, "empty tree with leaves");
    }
    free_list();
  }
};

}  // namespace

BtCheckReport bt_check(bt_cursor* cursor) {
  PinsBalanced pins_balanced;
  if (!cursor_ok(cursor)) {
    BtCheckReport r;
    r.ok = false;
    // Page 0 makes text() say "header: cursor not open"; the default -1 would be printed as a page
    // number.
    r.page = 0;
    r.rule = "cursor not open";
    return r;
  }
  Checker c{cursor->file, cursor->compare, {}, {}, {}};
  c.run();
  return c.report;
}

}  // namespace kiv
