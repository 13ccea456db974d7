/*
 * Tests updates on small trees of 512-byte blocks, where a few dozen entries already split and
 * merge pages. The fixture builds a fresh tree for each test, and its helpers update through the
 * cursor `c`, while tests of cursor upkeep open a second cursor on the same file and watch where
 * those updates leave it. A refused update returns -1 and leaves its reason in bt_error(), so the
 * reason is read right after the call. Page counts and heights come from the shared file record,
 * and the checker confirms the structure after the larger changes.
 */
#include "engine/btree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "engine/btree_check.h"
#include "storage_fixture.h"

namespace kiv::testing {
namespace {

struct UpdateFixture : ::testing::Test {
  TempDrive drive;
  bt_cursor* c = nullptr;
  void SetUp() override {
    ASSERT_EQ(bt_initialize(4, 512), 1);
    // With a null comparison the tree folds letter case, which the tests with "disk" and "DISK"
    // rely on.
    c = bt_create("T:\\U.IDX", nullptr, 512);
    ASSERT_NE(c, nullptr);
  }
  int insert(const std::string& key, int32_t data, bool dup = true) {
    return bt_insert(c, key.data(), static_cast<int>(key.size()), data, dup);
  }
  int erase(const std::string& key, int32_t data) {
    return bt_delete(c, key.data(), static_cast<int>(key.size()), data);
  }
  // Zero-padded digits make key order equal number order, and the fixed width gives every entry
  // the same size, so leaf counts can be predicted.
  static std::string padded(int i, size_t width = 20) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "key%05d", i);
    std::string s = buf;
    s.resize(width, '.');
    return s;
  }
  // (page, entry count) of every leaf, left to right.
  std::vector<std::pair<int32_t, int>> leaves() {
    std::vector<std::pair<int32_t, int>> out;
    // A cursor of its own leaves `c` where it was. A new item starts whenever the walk enters
    // another page.
    bt_cursor* w = bt_open("T:\\U.IDX", nullptr);
    int32_t d;
    while (bt_next(w, &d) == 1) {
      if (out.empty() || out.back().first != w->page) out.push_back({w->page, 0});
      ++out.back().second;
    }
    EXPECT_EQ(bt_close(w), 1);
    return out;
  }
  int64_t pairs() { return bt_check(c).pairs; }
  void expect_checked() {
    BtCheckReport r = bt_check(c);
    EXPECT_TRUE(r.ok) << r.text();
  }
};

TEST_F(UpdateFixture, ExistingPairsAndDuplicateKeys) {
  ASSERT_EQ(insert("disk", 1), 1);
  EXPECT_EQ(insert("disk", 1), -1);
  EXPECT_EQ(bt_error(), kBtPairExists);
  EXPECT_EQ(insert("DISK", 1), -1);  // equal under letter folding
  EXPECT_EQ(bt_error(), kBtPairExists);
  EXPECT_EQ(pairs(), 1);
  EXPECT_EQ(insert("Disk", 2, true), 1);
  EXPECT_EQ(insert("disk", 3, false), -1);
  EXPECT_EQ(bt_error(), kBtDuplicateKey);
  // A longer key that merely begins with an existing one is not a duplicate.
  EXPECT_EQ(insert("disks", 3, false), 1);
  EXPECT_EQ(pairs(), 3);
}

TEST_F(UpdateFixture, DuplicateKeyIsFoundAcrossLeafBoundaries) {
  std::vector<int> order(400);
  for (int i = 0; i < 400; ++i) order[static_cast<size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(5));
  for (int i : order) ASSERT_EQ(insert(padded(i), 0, false), 1);
  ASSERT_GT(leaves().size(), 10u);
  for (int i = 0; i < 400; ++i) {
    // Data -1000 sorts just before the key's own pair and 1000 just after it. For a key at the
    // edge of a leaf, one of the two may belong in the neighbouring leaf, where the equal key has
    // to be found all the same.
    EXPECT_EQ(insert(padded(i), -1000, false), -1) << i;
    EXPECT_EQ(bt_error(), kBtDuplicateKey);
    EXPECT_EQ(insert(padded(i), 1000, false), -1) << i;
    EXPECT_EQ(bt_error(), kBtDuplicateKey);
  }
  EXPECT_EQ(pairs(), 400);
}

