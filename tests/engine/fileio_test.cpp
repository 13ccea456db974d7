#include "engine/fileio.h"

#include <gtest/gtest.h>

#include "storage_fixture.h"

namespace kiv::testing {
namespace {

TEST(FileFaults, NthReadAndWriteFailOnceOrFromThenOn) {
  TempDrive drive;
  int h = file_create("T:\\F.BIN");
  ASSERT_GE(h, 0);
  char buf[4] = {};
  file_fail_nth(FileOp::kWrite, 2);
  EXPECT_EQ(file_write_at(h, "abcd", 4, 0), 4);
  EXPECT_EQ(file_write_at(h, "efgh", 4, 4), -1);
  EXPECT_EQ(file_write_at(h, "ijkl", 4, 8), 4);  // disarmed after firing
  file_fail_nth(FileOp::kRead, 1, true);
  EXPECT_EQ(file_read_at(h, buf, 4, 0), -1);
  EXPECT_EQ(file_read(h, buf, 4), -1);
  EXPECT_EQ(file_faults().injected, 3);
  file_fail_nth(FileOp::kRead, 0);
  EXPECT_EQ(file_read_at(h, buf, 4, 0), 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_EQ(file_calls(FileOp::kRead), 3);
  EXPECT_EQ(file_close(h), 0);

  file_fail_nth(FileOp::kOpen, 1);
  EXPECT_EQ(file_open("T:\\F.BIN"), -1);
  file_fail_nth(FileOp::kCreate, 1);
  EXPECT_EQ(file_create("T:\\G.BIN"), -1);
  EXPECT_FALSE(file_exists("T:\\G.BIN"));
}

// A kept length and mapped reads must say what the host would: the file's
// own bytes and length after every write, cut and failed write.
TEST(FileOps, KeptLengthAndMappedReadsFollowTheWrites) {
  TempDrive drive;
  int h = file_create("T:\\K.DB");
  ASSERT_GE(h, 0);
  ASSERT_EQ(file_write_at(h, "abcdef", 6, 0), 6);
  file_map_reads(h);
  char buf[16] = {};
  auto host_length = [&] { return static_cast<int32_t>(drive.bytes("K.DB").size()); };
  EXPECT_EQ(file_length(h), 6);
  EXPECT_EQ(file_read_at(h, buf, 4, 4), 2);  // cut at the end, as the host's read is
  EXPECT_EQ(std::string(buf, 2), "ef");
  EXPECT_EQ(file_read_at(h, buf, 4, 6), 0);

  ASSERT_EQ(file_write_at(h, "XYZ", 3, 10), 3);  // past the end: a gap of zeros
  EXPECT_EQ(file_length(h), 13);
  EXPECT_EQ(file_length(h), host_length());
  ASSERT_EQ(file_read_at(h, buf, 13, 0), 13);
  EXPECT_EQ(std::string(buf, 13), std::string("abcdef\0\0\0\0XYZ", 13));

  file_fail_nth(FileOp::kWrite, 1);
  EXPECT_EQ(file_write_at(h, "late", 4, 20), -1);
  EXPECT_EQ(file_length(h), 13);

  ASSERT_EQ(file_set_length(h, 3), 0);
  EXPECT_EQ(file_length(h), 3);
  EXPECT_EQ(file_length(h), host_length());
  EXPECT_EQ(file_read_at(h, buf, 8, 0), 3);
  ASSERT_EQ(file_write_at(h, "bc", 2, 1), 2);  // inside: the length stays
  EXPECT_EQ(file_length(h), 3);
  ASSERT_EQ(file_read_at(h, buf, 3, 0), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");

  // Failed reads are still injected, mapping or not.
  file_fail_nth(FileOp::kRead, 1);
  EXPECT_EQ(file_read_at(h, buf, 1, 0), -1);
  EXPECT_EQ(file_close(h), 0);

  // A later file on the same handle number is asked of the host anew.
  drive.write_bytes("L.DB", std::vector<uint8_t>(40, 7));
  int g = file_open("T:\\L.DB");
  ASSERT_GE(g, 0);
  EXPECT_EQ(file_length(g), 40);
  EXPECT_EQ(file_close(g), 0);
}

TEST(FileOps, SeekLengthRenameDeleteAndDirectory) {
  TempDrive drive;
  int h = file_create("T:\\A.DB");
  ASSERT_GE(h, 0);
  EXPECT_EQ(file_write(h, "12345", 5), 5);
  EXPECT_EQ(file_seek(h, 0, kFileSeekEnd), 5);
  EXPECT_EQ(file_seek(h, 2, kFileSeekSet), 2);
  char c;
  EXPECT_EQ(file_read(h, &c, 1), 1);
  EXPECT_EQ(c, '3');
  EXPECT_EQ(file_length(h), 5);
  EXPECT_EQ(file_read_at(h, &c, 1, 5), 0);  // short count reported as such
  EXPECT_EQ(file_close(h), 0);
  EXPECT_EQ(file_rename("T:\\A.DB", "T:\\B.DB"), 0);
  EXPECT_TRUE(file_exists("T:\\B.DB"));
  EXPECT_EQ(file_delete("T:\\B.DB"), 0);
  EXPECT_FALSE(file_exists("T:\\B.DB"));
  EXPECT_EQ(file_current_drive(), 'T' - 'A');
  ASSERT_EQ(dos_mkdir("T:\\SUB"), 0);
  ASSERT_EQ(dos_chdir("T:\\SUB"), 0);
  char dir[8];
  EXPECT_EQ(file_current_dir(0, dir, sizeof dir), 0);
  EXPECT_STREQ(dir, "SUB");
  EXPECT_EQ(file_current_dir(0, dir, 3), -1);  // no room for the NUL
}

}  // namespace
}  // namespace kiv::testing
