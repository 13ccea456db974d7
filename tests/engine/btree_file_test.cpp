/*
 * Tests the B-tree file interface from creating a file to terminating the engine: the header bytes
 * on disk, refusal of damaged files, cursor movement and what remains after a failed write. Each
 * test gets its own temporary drive and a default pool; a test that needs another pool must
 * terminate that one first. Calls return -1 on failure with the reason in bt_error, and stepping
 * returns 1 on a pair. Searches return 2 for an exact hit and 3 when they land on the next larger
 * pair.
 */
#include "engine/btree.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/btree_check.h"
#include "storage_fixture.h"

namespace kiv::testing {
namespace {

// The helpers pass string lengths explicitly, so empty keys work like others. The zeros given to
// bt_initialize select defaults; the block size then comes out as 512.
struct TreeFixture : ::testing::Test {
  TempDrive drive;
  void SetUp() override { ASSERT_EQ(bt_initialize(0, 0), 1); }
  int insert(bt_cursor* c, const std::string& key, int32_t data, bool dup = true) {
    return bt_insert(c, key.data(), static_cast<int>(key.size()), data, dup);
  }
  int search(bt_cursor* c, const std::string& key, int32_t* data) {
    return bt_search(c, key.data(), static_cast<int>(key.size()), data);
  }
  std::string key_of(bt_cursor* c) {
    char buf[600];
    int length = 0;
    if (bt_key_length(c, &length) != 1 || bt_key(c, buf, sizeof buf) != 1) return "<none>";
    return std::string(buf, static_cast<size_t>(length));
  }
};

TEST_F(TreeFixture, NewFileIsHeaderOnlyWithCheckWordEqualToBlockSize) {
  bt_cursor* c = bt_create("T:\\NEW.IDX", nullptr, 512);
  ASSERT_NE(c, nullptr);
  std::vector<uint8_t> expected(512, 0);
  // 512 is 0x0200, stored low byte first, so only the second byte is set. The check word at 24 is
  // the XOR of the words before it; with the rest zero it is 512 as well.
  expected[1] = 0x02;
  expected[25] = 0x02;
  EXPECT_EQ(drive.bytes("NEW.IDX"), expected);
  EXPECT_EQ(bt_close(c), 1);
  EXPECT_EQ(drive.bytes("NEW.IDX"), expected);
  EXPECT_EQ(bt_read_block_size("T:\\NEW.IDX"), 512);
}

TEST_F(TreeFixture, HeaderReachesTheDiskAtFlushWithItsCheckWord) {
  bt_cursor* c = bt_create("T:\\H.IDX", nullptr, 64);
  ASSERT_NE(c, nullptr);
  // Twenty keys cannot fit one 64-byte page, so the root, height and leaf links take values worth
  // comparing.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(insert(c, "key" + std::to_string(i), i), 1);
  std::vector<uint8_t> before = drive.bytes("H.IDX");
  // Until a flush the current root is known only in memory, and the header on disk is still the
  // one written at creation.
  EXPECT_EQ(before[2], 0);  // root still 0 on disk
  ASSERT_EQ(bt_flush(c), 1);
  std::vector<uint8_t> h = drive.bytes("H.IDX");
  ASSERT_EQ(h.size() % 64, 0u);
  bt_file* f = c->file;
  auto word = [&](int off) { return h[static_cast<size_t>(off)] | h[static_cast<size_t>(off) + 1] << 8; };
  auto dword = [&](int off) { return word(off) | word(off + 2) << 16; };
  EXPECT_EQ(word(0), 64);
  EXPECT_EQ(dword(2), f->root);
  EXPECT_EQ(dword(6), f->highest);
  EXPECT_EQ(dword(10), f->first_leaf);
  EXPECT_EQ(dword(14), f->last_leaf);
  EXPECT_EQ(dword(18), f->free_head);
  EXPECT_EQ(word(22), f->height);
  int x = 0;
  // XORs the twelve words at offsets 0 to 22; the check word itself at 24 is left out.
  for (int off = 0; off <= 22; off += 2) x ^= word(off);
  EXPECT_EQ(word(24), x);
  for (int i = 26; i < 64; ++i) EXPECT_EQ(h[static_cast<size_t>(i)], 0) << i;
  // Pages count from 0 with the header as page 0, so a file of n blocks has n - 1 as its highest
  // page.
  EXPECT_EQ(static_cast<int32_t>(h.size() / 64 - 1), f->highest);
  ASSERT_EQ(bt_close(c), 1);
  c = bt_open("T:\\H.IDX", nullptr);
  ASSERT_NE(c, nullptr);
  int32_t d;
  EXPECT_EQ(search(c, "key7", &d), 2);
  EXPECT_EQ(d, 7);
  EXPECT_TRUE(bt_check(c).ok);
}

TEST_F(TreeFixture, DamagedCheckWordIsRefused) {
  bt_cursor* c = bt_create("T:\\BAD.IDX", nullptr, 512);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(bt_close(c), 1);
  std::vector<uint8_t> b = drive.bytes("BAD.IDX");
  b[24] ^= 1;
  drive.write_bytes("BAD.IDX", b);
  EXPECT_EQ(bt_open("T:\\BAD.IDX", nullptr), nullptr);
  EXPECT_EQ(bt_error(), kBtBadCheckWord);
  EXPECT_EQ(bt_read_block_size("T:\\BAD.IDX"), -1);
  // A refused open must also take its bt_file out of the shared list.
  EXPECT_EQ(bt_state().files, nullptr);  // nothing left behind
  // A header whose check word matches but whose root lies past the highest
  // page is refused too.
  b[24] ^= 1;
  b[2] = 9;
  // The root's low byte went from 0 to 9, which changes the XOR by 9, so the same change here
  // makes the check word match again. The file's highest page is 0, so only the range check can
  // refuse root 9.
  b[24] ^= 9;
  drive.write_bytes("BAD.IDX", b);
  EXPECT_EQ(bt_open("T:\\BAD.IDX", nullptr), nullptr);
  EXPECT_EQ(bt_error(), kBtBadCheckWord);
}

// A file whose first two bytes give no usable block size reads no header of
// its own: the bytes seen would be what the buffer held before.
TEST_F(TreeFixture, FileWithoutABlockSizeIsRefused) {
  ASSERT_EQ(bt_terminate(), 1);
  ASSERT_EQ(bt_initialize(4, 512), 1);
  bt_cursor* a = bt_create("T:\\A.IDX", nullptr, 512);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(bt_close(a), 1);  // its header stays in a buffer, now the most recent
  for (const char* name : {"T:\\B.IDX", "T:\\C.IDX", "T:\\D.IDX"})
    ASSERT_NE(bt_create(name, nullptr, 512), nullptr);
  // 37 is one below the smallest block size, 38, to which bt_create raises a smaller request.
  for (uint8_t size : {uint8_t{0}, uint8_t{1}, uint8_t{37}}) {
    std::vector<uint8_t> zero(512, 0);
    zero[0] = size;
    drive.write_bytes("Z.IDX", zero);
    EXPECT_EQ(bt_open("T:\\Z.IDX", nullptr), nullptr) << int{size};
    EXPECT_EQ(bt_error(), kBtBadCheckWord);
  }
}

// Damaged pages are refused when read, whatever a buffer held before.
TEST_F(TreeFixture, DamagedPageIsRefusedAsADamagedTree) {
  bt_cursor* c = bt_create("T:\\P.IDX", nullptr, 512);
  ASSERT_NE(c, nullptr);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(insert(c, "key" + std::to_string(i), i), 1);
  int32_t d;
  // Shows that key3 is found in the undamaged page. The five keys sort by their digit, so it is
  // entry 3, the one that three of the damages hit.
  ASSERT_EQ(search(c, "key3", &d), 2);  // page 1 read and checked once
  ASSERT_EQ(bt_close(c), 1);
  const std::vector<uint8_t> good = drive.bytes("P.IDX");
  struct Damage {
    // A position in the whole file: page 1 starts at 512, its entries follow 16 bytes of page
    // header, and each takes 8 bytes, so entry 3 is at 512 + 16 + 24 = 552.
    size_t at;
    uint16_t value;
  } damages[] = {
      {512 + 16 + 3 * 8, 0x7ff0},      // entry 3's key offset past the page
      {512 + 16 + 3 * 8, 0x0010},      // entry 3's key offset inside the entry table
      {512 + 16 + 3 * 8 + 2, 0x0100},  // entry 3's key runs past the page
      {512 + 12, 0x4000},              // count far beyond the page
      {512 + 14, 0x0020},              // key area starting inside the entry table
  };
  for (const Damage& damage : damages) {
    // Starts from the good bytes each time, so that damages do not add up.
    std::vector<uint8_t> b = good;
    b[damage.at] = static_cast<uint8_t>(damage.value);
    b[damage.at + 1] = static_cast<uint8_t>(damage.value >> 8);
    drive.write_bytes("P.IDX", b);
    c = bt_open("T:\\P.IDX", nullptr);
    // Opening succeeds because the header is intact; the damage shows only when the search reads
    // page 1.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(search(c, "key3", &d), -1) << damage.at;
    EXPECT_EQ(bt_error(), kBtDamaged);
    ASSERT_EQ(bt_close(c), 1);
  }
}

TEST_F(TreeFixture, OpenAndCreateErrors) {
  EXPECT_EQ(bt_open("T:\\NONE.IDX", nullptr), nullptr);
  EXPECT_EQ(bt_error(), kBtOpenFailed);
  EXPECT_EQ(bt_create("T:\\BIG.IDX", nullptr, 1024), nullptr);
  EXPECT_EQ(bt_error(), kBtBlockTooBig);
  EXPECT_EQ(bt_create("Q:\\X.IDX", nullptr, 0), nullptr);  // unmapped drive
  EXPECT_EQ(bt_error(), kBtCreateFailed);
  bt_cursor* small = bt_create("T:\\SMALL.IDX", nullptr, 10);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->file->block_size, 38);
  EXPECT_EQ(bt_create("T:\\SMALL.IDX", nullptr, 0), nullptr);  // open: not truncated under its cursor
  EXPECT_EQ(bt_error(), kBtCreateFailed);
  EXPECT_EQ(bt_initialize(5, 512), -1);
  EXPECT_EQ(bt_error(), kBtPoolExists);
  // The refused second bt_initialize leaves the first pool in place, with its block size
  // unchanged.
  EXPECT_EQ(bt_pool_block_size(), 512);
  EXPECT_EQ(bt_terminate(), 1);
  EXPECT_EQ(bt_pool_block_size(), 0);
  EXPECT_EQ(bt_terminate(), -1);
  EXPECT_EQ(bt_error(), kBtNoPool);
  EXPECT_EQ(bt_open("T:\\SMALL.IDX", nullptr), nullptr);
  EXPECT_EQ(bt_error(), kBtNoPool);
  // A file written with a larger block size than the pool's.
  ASSERT_EQ(bt_initialize(4, 512), 1);
  bt_cursor* big = bt_create("T:\\B512.IDX", nullptr, 512);
  ASSERT_EQ(bt_terminate(), 1);
  ASSERT_NE(big, nullptr);
  // A buffer of 256 bytes cannot hold a page of the 512-byte file, so the open is refused.
  ASSERT_EQ(bt_initialize(4, 256), 1);
  EXPECT_EQ(bt_open("T:\\B512.IDX", nullptr), nullptr);
  EXPECT_EQ(bt_error(), kBtBlockTooBig);
}

TEST_F(TreeFixture, ClosedCursorIsRefused) {
  bt_cursor* a = bt_create("T:\\C.IDX", nullptr, 0);
  bt_cursor* b = bt_open("T:\\C.IDX", nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Two cursors on one path share a single bt_file, which is why the pair inserted through one is
  // seen by the other.
  EXPECT_EQ(a->file, b->file);
  EXPECT_EQ(a->file->open_count, 2);
  ASSERT_EQ(insert(a, "x", 1), 1);
  ASSERT_EQ(bt_close(a), 1);
  int32_t d;
  EXPECT_EQ(bt_next(a, &d), -1);
  EXPECT_EQ(bt_error(), kBtCursorNotOpen);
  EXPECT_EQ(bt_close(a), -1);
  EXPECT_EQ(bt_next(b, &d), 1);  // the other cursor keeps the file
  EXPECT_EQ(d, 1);
}

TEST_F(TreeFixture, SearchEdgesAndComparisons) {
  bt_cursor* f = bt_create("T:\\S.IDX", nullptr, 0);
  bt_cursor* p = bt_open("T:\\S.IDX", bt_compare_bytes);
  ASSERT_NE(p, nullptr);
  int32_t d = 99;
  // In an empty tree a search ends after the last pair and bt_last ends before the first.
  EXPECT_EQ(search(f, "A", &d), kBtAfterLast);
  EXPECT_EQ(f->state, kBtAfterLast);
  EXPECT_EQ(bt_last(f, &d), kBtBeforeFirst);
  // The two cursors order keys differently, folded and by bytes. Keys in upper case only sort the
  // same either way, so both can use this tree.
  for (const char* k : {"DISK", "GAMES", "UTIL"}) ASSERT_EQ(insert(f, k, 1), 1);
  EXPECT_EQ(search(f, "", &d), 3);
  EXPECT_EQ(key_of(f), "DISK");
  EXPECT_EQ(search(f, "zzz", &d), kBtAfterLast);
  EXPECT_EQ(search(f, "games", &d), 2);
  EXPECT_EQ(key_of(f), "GAMES");
  EXPECT_EQ(search(p, "games", &d), kBtAfterLast);  // upper case sorts first
  // The G matches, but a (0x61) is above A (0x41), so Games falls after GAMES and before UTIL.
  EXPECT_EQ(search(p, "Games", &d), 3);
  EXPECT_EQ(key_of(p), "UTIL");
  // Goes in as the data wanted and comes back as the data found. No pair (games, 2) exists, so the
  // search moves on to UTIL and the 2 becomes 1.
  int32_t want = 1;
  EXPECT_EQ(bt_search_entry(f, "util", 4, &want), 2);
  want = 2;
  EXPECT_EQ(bt_search_entry(f, "games", 5, &want), 3);  // lands on UTIL
  EXPECT_EQ(want, 1);
  EXPECT_EQ(key_of(f), "UTIL");
}

TEST_F(TreeFixture, EqualKeysStepInDataOrderAndBothEnds) {
  bt_cursor* c = bt_create("T:\\E.IDX", nullptr, 0);
  ASSERT_EQ(insert(c, "k", 7), 1);
  ASSERT_EQ(insert(c, "K", 3), 1);
  ASSERT_EQ(insert(c, "a", -5), 1);
  int32_t d;
  // K and k are equal under folding, so the data decides: the order is a with -5, then 3, then 7,
  // and a search stops at the first of the equals.
  EXPECT_EQ(search(c, "k", &d), 2);
  EXPECT_EQ(d, 3);
  EXPECT_EQ(bt_next(c, &d), 1);
  EXPECT_EQ(d, 7);
  EXPECT_EQ(key_of(c), "k");  // one copy, the first inserted
  EXPECT_EQ(bt_next(c, &d), kBtAfterLast);
  // Stepping past an end again changes nothing, so a single step back still reaches the last pair.
  EXPECT_EQ(bt_next(c, &d), kBtAfterLast);
  EXPECT_EQ(bt_prev(c, &d), 1);  // from after the last: the last
  EXPECT_EQ(d, 7);
  EXPECT_EQ(bt_prev(c, &d), 1);
  EXPECT_EQ(bt_prev(c, &d), 1);
  EXPECT_EQ(d, -5);
  EXPECT_EQ(bt_prev(c, &d), kBtBeforeFirst);
  EXPECT_EQ(bt_prev(c, &d), kBtBeforeFirst);
  EXPECT_EQ(bt_data(c, &d), kBtBeforeFirst);
  EXPECT_EQ(bt_next(c, &d), 1);  // from before the first: the first
  EXPECT_EQ(d, -5);
}

TEST_F(TreeFixture, MarksAndKeyCopies) {
  bt_cursor* c = bt_create("T:\\M.IDX", nullptr, 0);
  ASSERT_EQ(insert(c, "alpha", 1), 1);
  ASSERT_EQ(insert(c, "beta", 2), 1);
  int32_t d = 0;
  ASSERT_EQ(search(c, "beta", &d), 2);
  // Without a mark the call fails and must leave the cursor on beta.
  EXPECT_EQ(bt_goto_mark(c, &d), -1);
  EXPECT_EQ(bt_error(), kBtNoMark);
  EXPECT_EQ(c->state, kBtOnEntry);
  EXPECT_EQ(key_of(c), "beta");
  ASSERT_EQ(bt_mark(c), 1);
  ASSERT_EQ(bt_prev(c, &d), 1);
  // Cleared so that the 2 below can only come from bt_goto_mark.
  d = 0;
  EXPECT_EQ(bt_goto_mark(c, &d), 1);
  EXPECT_EQ(d, 2);
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  // Three bytes take bet, and the x after them shows that nothing is written past the given size.
  // With 5 bytes the key and its NUL both fit.
  EXPECT_EQ(bt_key(c, buf, 3), 1);  // no room for the NUL
  EXPECT_EQ(std::string(buf, 4), "betx");
  EXPECT_EQ(bt_key(c, buf, 5), 1);
  EXPECT_STREQ(buf, "beta");
  EXPECT_EQ(bt_next(c, &d), kBtAfterLast);
  EXPECT_EQ(bt_key(c, buf, 5), kBtAfterLast);
  int length;
  EXPECT_EQ(bt_key_length(c, &length), kBtAfterLast);
  // A mark records the cursor's state as well as its place, so it can also stand after the last
  // pair.
  ASSERT_EQ(bt_mark(c), 1);
  search(c, "alpha", &d);
  EXPECT_EQ(bt_goto_mark(c, &d), kBtAfterLast);
  EXPECT_EQ(c->state, kBtAfterLast);
}

TEST_F(TreeFixture, FailedFlushKeepsTheCursorOpen) {
  bt_cursor* c = bt_create("T:\\F.IDX", nullptr, 0);
  ASSERT_EQ(insert(c, "x", 1), 1);
  file_fail_nth(FileOp::kWrite, 1);
  // The close must flush first; when that fails the cursor stays in the list with its change, so
  // the same call can be made again once writing works.
  EXPECT_EQ(bt_close(c), -1);
  EXPECT_EQ(bt_error(), kBtFlushFailed);
  EXPECT_EQ(bt_state().cursors, c);
  file_faults_reset();
  EXPECT_EQ(bt_close(c), 1);
  c = bt_open("T:\\F.IDX", nullptr);
  ASSERT_NE(c, nullptr);
  int32_t d;
  EXPECT_EQ(search(c, "x", &d), 2);
}

TEST_F(TreeFixture, TerminateClosesEverythingAndWritesChanges) {
  bt_cursor* a = bt_create("T:\\A.IDX", nullptr, 0);
  bt_cursor* b = bt_create("T:\\B.IDX", bt_compare_bytes, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(insert(a, "one", 1), 1);
  ASSERT_EQ(insert(b, "two", 2), 1);
  ASSERT_EQ(bt_terminate(), 1);
  EXPECT_EQ(bt_state().cursors, nullptr);
  EXPECT_EQ(bt_state().files, nullptr);
  // A new pool means the pair found below has to come from disk.
  ASSERT_EQ(bt_initialize(4, 512), 1);
  // The comparison is passed again at each open, and must be the one the file was built with.
  bt_cursor* c = bt_open("T:\\B.IDX", bt_compare_bytes);
  ASSERT_NE(c, nullptr);
  int32_t d;
  EXPECT_EQ(search(c, "two", &d), 2);
  EXPECT_EQ(d, 2);
}

TEST_F(TreeFixture, TerminateGivesUpACursorThatCannotCloseAndReportsIt) {
  bt_cursor* a = bt_create("T:\\A.IDX", nullptr, 0);
  bt_cursor* b = bt_create("T:\\B.IDX", nullptr, 0);
  ASSERT_EQ(insert(a, "one", 1), 1);
  ASSERT_EQ(insert(b, "two", 2), 1);
  file_fail_nth(FileOp::kWrite, 1, true);
  // Unlike bt_close, terminating drops cursors that cannot be flushed. It still reports the
  // failure, and leaves the engine ready for a new bt_initialize.
  EXPECT_EQ(bt_terminate(), -1);
  EXPECT_EQ(bt_error(), kBtFlushFailed);
  EXPECT_EQ(bt_state().cursors, nullptr);
  EXPECT_EQ(bt_state().files, nullptr);
  EXPECT_EQ(bt_pool_block_size(), 0);
  file_faults_reset();
  EXPECT_EQ(bt_initialize(4, 512), 1);
}

TEST_F(TreeFixture, CursorOutsideItsPageIsRefused) {
  bt_cursor* c = bt_create("T:\\O.IDX", nullptr, 0);
  ASSERT_EQ(insert(c, "one", 1), 1);
  int32_t d;
  ASSERT_EQ(bt_next(c, &d), 1);
  // The page holds one pair, so slot 0 is the only valid one.
  c->slot = 5;
  EXPECT_EQ(bt_data(c, &d), -1);
  EXPECT_EQ(bt_error(), kBtBadSlot);
  // The slot is checked before the length is stored, so the null pointer is not reached.
  EXPECT_EQ(bt_key_length(c, nullptr), -1);
  EXPECT_EQ(bt_error(), kBtBadSlot);
}

}  // namespace
}  // namespace kiv::testing