TEST_F(UpdateFixture, OneKeyWithManyDataSharesOneCopy) {
  std::string key(100, 'k');
  std::vector<int32_t> data(49);
  // Data from -20 to 124 in steps of 3, inserted shuffled, so the walk below shows that pairs of
  // one key are sorted by signed data.
  for (int i = 0; i < 49; ++i) data[static_cast<size_t>(i)] = i * 3 - 20;
  std::shuffle(data.begin(), data.end(), std::mt19937(1));
  for (int32_t d : data) ASSERT_EQ(insert(key, d), 1);
  // 16 + 49 * 8 + 100 = 508 bytes: one leaf.
  EXPECT_EQ(c->file->height, 1);
  EXPECT_EQ(c->file->highest, 1);
  int32_t d;
  ASSERT_EQ(bt_search(c, key.data(), 100, &d), 2);
  for (int i = 0; i < 49; ++i) {
    EXPECT_EQ(d, i * 3 - 20);
    ASSERT_EQ(bt_next(c, &d), i < 48 ? 1 : kBtAfterLast);
  }
  // A fiftieth entry would need 16 + 50 * 8 + 100 = 516 bytes, over the block size, so the leaf
  // has to split.
  ASSERT_EQ(insert(key, 1000), 1);
  EXPECT_EQ(c->file->height, 2);
  expect_checked();
}

TEST_F(UpdateFixture, AscendingInsertsFillLeftNeighboursBeforeSplitting) {
  // 28 bytes an entry: 17 fit in a leaf.
  for (int i = 0; i < 400; ++i) ASSERT_EQ(insert(padded(i), i), 1);
  expect_checked();
  std::vector<std::pair<int32_t, int>> row = leaves();
  // Halving splits would leave the leaves about half full; moving entries to
  // the left neighbour first fills all of them but the last few.
  int full = 0;
  for (const auto& leaf : row) full += leaf.second == 17;
  EXPECT_GE(full, static_cast<int>(row.size()) - 3) << row.size() << " leaves";
  // 400 / 17 is 23 in whole numbers, so at most 26 leaves are accepted.
  EXPECT_LE(row.size(), 400u / 17 + 3);
}

TEST_F(UpdateFixture, DeletingEverythingFreesEveryPageAndTheNextInsertReusesOne) {
  std::vector<std::pair<std::string, int32_t>> all;
  std::mt19937 rng(3);
  // Lengths from 0 to 59 of one repeated letter give some equal and some empty keys; the running
  // number keeps each pair unique.
  for (int i = 0; i < 600; ++i) all.push_back({std::string(rng() % 60, static_cast<char>('a' + rng() % 26)), i});
  for (const auto& [k, d] : all) ASSERT_EQ(insert(k, d), 1);
  // Three levels make sure that inner pages, not just leaves, are emptied and freed.
  ASSERT_GE(c->file->height, 3);
  std::shuffle(all.begin(), all.end(), rng);
  for (const auto& [k, d] : all) ASSERT_EQ(erase(k, d), 1);
  bt_file* f = c->file;
  EXPECT_EQ(f->root, 0);
  EXPECT_EQ(f->height, 0);
  EXPECT_EQ(f->first_leaf, 0);
  EXPECT_EQ(f->last_leaf, 0);
  BtCheckReport r = bt_check(c);
  EXPECT_TRUE(r.ok) << r.text();
  EXPECT_EQ(r.pages_free, f->highest);
  // An empty tree reports its own error, not a missing pair.
  EXPECT_EQ(erase("a", 1), -1);
  EXPECT_EQ(bt_error(), kBtEmptyTree);
  // Read before the insert, which should take the head of the free list as its root instead of
  // extending the file.
  int32_t highest = f->highest, head = f->free_head;
  ASSERT_EQ(insert("again", 1), 1);
  EXPECT_EQ(f->highest, highest);
  EXPECT_EQ(f->root, head);
  EXPECT_EQ(bt_check(c).pages_free, highest - 1);
}

