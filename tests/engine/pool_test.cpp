#include "engine/pool.h"

#include <gtest/gtest.h>

#include <cstring>

#include "storage_fixture.h"

namespace kiv::testing {
namespace {

// A file of `blocks` blocks of 64 bytes; block n is filled with n, except
// for the block size in its first two bytes.
struct PoolFixture : ::testing::Test {
  TempDrive drive;
  Pool* pool = nullptr;
  PoolFile* file = nullptr;

  void SetUp() override {
    std::vector<uint8_t> bytes(64 * 8);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / 64);
    bytes[0] = 64;
    bytes[1] = 0;
    drive.write_bytes("P.IDX", bytes);
    pool = pool_make(128, 4);
    ASSERT_NE(pool, nullptr);
    file = pool_open_file("T:\\P.IDX", pool);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->block_size, 64);
  }
  uint8_t on_disk(int block, int offset = 8) { return drive.bytes("P.IDX")[static_cast<size_t>(block * 64 + offset)]; }
};

TEST_F(PoolFixture, SameBlockTwiceIsOneBufferWithTwoPins) {
  uint8_t* a = pool_get_block(file, 3);
  uint8_t* b = pool_get_block(file, 3);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(pool_pins(a), 2);
  a[8] = 0xAA;
  ASSERT_EQ(pool_put_block(file, a, false), 1);
  // Still pinned once: three other blocks take the other buffers, and a
  // fourth finds nothing to evict.
  uint8_t* others[3];
  for (int i = 0; i < 3; ++i) ASSERT_NE(others[i] = pool_get_block(file, 4 + i), nullptr);
  EXPECT_EQ(pool_get_block(file, 7), nullptr);
  EXPECT_EQ(pool_error(), kPoolAllPinned);
  EXPECT_EQ(a[8], 0xAA);
  EXPECT_EQ(pool_pins(others[0]), 1);
  ASSERT_EQ(pool_release_block(file, b), 1);
  EXPECT_EQ(pool_pins(a), 0);
  // Now block 3 is the only unpinned buffer: evicting it writes it back.
  uint8_t* c = pool_get_block(file, 7);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c, a);
  EXPECT_EQ(c[8], 7);
  EXPECT_EQ(on_disk(3), 0xAA);
  for (uint8_t* o : others) EXPECT_EQ(pool_release_block(file, o), 1);
  EXPECT_EQ(pool_release_block(file, c), 1);
  uint8_t* again = pool_get_block(file, 3);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again[8], 0xAA);
  EXPECT_EQ(pool_release_block(file, again), 1);
}

TEST_F(PoolFixture, MissCostsOneReadAndAChangedVictimOneWrite) {
  for (int i = 1; i <= 4; ++i) {
    uint8_t* d = pool_get_block(file, i);
    ASSERT_NE(d, nullptr);
    d[9] = 0x55;
    EXPECT_EQ(pool_put_block(file, d, false), 1);
  }
  int64_t reads = file_calls(FileOp::kRead), writes = file_calls(FileOp::kWrite);
  uint8_t* d = pool_get_block(file, 2);  // a hit
  EXPECT_EQ(pool_release_block(file, d), 1);
  EXPECT_EQ(file_calls(FileOp::kRead), reads);
  d = pool_get_block(file, 5);  // no clean buffer: evicts block 1, the least recently used
  EXPECT_EQ(pool_release_block(file, d), 1);
  EXPECT_EQ(file_calls(FileOp::kRead), reads + 1);
  EXPECT_EQ(file_calls(FileOp::kWrite), writes + 1);
  EXPECT_EQ(on_disk(1, 9), 0x55);
  EXPECT_EQ(on_disk(2, 9), 2);  // not evicted, not written
}

TEST_F(PoolFixture, MissTakesACleanBufferBeforeAnOlderChangedOne) {
  uint8_t* d = pool_get_block(file, 1);
  d[9] = 0x66;
  EXPECT_EQ(pool_put_block(file, d, false), 1);
  for (int i = 2; i <= 4; ++i) EXPECT_EQ(pool_release_block(file, pool_get_block(file, i)), 1);
  int64_t writes = file_calls(FileOp::kWrite);
  // Blocks 2 and 3 go, oldest clean first; changed block 1 stays unwritten.
  for (int i = 5; i <= 6; ++i) EXPECT_EQ(pool_release_block(file, pool_get_block(file, i)), 1);
  EXPECT_EQ(file_calls(FileOp::kWrite), writes);
  EXPECT_TRUE(pool_block_cached(file, 1));
  EXPECT_FALSE(pool_block_cached(file, 2));
  EXPECT_FALSE(pool_block_cached(file, 3));
  EXPECT_TRUE(pool_block_cached(file, 4));
  EXPECT_EQ(on_disk(1, 9), 1);
  // A flush point still puts it on disk, and it stays cached, clean.
  ASSERT_EQ(pool_flush_file(file), 1);
  EXPECT_EQ(on_disk(1, 9), 0x66);
  EXPECT_EQ(file_calls(FileOp::kWrite), writes + 1);
  ASSERT_EQ(pool_flush_file(file), 1);
  EXPECT_EQ(file_calls(FileOp::kWrite), writes + 1);
  EXPECT_TRUE(pool_block_cached(file, 1));
}

