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
