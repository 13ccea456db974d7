#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <vector>

#include "engine/btree.h"
#include "engine/btree_check.h"
#include "storage_fixture.h"

namespace kiv::testing {
namespace {

struct Pair {
  std::string key;
  int32_t data;
  bool operator<(const Pair& o) const {
    int c = bt_compare_folded(reinterpret_cast<const uint8_t*>(key.data()), static_cast<int>(key.size()),
                              reinterpret_cast<const uint8_t*>(o.key.data()), static_cast<int>(o.key.size()));
    return c != 0 ? c < 0 : data < o.data;
  }
};

struct Place {
  int state, slot, mark_state, mark_slot;
  int32_t page, mark_page;
  bool operator==(const Place&) const = default;
};
Place place_of(const bt_cursor* c) {
  return Place{c->state, c->slot, c->mark_state, c->mark_slot, c->page, c->mark_page};
}

// The tree's pairs in order, read with faults off; false when the walk fails.
bool walk(bt_cursor* c, std::vector<Pair>& out) {
  bt_cursor saved = *c;
  c->state = kBtBeforeFirst;
  int32_t d;
  int r;
  std::vector<char> k(600);
  while ((r = bt_next(c, &d)) == 1) {
    int length = 0;
    if (bt_key_length(c, &length) != 1 || bt_key(c, k.data(), 600) != 1) return false;
    out.push_back(Pair{std::string(k.data(), static_cast<size_t>(length)), d});
  }
  *c = saved;
  return r == kBtAfterLast;
}

struct FaultRun {
  int failed_ops = 0;    // operations that reported a failure
  int damaged = 0;       // of them, those that left the file marked damaged
};

// A fixed mix of inserts, replaces and deletes on a tree of 4 buffers, with
// two more cursors and marks standing on pairs. After the first failing
// operation the faults stop and the guarantee is checked: the tree passes its
// check, holds exactly the pairs from before the operation, and every cursor
// and mark is where it was; or the file is marked damaged and refuses updates.
// Long: the operation mix and the check after its first failure share one model.
void run_with_faults(FileOp op, int64_t nth, bool sticky, int count, FaultRun& out, int64_t* calls) {
  TempDrive drive;
  ASSERT_EQ(bt_initialize(4, 512), 1);
  bt_cursor* c = bt_create("T:\\F.IDX", nullptr, 0);
  ASSERT_NE(c, nullptr);
  bt_cursor* others[2] = {bt_open("T:\\F.IDX", nullptr), bt_open("T:\\F.IDX", nullptr)};
  ASSERT_NE(others[0], nullptr);
  ASSERT_NE(others[1], nullptr);
  std::set<Pair> model;
  std::mt19937 rng(11);
  int64_t before = file_calls(op);
  if (nth > 0) file_fail_nth(op, nth, sticky);
  for (int i = 0; i < count; ++i) {
    std::string k(rng() % 90, static_cast<char>('a' + rng() % 5));
    Pair p{k, i};
    int kind = i % 5;
    Pair old{};
    if (kind >= 3 && !model.empty()) {
      auto it = model.begin();
      std::advance(it, static_cast<long>(rng() % model.size()));
      old = *it;
    } else {
      kind = 0;
    }
    // Cursors stand on pairs, and marks on others, before every operation.
    if (i % 7 == 0 && !model.empty()) {
      for (bt_cursor* o : others) {
        auto it = model.begin();
        std::advance(it, static_cast<long>(rng() % model.size()));
        int32_t d = it->data;
        FileFaults saved = file_faults();
        file_faults_reset();
        ASSERT_EQ(bt_search_entry(o, it->key.data(), static_cast<int>(it->key.size()), &d), 2);
        ASSERT_EQ(bt_mark(o), 1);
        if (bt_next(o, &d) == kBtFailed) FAIL() << "walk";
        file_faults() = saved;
      }
    }
    std::vector<Pair> was(model.begin(), model.end());
    Place places[2] = {place_of(others[0]), place_of(others[1])};
    int r;
    if (kind == 0) r = bt_insert(c, p.key.data(), static_cast<int>(p.key.size()), p.data, true);
    else if (kind == 3) r = bt_delete(c, old.key.data(), static_cast<int>(old.key.size()), old.data);
    else r = bt_replace(c, old.key.data(), static_cast<int>(old.key.size()), old.data, p.key.data(),
                        static_cast<int>(p.key.size()), p.data, true);
    if (r == 1) {
      if (kind != 0) model.erase(old);
      if (kind != 3) model.insert(p);
      continue;
    }
    int error = bt_error();
    file_faults_reset();
    SCOPED_TRACE("operation " + std::to_string(i) + " error " + std::to_string(error));
    ASSERT_TRUE(error == kBtGetBlock || error == kBtNewBlock || error == kBtWriteBlock) << error;
    EXPECT_EQ(pool_pinned(bt_state().pool), 0);
    ++out.failed_ops;
    if (bt_damaged(c)) {
      ++out.damaged;
      EXPECT_NE(std::string(bt_damage_text()), "");
      EXPECT_EQ(bt_insert(c, "x", 1, 1, true), -1);
      EXPECT_EQ(bt_error(), kBtDamaged);
      bt_state().reset();
      return;
    }
    BtCheckReport report = bt_check(c);
    EXPECT_TRUE(report.ok) << report.text();
    std::vector<Pair> now;
    EXPECT_TRUE(walk(c, now));
    EXPECT_TRUE(now.size() == was.size() && std::equal(now.begin(), now.end(), was.begin(), [](auto& a, auto& b) {
                  return a.key == b.key && a.data == b.data;
                })) << "pairs changed: " << now.size() << " vs " << was.size();
    for (int j = 0; j < 2; ++j) EXPECT_TRUE(place_of(others[j]) == places[j]) << "cursor " << j << " moved";
    // And the tree takes updates again.
    EXPECT_EQ(bt_insert(c, "again", 5, -7, true), 1);
    EXPECT_TRUE(bt_check(c).ok);
    EXPECT_EQ(bt_close(c), 1);
    return;
  }
  if (calls) *calls = file_calls(op) - before;
  file_faults_reset();
  EXPECT_TRUE(bt_check(c).ok);
  EXPECT_EQ(bt_flush(c), 1);
}

// Every call of the kind, in turn, is the one that fails (or the first of
// those that fail, as on a full disk or a pulled stick).
void every_call_fails(FileOp op, bool sticky, const char* name) {
  int64_t calls = 0;
  FaultRun clean;
  run_with_faults(op, 0, false, 400, clean, &calls);
  ASSERT_GT(calls, 20);
  ASSERT_EQ(clean.failed_ops, 0);
  FaultRun total;
  for (int64_t n = 1; n <= calls; ++n) {
    SCOPED_TRACE(name + std::to_string(n));
    run_with_faults(op, n, sticky, 400, total, nullptr);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(total.failed_ops, 0);
  std::printf("%scall: %d failed operations, %d left the file marked damaged\n", name, total.failed_ops,
              total.damaged);
}

TEST(BtreeFaults, AFailedReadLeavesTheTreeAsBefore) { every_call_fails(FileOp::kRead, false, "read "); }
TEST(BtreeFaults, AFailedWriteLeavesTheTreeAsBefore) { every_call_fails(FileOp::kWrite, false, "write "); }
TEST(BtreeFaults, FailingReadsLeaveTheTreeAsBefore) { every_call_fails(FileOp::kRead, true, "every read from "); }
TEST(BtreeFaults, FailingWritesLeaveTheTreeAsBeforeOrMarkedDamaged) {
  every_call_fails(FileOp::kWrite, true, "every write from ");
}

// A leaf whose next link leads back to itself: the split that makes a new
// root walks that level and must stop with damage, not report success.
TEST(BtreeFaults, ALevelRunningInACircleStopsTheSplitWithDamage) {
  TempDrive drive;
  ASSERT_EQ(bt_initialize(4, 512), 1);
  bt_cursor* c = bt_create("T:\\L.IDX", nullptr, 0);
  ASSERT_NE(c, nullptr);
  std::string k(40, 'k');
  ASSERT_EQ(bt_insert(c, k.data(), 40, 0, true), 1);
  int32_t root = c->file->root;
  uint8_t* d = pool_get_block(c->file->pool_file, root);
  ASSERT_NE(d, nullptr);
  for (int i = 0; i < 4; ++i) d[8 + i] = static_cast<uint8_t>(static_cast<uint32_t>(root) >> (8 * i));
  ASSERT_EQ(pool_put_block(c->file->pool_file, d, false), 1);
  int r = 1;
  for (int i = 1; i < 100 && r == 1; ++i) r = bt_insert(c, k.data(), 40, i, true);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(bt_error(), kBtDamaged);
  EXPECT_NE(std::string(bt_damage_text()).find("next link of the level broken"), std::string::npos)
      << bt_damage_text();
  EXPECT_TRUE(bt_damaged(c));
  EXPECT_EQ(bt_insert(c, "x", 1, 1, true), -1);
  EXPECT_EQ(bt_error(), kBtDamaged);
}

TEST(BtreeFaults, DamagedPagesAreRefusedNotFollowed) {
  TempDrive drive;
  ASSERT_EQ(bt_initialize(4, 512), 1);
  bt_cursor* c = bt_create("T:\\D.IDX", nullptr, 0);
  for (int i = 0; i < 300; ++i) {
    std::string k = "entry" + std::to_string(i * 7919 % 1000);
    ASSERT_EQ(bt_insert(c, k.data(), static_cast<int>(k.size()), i, true), 1);
  }
  ASSERT_EQ(bt_close(c), 1);
  ASSERT_EQ(bt_terminate(), 1);
  const std::vector<uint8_t> good = drive.bytes("D.IDX");
  std::mt19937 rng(2);
  int refused = 0;
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> bad = good;
    for (int j = 0; j < 1 + round % 6; ++j) {
      size_t at = 512 + rng() % (bad.size() - 512);
      bad[at] = static_cast<uint8_t>(rng());
    }
    drive.write_bytes("D.IDX", bad);
    ASSERT_EQ(bt_initialize(4, 512), 1);
    bt_cursor* d = bt_open("T:\\D.IDX", nullptr);
    ASSERT_NE(d, nullptr);
    int32_t data;
    bool failed = false;
    for (int steps = 0; steps < 1000; ++steps) {
      int r = bt_next(d, &data);
      if (r == -1) failed = true;
      if (r != 1) break;
    }
    for (int i = 0; i < 20; ++i) {
      std::string k = "entry" + std::to_string(rng() % 1000);
      failed |= bt_search(d, k.data(), static_cast<int>(k.size()), &data) == -1;
      failed |= bt_insert(d, k.data(), static_cast<int>(k.size()), 5000 + i, true) == -1;
      failed |= bt_delete(d, k.data(), static_cast<int>(k.size()), i) == -1 && bt_error() != kBtPairNotFound;
    }
    BtCheckReport report = bt_check(d);
    refused += failed || !report.ok;
    EXPECT_EQ(pool_pinned(bt_state().pool), 0);
    bt_state().reset();
  }
  EXPECT_GT(refused, 50);
}

}  // namespace
}  // namespace kiv::testing
