/*
 * Checks the DOS file services against real files in a temporary directory mapped as drive T.
 * Paths go in with DOS spelling and in any case, and the results are compared both through the DOS
 * calls and directly on the host, which shows the names and bytes really stored. Failures return
 * -1 and leave their reason in dos_last_error, so that must be read before the next call. The free
 * space tests check the clamping arithmetic first and then a live drive.
 */
#include "platform/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "fixture.h"

namespace kiv {
namespace {

using test::DosReset;
using test::TempDir;
using test::slurp;

// Each test gets a new fixture, and with it an empty directory behind T:.
struct FilesFixture : ::testing::Test {
  DosReset reset;
  TempDir t;
  void SetUp() override { dos_map_drive('T', t.path); }
};

TEST_F(FilesFixture, CreateWriteReadThroughMappedDrive) {
  ASSERT_EQ(dos_mkdir("T:\\Sub"), 0);
  int h = dos_create_new("t:\\sub\\file.db");
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos_write(h, "abc", 3), 3);
  EXPECT_EQ(dos_create_new("T:\\SUB\\FILE.DB"), -1);
  EXPECT_EQ(dos_last_error(), kDosErrFileExists);
  char buf[8] = {};
  EXPECT_EQ(dos_read_at(h, buf, 3, 0), 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(dos_read_at(h, buf, 8, 1), 2);  // short count at the end
  // Reads at an offset say nothing about where the next write goes, so the position is set to the
  // end first: 3 bytes and 2 more make 5.
  EXPECT_EQ(dos_seek(h, 0, kSeekEnd), 3);
  EXPECT_EQ(dos_write(h, "de", 2), 2);
  EXPECT_EQ(dos_file_length(h), 5);
  EXPECT_EQ(dos_close(h), 0);
  // The host name is in capitals although the file was created as t:\sub\file.db: new names are
  // stored in upper case.
  EXPECT_EQ(slurp(t.at("SUB/FILE.DB")), "abcde");
  ASSERT_EQ(dos_chdir("T:\\SUB"), 0);
  ASSERT_EQ(dos_set_drive('T' - 'A'), 0);
  std::string cwd;
  ASSERT_EQ(dos_get_cwd(0, cwd), 0);
  // Drive 0 asks for the current drive, and the answer has neither a drive letter nor a leading
  // backslash.
  EXPECT_EQ(cwd, "SUB");
  h = dos_create("file.db");  // truncates
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos_file_length(h), 0);
  dos_close(h);
  EXPECT_EQ(dos_delete("..\\sub\\file.db"), 0);
  EXPECT_FALSE(dos_exists("file.db"));
}

TEST_F(FilesFixture, FailuresCarryDosErrorCodes) {
  t.dir("full");
  t.file("full/x");
  t.dir("empty");
  t.file("locked.txt", "keep");
  // On the host, deleting needs write permission on the directory and not on the file, so the
  // refusal to delete this one has to come from the DOS layer.
  chmod(t.at("locked.txt").c_str(), 0444);
  // An ordinary open of a pipe for reading waits for a writer, so it must be refused without
  // blocking.
  ASSERT_EQ(mkfifo(t.at("pipe").c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::function<int()> op;
    int error;
  } cases[] = {
      {"open missing file", [] { return dos_open("T:\\NONE.DB", kDosRead); }, kDosErrFileNotFound},
      {"open in missing dir", [] { return dos_open("T:\\NODIR\\A.DB", kDosRead); }, kDosErrPathNotFound},
      {"create in missing dir", [] { return dos_create("T:\\NODIR\\A.DB"); }, kDosErrPathNotFound},
      {"open a directory", [] { return dos_open("T:\\FULL", kDosRead); }, kDosErrAccessDenied},
      {"write a read-only file", [] { return dos_open("T:\\LOCKED.TXT", kDosWrite); }, kDosErrAccessDenied},
      {"delete a read-only file", [] { return dos_delete("T:\\LOCKED.TXT"); }, kDosErrAccessDenied},
      {"create anew over a read-only file", [] { return dos_create_new("T:\\LOCKED.TXT"); }, kDosErrFileExists},
      {"open a pipe", [] { return dos_open("T:\\PIPE", kDosRead); }, kDosErrAccessDenied},
      {"delete a directory", [] { return dos_delete("T:\\FULL"); }, kDosErrAccessDenied},
      {"remove a full directory", [] { return dos_rmdir("T:\\FULL"); }, kDosErrAccessDenied},
      {"make an existing directory", [] { return dos_mkdir("T:\\FULL"); }, kDosErrAccessDenied},
      {"make a directory in a missing one", [] { return dos_mkdir("T:\\NODIR\\SUB"); }, kDosErrPathNotFound},
      {"make a drive's root", [] { return dos_mkdir("T:\\"); }, kDosErrAccessDenied},
      {"remove a missing directory", [] { return dos_rmdir("T:\\NODIR"); }, kDosErrPathNotFound},
      {"remove the current directory", [] { return dos_chdir("T:\\EMPTY") == 0 ? dos_rmdir("T:\\EMPTY") : 0; },
       kDosErrCurrentDirectory},
      {"unmapped drive", [] { return dos_open("Q:\\A", kDosRead); }, kDosErrBadDrive},
      {"bad handle", [] { return static_cast<int>(dos_file_length(9999)); }, kDosErrBadHandle},
  };
  // The row that removes the current directory first changes into it, and returns 0 if that fails,
  // so a broken setup shows up as a missed -1. It moves T's current directory for the rows after
  // it, which therefore use no relative paths.
  for (const auto& c : cases) {
    EXPECT_EQ(c.op(), -1) << c.what;
    EXPECT_EQ(dos_last_error(), c.error) << c.what;
  }
  // None of the refused opens and creates may have truncated the file.
  EXPECT_EQ(slurp(t.at("locked.txt")), "keep");
}

TEST_F(FilesFixture, HandlesNotOpenedHereAreRefusedAndLeftAlone) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  char c;
  // These are live host descriptors that the DOS layer did not open. It has to know its own
  // handles, or a stray number would let a program write to or close something belonging to the
  // host.
  EXPECT_EQ(dos_write(fds[1], "x", 1), -1);
  EXPECT_EQ(dos_read(fds[0], &c, 1), -1);
  EXPECT_EQ(dos_last_error(), kDosErrBadHandle);
  EXPECT_EQ(dos_close(fds[0]), -1);
  EXPECT_EQ(dos_last_error(), kDosErrBadHandle);
  EXPECT_NE(fcntl(fds[0], F_GETFD), -1);  // still open
  int h = dos_create("T:\\ONCE.DAT");
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos_close(h), 0);
  // A closed handle must be forgotten at once, since the host may give the same number to another
  // file.
  EXPECT_EQ(dos_close(h), -1);
  EXPECT_EQ(dos_last_error(), kDosErrBadHandle);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(FilesFixture, RenameNeverReplacesAFile) {
  t.file("a.txt", "A");
  t.file("b.txt", "B");
  // The host's own rename would silently replace b.txt, so an existing target has to be detected
  // and refused.
  EXPECT_EQ(dos_rename("T:\\A.TXT", "T:\\B.TXT"), -1);
  EXPECT_EQ(dos_last_error(), kDosErrAccessDenied);
  EXPECT_EQ(slurp(t.at("b.txt")), "B");
  EXPECT_EQ(dos_rename("T:\\A.TXT", "C:\\TMP\\A.TXT"), -1);
  EXPECT_EQ(dos_last_error(), kDosErrNotSameDevice);
  ASSERT_EQ(dos_rename("T:\\a.txt", "T:\\C.TXT"), 0);
  EXPECT_EQ(slurp(t.at("C.TXT")), "A");
  EXPECT_FALSE(dos_exists("T:\\A.TXT"));
}

TEST_F(FilesFixture, ReplaceAsSpeltNamesOnlyANewFileAsSpelt) {
  struct Case {
    const char* existing;  // host name already there, or ""
    const char* target;
    const char* host;      // the file that holds the new text afterwards
  } cases[] = {
      {"", "T:\\sub\\new.ini", "sub/new.ini"},
      {"", "T:\\SUB\\UP.INI", "sub/UP.INI"},
      {"OLD.INI", "T:\\sub\\old.ini", "sub/OLD.INI"},  // found whatever its case
      {"mid.ini", "T:\\SUB\\MID.INI", "sub/mid.ini"},
  };
  t.dir("sub");
  // A target that exists in any case keeps its host name; only a new one takes the spelling given.
  // Thus sub\old.ini lands in OLD.INI, while sub\new.ini creates new.ini.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    if (*c.existing) t.file(std::string("sub/") + c.existing, "old");
    t.file("sub/temp.new", "new");
    ASSERT_EQ(dos_replace_as_spelt("T:\\SUB\\TEMP.NEW", c.target), 0);
    EXPECT_EQ(slurp(t.at(c.host)), "new");
    std::filesystem::remove(t.at(c.host));
    // An empty directory shows that temp.new was moved and not copied, and that no second file
    // differing only in case was left. It also clears the way for the next case.
    EXPECT_TRUE(std::filesystem::is_empty(t.at("sub")));  // one file, under one name
  }
  // dos_replace itself keeps DOS's capitals.
  t.file("sub/temp.new", "new");
  ASSERT_EQ(dos_replace("T:\\SUB\\TEMP.NEW", "T:\\sub\\caps.ini"), 0);
  EXPECT_EQ(slurp(t.at("sub/CAPS.INI")), "new");
}

