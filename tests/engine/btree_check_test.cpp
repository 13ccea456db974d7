/*
 * Damages a sound B-tree in one way per table row and expects bt_check to report the matching rule
 * and page. For each row a new tree is built, thinned by deletes, proved sound and flushed. The
 * row's function then changes either the in-memory bt_file or page bytes reached through a pinning
 * accessor. The pins are released before the check runs, and the engine state is reset before the
 * next row.
 */
#include "engine/btree_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "storage_fixture.h"

namespace kiv::testing {
namespace {

// Numbers lie in a page low byte first, so these writers give the same bytes on any host.
void set32(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
// Keeps the low 16 bits only: 0xFFFF stored as an entry count is the bit pattern of -1, which the
// negative count row relies on.
void set16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// A tree of three levels; each case damages one thing and names the rule
// the checker must report. Every rule of the checker has its row.
// Long: one row per rule of the checker over one shared tree, read best together.
TEST(BtreeCheck, EveryBrokenRuleIsNamedWithItsPage) {
  // The name only labels failures. The rule is a fragment searched for in the reported rule, so it
  // must stay part of the checker's wording.
  struct Case {
    const char* name;
    const char* rule;
    std::function<void(bt_file*, const std::function<uint8_t*(int32_t)>&)> damage;
  };
  // Takes the page accessor as a parameter because the accessor exists only once a row's tree has
  // been built.
  auto first_leaf = [](bt_file* f, const auto& page) { return page(f->first_leaf); };
  auto get16 = [](const uint8_t* p) { return p[0] | p[1] << 8; };
  // Leaf entry i: key offset at +0, key length at +2.
  auto leaf_entry = [](uint8_t* d, int i) { return d + 16 + i * 8; };
  // Inner entries are 12 bytes, against 8 in a leaf: the key offset is again at +0, and the child
  // page number is at +8. The child left of all entries is at the start of the page.
  auto root_entry = [](uint8_t* d, int i) { return d + 16 + i * 12; };
  const Case cases[] = {
      // The header and the file's numbers.
      {"check word", "check word wrong", [](bt_file*, const auto& page) { page(0)[24] ^= 1; }},
      {"header unreadable", "header cannot be read",
       [](bt_file*, const auto& page) {
         // The accessor keeps each page pinned, so these eight occupy the whole pool and the check
         // has to read page 0 from disk, where the fault waits.
         for (int32_t no = 1; no <= 8; ++no) page(no);  // pushes the header out of the 8 buffers
         file_fail_nth(FileOp::kRead, 1, true);
       }},
      {"root", "root outside the file", [](bt_file* f, const auto&) { f->root = f->highest + 1; }},
      {"height zero", "height does not match the root", [](bt_file* f, const auto&) { f->height = 0; }},
      {"leaves of no tree", "empty tree with leaves",
       [](bt_file* f, const auto&) {
         // Root and height are cleared together so that they agree with each other; only the leaf
         // numbers still speak of a tree.
         f->root = 0;
         f->height = 0;
       }},
      // One page's layout.
      {"page unreadable", "page cannot be read",
       [](bt_file*, const auto&) { file_fail_nth(FileOp::kRead, 1, true); }},
      {"no leftmost child", "inner page without leftmost child",
       [](bt_file* f, const auto& page) { set32(page(f->root), 0); }},
      {"negative count", "negative entry count",
       [&](bt_file* f, const auto& page) { set16(first_leaf(f, page) + 12, 0xFFFF); }},
      {"table overlap", "entry table overlaps key area",
       [&](bt_file* f, const auto& page) { set16(first_leaf(f, page) + 14, 16); }},
      {"keys without entries", "key area without entries",
       [&](bt_file* f, const auto& page) { set16(first_leaf(f, page) + 12, 0); }},
      {"key gap", "gap before the first key",
       [&](bt_file* f, const auto& page) {
         uint8_t* d = first_leaf(f, page);
         // Moves the start of the key area down one byte while the first key stays put, leaving
         // one byte that belongs to no key.
         set16(d + 14, (d[14] | d[15] << 8) - 1);
       }},
      {"key outside", "key outside the key area",
       [&](bt_file* f, const auto& page) { set16(leaf_entry(first_leaf(f, page), 1), 511); }},
      {"equal keys apart", "equal neighbours do not share one key copy",
       [&](bt_file* f, const auto& page) {
         uint8_t* d = first_leaf(f, page);
         for (int i = 0;; ++i) {
           uint8_t *a = leaf_entry(d, i), *b = leaf_entry(d, i + 1);
           // Equal lengths are needed because the copy below overwrites the second key in place.
           // Afterwards both entries have the same key bytes at two different offsets. The loop
           // has no other end, so the first leaf must hold two such neighbours.
           if (get16(a + 2) != get16(b + 2)) continue;
           std::copy(d + get16(a), d + get16(a) + get16(a + 2), d + get16(b));
           return;
         }
       }},
      {"key order", "keys not in entry order without gaps",
       [&](bt_file* f, const auto& page) {
         uint8_t* e = leaf_entry(first_leaf(f, page), 0);
         // Entry 0 now ends one byte before the key of entry 1 begins, which breaks the run of
         // keys inside the area.
         set16(e + 2, get16(e + 2) - 1);
       }},
      {"order", "pairs not strictly ordered",
       [&](bt_file* f, const auto& page) {
         uint8_t* d = first_leaf(f, page);
         std::copy(d + 16, d + 24, d + 24);  // entry 1 the same pair as entry 0
       }},
      {"tail gap", "gap after the last key",
       [&](bt_file* f, const auto& page) {
         uint8_t* d = first_leaf(f, page);
         uint8_t* e = leaf_entry(d, get16(d + 12) - 1);
         // Shortening the last key leaves one unused byte before the end of the page, while the
         // keys before it still join up.
         set16(e + 2, get16(e + 2) - 1);
       }},
      {"empty leaf", "empty leaf",
       [&](bt_file* f, const auto& page) {
         uint8_t* d = first_leaf(f, page);
         set16(d + 12, 0);
         // With the key area starting at the page end, 512, there are no stray key bytes, so only
         // the emptiness is wrong. The row for keys without entries leaves this field alone.
         set16(d + 14, 512);
       }},
      // The tree's shape and order.
      {"child number", "child page number outside the file",
       [&](bt_file* f, const auto& page) { set32(root_entry(page(f->root), 0) + 8, f->highest + 5); }},
      {"shared child", "page reached twice",
       [&](bt_file* f, const auto& page) {
         uint8_t* root = page(f->root);
         // Gives entry 0 the same child as the leftmost pointer. Three bytes are enough for the
         // small page numbers of this tree.
         set32(root_entry(root, 0) + 8, static_cast<int32_t>(root[0] | root[1] << 8 | root[2] << 16));
       }},
      {"separator", "pair smaller than the parent's entry",
       [](bt_file* f, const auto& page) {
         uint8_t* root = page(f->root);
         int last = (root[12] | root[13] << 8) - 1;
         uint8_t* entry = root + 16 + last * 12;
         // Overwrites the first byte of the key itself, found through the entry's offset; entry
         // and child pointer stay valid, so only the order between levels breaks.
         root[entry[0] | entry[1] << 8] = 0xFF;  // the last separator above its child's pairs
       }},
      {"low separator", "pair not smaller than the next parent entry",
       [&](bt_file* f, const auto& page) {
         uint8_t* root = page(f->root);
         root[get16(root_entry(root, 0))] = 0x01;  // the first separator below the pairs left of it
       }},
      {"height", "not at the tree's height", [](bt_file* f, const auto&) { f->height += 1; }},
      {"short height", "inner page at the leaves' depth", [](bt_file* f, const auto&) { f->height -= 1; }},
      // The links along each level.
      {"next link", "next link of the level broken",
       [&](bt_file* f, const auto& page) { set32(first_leaf(f, page) + 8, 0); }},
      {"prev link", "previous link of the level broken",
       [&](bt_file* f, const auto& page) { set32(page(f->last_leaf) + 4, f->last_leaf); }},
      {"first leaf", "first leaf is not the leftmost leaf", [](bt_file* f, const auto&) { f->first_leaf = f->last_leaf; }},
      {"last leaf", "last leaf is not the rightmost leaf", [](bt_file* f, const auto&) { f->last_leaf = f->first_leaf; }},
      // The free list.
      {"lost page", "neither in the tree nor free", [](bt_file* f, const auto&) { f->highest += 1; }},
      {"free list cycle", "twice on the free list",
       [](bt_file* f, const auto& page) {
         // The free list is linked through the number at +4, so the head now names itself as its
         // successor.
         set32(page(f->free_head) + 4, f->free_head);
       }},
      {"free page in use", "both in the tree and free", [](bt_file* f, const auto&) { f->free_head = f->first_leaf; }},
      {"free list out", "free list leaves the file",
       [](bt_file* f, const auto& page) { set32(page(f->free_head) + 4, f->highest + 3); }},
      {"free marker", "free page without the free marker",
       [](bt_file* f, const auto& page) { set32(page(f->free_head), 5); }},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    // The row with the unreadable header depends on there being 8 buffers; change the two
    // together.
    ASSERT_EQ(bt_initialize(8, 512), 1);
    bt_cursor* t = bt_create("T:\\C.IDX", nullptr, 0);
    for (int i = 0; i < 800; ++i) {
      // 7 shares no factor with 800, so all 800 keys differ. The 20 trailing letters make them
      // long enough to fill 512-byte pages quickly.
      std::string k = "key" + std::to_string(i * 7 % 800) + std::string(20, 'x');
      ASSERT_EQ(bt_insert(t, k.data(), static_cast<int>(k.size()), i, true), 1);
    }
    // Deletes 267 of the 800 pairs, each with the data it was inserted with: i = 3 removes key21
    // with data 3. This is what puts pages on the free list.
    for (int i = 0; i < 800; i += 3) {
      std::string k = "key" + std::to_string(i * 7 % 800) + std::string(20, 'x');
      ASSERT_EQ(bt_delete(t, k.data(), static_cast<int>(k.size()), i), 1);
    }
    bt_file* f = t->file;
    // The rows need an inner root whose children are not leaves, and a free page; without these,
    // some of them would damage the wrong thing.
    ASSERT_GE(f->height, 3);
    ASSERT_NE(f->free_head, 0);
    BtCheckReport good = bt_check(t);
    ASSERT_TRUE(good.ok) << good.text();
    // The header takes over the numbers in bt_file at a flush, so the header rows start from a
    // page 0 that is up to date.
    ASSERT_EQ(bt_flush(t), 1);
    std::vector<uint8_t*> held;
    auto page = [&](int32_t no) {
      uint8_t* d = pool_get_block(f->pool_file, no);
      held.push_back(d);
      return d;
    };
    c.damage(f, page);
    // The check needs buffers of its own, so pins left by the damage could starve it and hide the
    // rule under test.
    for (uint8_t* d : held) ASSERT_EQ(pool_put_block(f->pool_file, d, false), 1);
    BtCheckReport r = bt_check(t);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_NE(r.rule.find(c.rule), std::string::npos) << c.name << ": " << r.text();
    // Page 0 is the header, and the report's text calls it that instead of giving a number.
    EXPECT_NE(r.text().find(r.page == 0 ? "header" : "page " + std::to_string(r.page)), std::string::npos);
    // bt_initialize refuses to run while a pool exists, so the next row depends on this reset.
    bt_state().reset();
  }
}

}  // namespace
}  // namespace kiv::testing