TEST_F(UpdateFixture, CursorOnLastEntryOfALeaf) {
  for (int i = 0; i < 100; ++i) ASSERT_EQ(insert(padded(i), i), 1);
  std::vector<std::pair<int32_t, int>> row = leaves();
  ASSERT_GE(row.size(), 3u);
  // The last entry of the second leaf, and its leaf's first.
  int last = row[0].second + row[1].second - 1;
  // With 17 entries in each of the first two leaves, `first` is 17 and `last` is 33.
  int first = row[0].second;
  bt_cursor* k = bt_open("T:\\U.IDX", nullptr);
  int32_t d;
  ASSERT_EQ(bt_search(k, padded(last).data(), 20, &d), 2);
  ASSERT_EQ(k->slot, row[1].second - 1);
  // Removing an entry ahead of the cursor in its leaf shifts the slots, so the cursor has to shift
  // with them to stay on its pair.
  ASSERT_EQ(erase(padded(first), first), 1);
  EXPECT_EQ(bt_data(k, &d), 1);
  EXPECT_EQ(d, last);
  // Now the cursor's own pair goes. It was the leaf's last, so the cursor must cross to slot 0 of
  // the next leaf.
  ASSERT_EQ(erase(padded(last), last), 1);
  EXPECT_EQ(bt_data(k, &d), 1);
  EXPECT_EQ(d, last + 1);
  EXPECT_EQ(k->slot, 0);
  expect_checked();
  // On the very last pair, a deletion leaves the cursor after the last.
  ASSERT_EQ(bt_last(k, &d), 1);
  ASSERT_EQ(erase(padded(99), 99), 1);
  EXPECT_EQ(bt_data(k, &d), kBtAfterLast);
}

// A rollback puts a cursor back on an entry after an update of the unit had
// moved it off: later changes must keep it in place again.
TEST_F(UpdateFixture, CursorPutBackByARollbackFollowsLaterInserts) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(insert(padded(i), i), 1);
  bt_cursor* k = bt_open("T:\\U.IDX", nullptr);
  int32_t d;
  ASSERT_EQ(bt_last(k, &d), 1);
  ASSERT_EQ(bt_begin(c), 1);
  ASSERT_EQ(erase(padded(9), 9), 1);
  ASSERT_EQ(bt_data(k, &d), kBtAfterLast);
  ASSERT_EQ(insert(padded(20), 20), 1);
  ASSERT_EQ(bt_rollback(c), 1);
  ASSERT_EQ(bt_data(k, &d), 1);
  ASSERT_EQ(d, 9);
  // Goes in after (key 5, 5) at slot 6 and pushes key 9 from slot 9 to slot 10. A cursor left
  // behind at slot 9 would read 8.
  ASSERT_EQ(insert(padded(5), 50), 1);
  EXPECT_EQ(bt_data(k, &d), 1);
  EXPECT_EQ(d, 9);
  EXPECT_EQ(bt_close(k), 1);
}

TEST_F(UpdateFixture, MarkFollowsItsEntryThroughSplitAndMerge) {
  for (int i = 0; i < 200; i += 10) ASSERT_EQ(insert(padded(i), i), 1);
  bt_cursor* k = bt_open("T:\\U.IDX", nullptr);
  int32_t d;
  ASSERT_EQ(bt_search(k, padded(100).data(), 20, &d), 2);
  ASSERT_EQ(bt_mark(k), 1);
  // Cursor and mark now stand on different pairs, 110 and 100, so each has to be followed
  // separately.
  ASSERT_EQ(bt_next(k, &d), 1);
  int32_t page = k->mark_page;
  // Filling the gaps brings the tree to 200 entries and splits the leaves around the mark.
  for (int i = 0; i < 200; ++i)
    if (i % 10) {
      ASSERT_EQ(insert(padded(i), i), 1);
    }
  EXPECT_GT(c->file->height, 1);
  int32_t split_page = k->mark_page;
  EXPECT_EQ(bt_data(k, &d), 1);
  EXPECT_EQ(d, 110);
  ASSERT_EQ(bt_goto_mark(k, &d), 1);
  EXPECT_EQ(d, 100);
  // These two loops leave only 96 to 100, so the many leaves have to merge down around the marked
  // pair.
  for (int i = 199; i > 100; --i) ASSERT_EQ(erase(padded(i), i), 1);
  for (int i = 0; i < 96; ++i) ASSERT_EQ(erase(padded(i), i), 1);
  EXPECT_EQ(bt_goto_mark(k, &d), 1);
  EXPECT_EQ(d, 100);
  EXPECT_EQ(bt_data(k, &d), 1);
  EXPECT_EQ(d, 100);
  // The mark must have changed page at least once, in the splits or in the merges; otherwise the
  // test would not have exercised its move.
  EXPECT_TRUE(page != split_page || split_page != k->mark_page);
  expect_checked();
}