TEST(DosFreeSpace, ClampedAsDosReportedIt) {
  struct Case {
    uint64_t free, total;
    uint16_t avail, clusters, spc;
  } cases[] = {
      {1000000, 1457664, 1953, 2847, 1},                  // a 1.44 MB diskette
      {10u << 20, 64u << 20, 5120, 32768, 4},             // 64 MB
      {50ull << 30, 100ull << 30, 65535, 65535, 64},      // beyond 2 GB
      {0, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    // Cluster size doubles until the total fits in 16 bits. 64 MB is 131072 sectors; 2 to a
    // cluster would make 65536, one too many, so it takes 4 and gives 32768. Growth stops at 64
    // sectors, and beyond that the counts stick at 65535. An empty drive still reports one sector
    // per cluster.
    DosFreeSpace s = dos_clamp_free_space(c.free, c.total);
    EXPECT_EQ(s.avail_clusters, c.avail) << c.total;
    EXPECT_EQ(s.total_clusters, c.clusters) << c.total;
    EXPECT_EQ(s.sectors_per_cluster, c.spc) << c.total;
    EXPECT_EQ(s.bytes_per_sector, 512);
  }
  DosFreeSpace big = dos_clamp_free_space(~0ull, ~0ull);
  // 65535 clusters of 64 sectors of 512 bytes: 32768 bytes short of 2 GB, so the product still
  // fits a signed 32-bit number.
  EXPECT_EQ(uint32_t{big.avail_clusters} * big.sectors_per_cluster * big.bytes_per_sector, 2147450880u);
}

TEST(DosFreeSpace, ComesFromTheHost) {
  DosReset reset;
  TempDir t;
  dos_map_drive('T', t.path);
  DosFreeSpace s{};
  // Drives count from A as 1 here, so T is 20 and the 17 below is Q.
  ASSERT_EQ(dos_get_free_space('T' - 'A' + 1, s), 0);
  EXPECT_EQ(s.bytes_per_sector, 512);
  EXPECT_GT(s.total_clusters, 0);
  EXPECT_LE(s.avail_clusters, s.total_clusters);
  EXPECT_EQ(dos_get_free_space(17, s), -1);  // Q: is not mapped
}

}  // namespace
}  // namespace kiv