// Pages in use stay over a changed page nobody touches: the tree's upper
// levels must not go while its changed leaves sit in the pool.
TEST_F(PoolFixture, ChangedBlockLongUnusedGoesBeforeCleanOnesInUse) {
  uint8_t* d = pool_get_block(file, 1);
  d[9] = 0x77;
  EXPECT_EQ(pool_put_block(file, d, false), 1);
  for (int round = 0; round < 3; ++round)
    for (int i = 2; i <= 4; ++i) EXPECT_EQ(pool_release_block(file, pool_get_block(file, i)), 1);
  // Its write-back failing, the oldest clean buffer goes instead and the
  // change stays.
  file_fail_nth(FileOp::kWrite, 1);
  EXPECT_EQ(pool_release_block(file, pool_get_block(file, 5)), 1);
  EXPECT_TRUE(pool_block_cached(file, 1));
  EXPECT_FALSE(pool_block_cached(file, 2));
  EXPECT_EQ(on_disk(1, 9), 1);
  file_faults_reset();
  int64_t writes = file_calls(FileOp::kWrite);
  EXPECT_EQ(pool_release_block(file, pool_get_block(file, 6)), 1);
  EXPECT_EQ(file_calls(FileOp::kWrite), writes + 1);
  EXPECT_EQ(on_disk(1, 9), 0x77);
  EXPECT_FALSE(pool_block_cached(file, 1));
  for (int i = 3; i <= 6; ++i) EXPECT_TRUE(pool_block_cached(file, i)) << i;
}

TEST_F(PoolFixture, FailedVictimWriteKeepsTheBlockAndTriesTheNext) {
  for (int i = 1; i <= 4; ++i) {
    uint8_t* b = pool_get_block(file, i);
    b[8] = static_cast<uint8_t>(0x10 + i);
    EXPECT_EQ(pool_put_block(file, b, false), 1);
  }
  file_fail_nth(FileOp::kWrite, 1);
  uint8_t* e = pool_get_block(file, 5);  // block 1's write fails; block 2 is written and goes
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(pool_release_block(file, e), 1);
  EXPECT_TRUE(pool_block_cached(file, 1));
  EXPECT_FALSE(pool_block_cached(file, 2));
  EXPECT_EQ(on_disk(1), 1);
  EXPECT_EQ(on_disk(2), 0x12);
  ASSERT_EQ(pool_flush_file(file), 1);
  EXPECT_EQ(on_disk(1), 0x11);

  // Every unpinned victim failing to write: the get fails with an I/O error.
  for (int i = 1; i <= 4; ++i) {
    uint8_t* b = pool_get_block(file, i);
    EXPECT_EQ(pool_put_block(file, b, false), 1);
  }
  file_fail_nth(FileOp::kWrite, 1, true);
  EXPECT_EQ(pool_get_block(file, 6), nullptr);
  EXPECT_EQ(pool_error(), kPoolIo);
  EXPECT_EQ(pool_flush_file(file), -1);
  file_faults_reset();
  EXPECT_EQ(pool_flush_file(file), 1);
}

TEST_F(PoolFixture, WriteNowFailureUnpinsAndKeepsTheChange) {
  uint8_t* d = pool_get_block(file, 2);
  d[8] = 0x22;
  file_fail_nth(FileOp::kWrite, 1);
  EXPECT_EQ(pool_put_block(file, d, true), -1);
  EXPECT_EQ(pool_error(), kPoolIo);
  EXPECT_EQ(pool_pins(d), 0);
  ASSERT_EQ(pool_flush_file(file), 1);
  EXPECT_EQ(on_disk(2), 0x22);
}

