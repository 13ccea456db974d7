#include <gtest/gtest.h>

#include <random>

#include "engine/btree.h"
#include "engine/btree_check.h"
#include "storage_fixture.h"

namespace kiv::testing {
namespace {

// Runs a fixed mix of updates on a fresh tree of 4 buffers; returns the
// first failing operation's error (0 when all succeeded).
int updates(bt_cursor* c, int count) {
  std::mt19937 rng(11);
  for (int i = 0; i < count; ++i) {
    std::string k(rng() % 90, static_cast<char>('a' + rng() % 5));
    int r = (i % 4 == 3) ? bt_delete(c, k.data(), static_cast<int>(k.size()), i - 3)
                         : bt_insert(c, k.data(), static_cast<int>(k.size()), i, true);
    if (r != 1 && bt_error() != kBtPairNotFound) return bt_error();
  }
  return bt_flush(c) == 1 ? 0 : bt_error();
}

TEST(BtreeFaults, EveryFailedReadOrWriteIsReportedWithoutLeakingPins) {
  for (FileOp op : {FileOp::kRead, FileOp::kWrite}) {
    int64_t calls;
    {
      TempDrive drive;
      ASSERT_EQ(bt_initialize(4, 512), 1);
      bt_cursor* c = bt_create("T:\\F.IDX", nullptr, 0);
      int64_t before = file_calls(op);
      ASSERT_EQ(updates(c, 300), 0);
      calls = file_calls(op) - before;
    }
    ASSERT_GT(calls, 10);
    for (int64_t n = 1; n <= calls; n += 1 + calls / 40) {
      TempDrive drive;
      ASSERT_EQ(bt_initialize(4, 512), 1);
      bt_cursor* c = bt_create("T:\\F.IDX", nullptr, 0);
      ASSERT_NE(c, nullptr);
      file_fail_nth(op, n, true);
      int error = updates(c, 300);
      EXPECT_NE(error, 0) << "call " << n;
      EXPECT_EQ(pool_pinned(bt_state().pool), 0) << "call " << n;
      file_faults_reset();
      // Whatever the failure left, the tree can still be walked and closed.
      int32_t d;
      for (int steps = 0; steps < 2000 && bt_next(c, &d) == 1; ++steps) {
      }
      bt_check(c);
      EXPECT_EQ(bt_close(c), 1) << "call " << n;
    }
  }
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
