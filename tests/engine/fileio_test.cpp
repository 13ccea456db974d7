#include "engine/fileio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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


// A new file with `head` in it, holding its appends as the data file does; -1 when it fails.
int held_file(const char* path, const std::string& head) {
  int h = file_create(path);
  if (h < 0 || file_write_at(h, head.data(), static_cast<uint32_t>(head.size()), 0) != static_cast<int32_t>(head.size()))
    return -1;
  file_map_reads(h);
  file_hold_appends(h);
  return h;
}

// Held appends: the host's file stays as it was until a sync, a step's end
// or the close, while the length and every read, across the host's end or
// past it, say what the writes made; a cut drops what it cuts off.
TEST(FileOps, HeldAppendsAreSeenAtOnceAndReachTheFileAtASync) {
  TempDrive drive;
  int h = held_file("T:\\H.DB", "abcdef");
  ASSERT_GE(h, 0);
  auto host = [&] { auto b = drive.bytes("H.DB"); return std::string(b.begin(), b.end()); };
  char buf[32] = {};
  ASSERT_EQ(file_write_at(h, "ghij", 4, 6), 4);
  ASSERT_EQ(file_write_at(h, "XY", 2, 12), 2);  // a gap of zeros
  EXPECT_EQ(host(), "abcdef");
  EXPECT_EQ(file_length(h), 14);
  ASSERT_EQ(file_read_at(h, buf, 32, 4), 10);
  EXPECT_EQ(std::string(buf, 10), std::string("efghij\0\0XY", 10));
  ASSERT_EQ(file_read_at(h, buf, 2, 8), 2);  // wholly past the host's end
  EXPECT_EQ(std::string(buf, 2), "ij");
  ASSERT_EQ(file_write_at(h, "CDEFGH", 6, 2), 6);  // across it
  EXPECT_EQ(host(), "abCDEF");
  ASSERT_EQ(file_set_length(h, 10), 0);  // inside the held bytes
  EXPECT_EQ(file_length(h), 10);
  EXPECT_EQ(host(), "abCDEF");
  ASSERT_EQ(file_sync(h), 0);
  EXPECT_EQ(host(), "abCDEFGHij");

  ASSERT_EQ(file_write_at(h, "zz", 2, 10), 2);
  ASSERT_EQ(file_set_length(h, 4), 0);  // below the host's end: the held bytes go too
  EXPECT_EQ(file_length(h), 4);
  EXPECT_EQ(host(), "abCD");
  ASSERT_EQ(file_write_at(h, "q", 1, 4), 1);
  ASSERT_EQ(file_read_at(h, buf, 8, 0), 5);
  EXPECT_EQ(std::string(buf, 5), "abCDq");

  // Many small appends make a few large writes, one per reserved step.
  std::string more;
  for (int i = 0; i < 3000; ++i) more += std::string(100, static_cast<char>('0' + i % 10));
  int64_t calls = file_state().host_calls;
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(file_write_at(h, more.data() + i * 100, 100, 5 + i * 100), 100);
  EXPECT_LT(file_state().host_calls - calls, 20);
  ASSERT_EQ(file_read_at(h, buf, 10, 5 + 299995), 5);
  EXPECT_EQ(std::string(buf, 5), more.substr(299995));
  ASSERT_EQ(file_close(h), 0);
  EXPECT_EQ(host(), "abCDq" + more);
  struct stat st {};
  ASSERT_EQ(stat(drive.host("H.DB").c_str(), &st), 0);
  EXPECT_LT(st.st_blocks * 512, st.st_size + 8192) << "the room reserved past the end is given back";
}

// A full disk meets the held append that needs the room, at once and with
// nothing of it written; one that fits still goes, though the step of room
// reserved ahead does not; a cut gives the room back.
TEST(FileFaults, AHeldAppendMeetsAFullDiskAtOnce) {
  TempDrive drive;
  int h = held_file("T:\\S.DB", "head");
  ASSERT_GE(h, 0);
  file_limit_space(1000);
  std::vector<uint8_t> block(300, 'r');
  for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(file_write_at(h, block.data(), 300, 4 + i * 300), 300);
  file_clear_reason();
  EXPECT_EQ(file_write_at(h, block.data(), 300, 904), -1);
  EXPECT_EQ(file_state().host_reason, "No space left on device");
  EXPECT_EQ(file_length(h), 904);
  ASSERT_EQ(file_write_at(h, block.data(), 100, 904), 100);  // exactly the room left
  EXPECT_EQ(file_faults().space_left, 0);
  ASSERT_EQ(file_sync(h), 0);
  EXPECT_EQ(drive.bytes("S.DB").size(), 1004u);
  ASSERT_EQ(file_set_length(h, 4), 0);
  EXPECT_EQ(file_faults().space_left, 1000);
  ASSERT_EQ(file_write_at(h, block.data(), 300, 4), 300);
  EXPECT_EQ(file_close(h), 0);
  EXPECT_EQ(file_faults().space_left, 700);
  EXPECT_EQ(drive.bytes("S.DB").size(), 304u);
}

}  // namespace
}  // namespace kiv::testing