TEST_F(UpdateFixture, ReplaceInAFullLeafKeepsItsCount) {
  std::string key(60, 'r');
  EXPECT_EQ(bt_replace(c, key.data(), 60, 1, key.data(), 60, 2, true), -1);
  EXPECT_EQ(bt_error(), kBtEmptyTree);  // as a delete would say
  int n = 0;
  // Entries of one key cost 8 bytes each: fill the single leaf to the brim.
  while (16 + (n + 1) * 8 + 60 <= 512) ASSERT_EQ(insert(key, n++), 1);
  ASSERT_EQ(c->file->highest, 1);
  // The key's other pairs remain beside the new one, so this is a duplicate even though the old
  // pair would go.
  EXPECT_EQ(bt_replace(c, key.data(), 60, 5, key.data(), 60, 5000, false), -1);
  EXPECT_EQ(bt_error(), kBtDuplicateKey);
  // The loop stopped at 54 entries, 508 bytes. The new pair fits only in the room the old one
  // gives up, so no second page may appear.
  ASSERT_EQ(bt_replace(c, key.data(), 60, 5, key.data(), 60, 5000, true), 1);
  EXPECT_EQ(c->file->highest, 1);
  EXPECT_EQ(pairs(), n);
  int32_t want = 5000;
  EXPECT_EQ(bt_search_entry(c, key.data(), 60, &want), 2);
  want = 5;
  // Data 5 is gone, so the exact search lands on the next greater pair and returns 3 instead of 2.
  EXPECT_EQ(bt_search_entry(c, key.data(), 60, &want), 3);
  // Equal pairs: nothing to do. An existing new pair, a missing old one.
  EXPECT_EQ(bt_replace(c, key.data(), 60, 6, key.data(), 60, 6, false), 1);
  EXPECT_EQ(bt_replace(c, key.data(), 60, 6, key.data(), 60, 7, true), -1);
  EXPECT_EQ(bt_error(), kBtPairExists);
  EXPECT_EQ(bt_replace(c, "zz", 2, 1, "yy", 2, 1, true), -1);
  EXPECT_EQ(bt_error(), kBtPairNotFound);
  expect_checked();
}

TEST_F(UpdateFixture, ReplaceOfAUniqueKeyIsNotItsOwnDuplicate) {
  ASSERT_EQ(insert("only", 1, false), 1);
  ASSERT_EQ(insert("other", 1, false), 1);
  // The keys are equal under folding, but the only equal neighbour is the pair being replaced.
  EXPECT_EQ(bt_replace(c, "only", 4, 1, "ONLY", 4, 2, false), 1);
  EXPECT_EQ(bt_replace(c, "only", 4, 2, "other", 5, 2, false), -1);
  EXPECT_EQ(bt_error(), kBtDuplicateKey);
  int32_t d;
  EXPECT_EQ(bt_search(c, "only", 4, &d), 2);
  EXPECT_EQ(d, 2);
}

TEST_F(UpdateFixture, KeyLengthLimit) {
  // The longest key a 512-byte block accepts. Two of them would need 16 + 2 * (8 + 484) = 1000
  // bytes, so each leaf below holds a single entry.
  std::string longest(484, 'x');
  EXPECT_EQ(insert(longest, 1), 1);
  EXPECT_EQ(insert(longest + "x", 1), -1);
  EXPECT_EQ(bt_error(), kBtKeyTooLong);
  EXPECT_EQ(bt_replace(c, longest.data(), 484, 1, (longest + "x").data(), 485, 1, true), -1);
  EXPECT_EQ(bt_error(), kBtKeyTooLong);
  // The refused insert and replace left the first pair untouched.
  EXPECT_EQ(pairs(), 1);
  // Two of the longest keys never share a page.
  EXPECT_EQ(insert(std::string(484, 'y'), 1), 1);
  EXPECT_EQ(insert(std::string(484, 'w'), 1), 1);
  EXPECT_EQ(insert(std::string(484, 'z'), 1), 1);
  expect_checked();
  // A tree of smaller blocks than the pool's takes keys that fit its pages.
  bt_cursor* s = bt_create("T:\\SMALL.IDX", nullptr, 128);
  std::string k100(100, 'a');
  EXPECT_EQ(bt_insert(s, k100.data(), 100, 1, true), 1);
  // The limit follows the tree's own block size: 100 bytes for 128. Length 101 takes in the
  // string's terminating null, so it stays within the buffer.
  EXPECT_EQ(bt_insert(s, k100.data(), 101, 1, true), -1);
  EXPECT_EQ(bt_error(), kBtKeyTooLong);
}

}  // namespace
}  // namespace kiv::testing