TEST_F(PoolFixture, NewBlockIsZeroedAndNotRead) {
  int64_t reads = file_calls(FileOp::kRead);
  uint8_t* d = pool_get_new_block(file, 9);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(file_calls(FileOp::kRead), reads);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(d[i], 0);
  d[0] = 0x99;
  ASSERT_EQ(pool_put_block(file, d, true), 1);
  EXPECT_EQ(drive.bytes("P.IDX").size(), 64u * 10);  // only the file's block size is written
  EXPECT_EQ(on_disk(9, 0), 0x99);
}

TEST_F(PoolFixture, CloseWithAPinnedBlockFailsAndStillCloses) {
  uint8_t* d = pool_get_block(file, 1);
  d[8] = 0x33;
  EXPECT_EQ(pool_put_block(file, d, false), 1);
  EXPECT_NE(pool_get_block(file, 2), nullptr);  // left pinned
  EXPECT_EQ(pool_close_file(file), -1);
  EXPECT_EQ(pool_error(), kPoolStillPinned);
  EXPECT_EQ(on_disk(1), 0x33);
  EXPECT_EQ(pool_flush_file(file), -1);  // the record is gone
  EXPECT_EQ(pool_error(), kPoolFileInvalid);
  // A file opened next, likely on the same handle number, sees its own
  // blocks and has every buffer to use.
  std::vector<uint8_t> other(64 * 5, 0xEE);
  other[0] = 64;
  other[1] = 0;
  drive.write_bytes("Q.IDX", other);
  PoolFile* q = pool_open_file("T:\\Q.IDX", pool);
  ASSERT_NE(q, nullptr);
  for (int i = 1; i <= 4; ++i) {
    uint8_t* b = pool_get_block(q, i);
    ASSERT_NE(b, nullptr) << i;
    EXPECT_EQ(b[8], 0xEE);
  }
}

TEST_F(PoolFixture, LikeNumberedBlocksOfTwoFilesStayApart) {
  std::vector<uint8_t> other(64 * 5, 0xEE);
  other[0] = 64;
  other[1] = 0;
  drive.write_bytes("Q.IDX", other);
  PoolFile* q = pool_open_file("T:\\Q.IDX", pool);
  ASSERT_NE(q, nullptr);
  PoolStats before = pool_state().stats;
  // Eight blocks through four buffers: every get is a miss that evicts.
  for (int round = 0; round < 3; ++round)
    for (int block = 1; block <= 4; ++block) {
      uint8_t* a = pool_get_block(file, block);
      uint8_t* b = pool_get_block(q, block);
      ASSERT_TRUE(a && b);
      EXPECT_NE(a, b);
      EXPECT_EQ(a[8], block);
      EXPECT_EQ(b[8], 0xEE);
      EXPECT_EQ(pool_release_block(file, a), 1);
      EXPECT_EQ(pool_release_block(q, b), 1);
    }
  EXPECT_EQ(pool_state().stats.reads - before.reads, 24);
  EXPECT_EQ(pool_state().stats.hits, before.hits);
  uint8_t* again = pool_get_new_block(q, 4);  // cached: reused and zeroed, nothing evicted
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again[8], 0);
  EXPECT_EQ(pool_release_block(q, again), 1);
  uint8_t* mine = pool_get_block(file, 4);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine[8], 4);
  EXPECT_EQ(pool_state().stats.hits, before.hits + 1);
  EXPECT_EQ(pool_release_block(file, mine), 1);
}

TEST_F(PoolFixture, OpenRefusesLargerBlocksAndMissingFiles) {
  std::vector<uint8_t> big(512, 0);
  big[1] = 1;  // 256 > 128
  drive.write_bytes("BIG.IDX", big);
  EXPECT_EQ(pool_open_file("T:\\BIG.IDX", pool), nullptr);
  EXPECT_EQ(pool_error(), kPoolBlockTooBig);
  EXPECT_EQ(pool_open_file("T:\\NONE.IDX", pool), nullptr);
  EXPECT_EQ(pool_error(), kPoolIo);
}

TEST_F(PoolFixture, DestroyWritesChangedBlocksAndReportsAFailedWrite) {
  uint8_t* d = pool_get_block(file, 1);
  d[8] = 0x44;
  EXPECT_EQ(pool_put_block(file, d, false), 1);
  d = pool_get_block(file, 2);
  d[8] = 0x45;
  EXPECT_EQ(pool_put_block(file, d, false), 1);
  file_fail_nth(FileOp::kWrite, 1);
  EXPECT_EQ(pool_destroy(pool), -1);
  EXPECT_EQ(on_disk(1) == 0x44, on_disk(2) != 0x45);  // one of the two was lost
  EXPECT_EQ(pool_destroy(pool), -1);
  EXPECT_EQ(pool_error(), kPoolInvalid);
}

}  // namespace
}  // namespace kiv::testing
