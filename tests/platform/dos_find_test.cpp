/*
 * Runs searches on a drive mapped to a temporary directory and checks which entries come back,
 * with what attributes, sizes and packed times. The fixture fills F: with hidden, read-only, old
 * and numerous files. Tests run a search to its end through find_all, which sorts the records by
 * name, or step it by hand where order, errors or a search's own state matter. The DosTimes tests
 * do without the fixture and check how times are packed, limited and kept.
 */
#include <dirent.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "fixture.h"
#include "platform/dos.h"

namespace kiv {
namespace {

using test::DosReset;
using test::TempDir;

// Takes wall-clock fields in the local zone, so the packed values expected below do not depend on
// where the test runs.
time_t local_time(int y, int mo, int d, int h, int mi, int s) {
  struct tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

// Every entry of a search, by name.
std::map<std::string, DosFindRecord> find_all(const char* pattern, int mask) {
  std::map<std::string, DosFindRecord> out;
  DosFindRecord r;
  // Any nonzero return ends the loop, so a failed search and one without matches both give an
  // empty map.
  for (int rc = dos_find_first(pattern, mask, r); rc == 0; rc = dos_find_next(r)) out[r.name] = r;
  return out;
}

std::string names(const std::map<std::string, DosFindRecord>& found) {
  std::string s;
  for (const auto& [name, r] : found) s += name + " ";
  return s;
}

struct FindFixture : ::testing::Test {
  DosReset reset;
  TempDir t;
  void SetUp() override {
    t.file(".hidden", "h");
    t.file("readonly.txt", "ro");
    chmod(t.at("readonly.txt").c_str(), 0444);
    t.dir("SUB");
    t.file("SUB/inner.c", "int x;");
    t.dir("many");
    for (int i = 0; i < 300; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "many/f%03d.dat", i);
      t.file(name);
    }
    t.file("old.txt");
    // Earlier than 1980, where DOS dates begin, to show the lower limit at work.
    t.mtime("old.txt", local_time(1975, 6, 1, 10, 0, 0));
    t.file("noon.txt", "12345");
    t.mtime("noon.txt", local_time(2024, 3, 5, 12, 30, 10));
    dos_map_drive('F', t.path);
  }
};

TEST_F(FindFixture, MaskAdmitsHiddenAndDirectoriesOnlyWhenAsked) {
  // Read-only files need no bit in the mask, unlike hidden ones and directories.
  EXPECT_EQ(names(find_all("F:\\*.*", 0)), "NOON.TXT OLD.TXT READONLY.TXT ");
  EXPECT_EQ(names(find_all("F:\\*.*", kAttrHidden | kAttrDirectory)), "HIDDEN~1 MANY NOON.TXT OLD.TXT READONLY.TXT SUB ");
  EXPECT_EQ(names(find_all("F:\\SUB\\*.*", kAttrDirectory)), ". .. INNER.C ");
  EXPECT_EQ(names(find_all("F:\\SUB\\*.*", 0)), "INNER.C ");
  EXPECT_EQ(names(find_all("F:\\*", kAttrAll)), "HIDDEN~1 MANY SUB ");  // "*" alone: no extension
}

TEST_F(FindFixture, EntriesAreLookedAtWhenTheSearchReachesThem) {
  // Only a hidden name matches: a mask without the hidden bit finds nothing.
  DosFindRecord r;
  EXPECT_EQ(dos_find_first("F:\\HIDDEN~1", 0, r), -1);
  EXPECT_EQ(dos_last_error(), kDosErrNoMoreFiles);
  EXPECT_EQ(dos_find_first("F:\\HIDDEN~1", kAttrHidden, r), 0);
  // A file removed after the search began is passed over, not handed out.
  ASSERT_EQ(dos_find_first("F:\\MANY\\F00?.DAT", 0, r), 0);
  const std::string first = r.name;
  // The pattern covers F000 to F009, and the search has handed out just the first when the last is
  // deleted: ten names less those two leaves 8 for the loop below.
  ASSERT_EQ(unlink(t.at("many/f009.dat").c_str()), 0);
  int more = 0;
  while (dos_find_next(r) == 0) {
    EXPECT_STRNE(r.name, "F009.DAT");
    ++more;
  }
  EXPECT_EQ(first, "F000.DAT");
  EXPECT_EQ(more, 8);
}

TEST_F(FindFixture, EntriesCarryAttributesPackedTimesAndSizes) {
  auto found = find_all("F:\\*.*", kAttrAll);
  EXPECT_EQ(found["READONLY.TXT"].attrib, kAttrReadOnly | kAttrArchive);
  EXPECT_EQ(found["HIDDEN~1"].attrib, kAttrHidden | kAttrArchive);
  EXPECT_EQ(found["SUB"].attrib, kAttrDirectory);
  // The unary plus makes a temporary copy, since the assertion macros take references and a packed
  // member cannot be bound to one.
  EXPECT_EQ(+found["SUB"].size, 0u);
  const auto& noon = found["NOON.TXT"];
  EXPECT_EQ(+noon.size, 5u);
  // Years count from 1980, so 2024 gives 44, above four bits of month and five of day. In the
  // time, seconds are stored halved: 10 becomes 5.
  EXPECT_EQ(+noon.date, (44 << 9) | (3 << 5) | 5);
  EXPECT_EQ(+noon.time, (12 << 11) | (30 << 5) | 5);
  EXPECT_GE(+noon.time, 0x6000);  // shown as a "pm" time
  // The year 1975 cannot be stored, so the file shows the first moment of 1980, midnight included.
  EXPECT_EQ(+found["OLD.TXT"].date, (0 << 9) | (1 << 5) | 1);
  EXPECT_EQ(+found["OLD.TXT"].time, 0);
  uint8_t attr = 0;
  ASSERT_EQ(dos_get_attributes("F:\\readonly.txt", attr), 0);
  EXPECT_EQ(attr, kAttrReadOnly | kAttrArchive);
}

TEST_F(FindFixture, WildcardsOverThreeHundredFiles) {
  EXPECT_EQ(find_all("F:\\MANY\\*.*", 0).size(), 300u);
  EXPECT_EQ(find_all("F:\\many\\f1??.dat", 0).size(), 100u);
  EXPECT_EQ(find_all("F:\\MANY\\F00?.*", 0).size(), 10u);
  EXPECT_EQ(find_all("F:\\MANY\\*.TXT", 0).size(), 0u);
}

TEST_F(FindFixture, VolumeLabelIsARootEntryWhenTheMaskAdmitsIt) {
  dos_set_drive_label('F', "Work Disk 1");
  std::string label;
  ASSERT_EQ(dos_get_volume_label('F' - 'A' + 1, label), 0);
  EXPECT_EQ(label, "WORK DISK 1");
  auto only = find_all("F:\\*.*", kAttrVolume);
  ASSERT_EQ(only.size(), 1u);
  // The eleven characters are split like a file name, eight and three: "WORK DIS" and "K 1", with
  // a dot between.
  EXPECT_EQ(only.begin()->first, "WORK DIS.K 1");
  EXPECT_EQ(only.begin()->second.attrib, kAttrVolume);
  DosFindRecord first;
  ASSERT_EQ(dos_find_first("F:\\*.*", kAttrAll, first), 0);
  EXPECT_EQ(first.attrib, kAttrVolume);
  EXPECT_EQ(find_all("F:\\*.*", 0).count("WORK DIS.K 1"), 0u);
  EXPECT_EQ(find_all("F:\\SUB\\*.*", kAttrAll).count("WORK DIS.K 1"), 0u);
  dos_set_drive_label('F', "ABC     XYZ");  // blanks that end the name part are dropped
  EXPECT_EQ(names(find_all("F:\\*.*", kAttrVolume)), "ABC.XYZ ");
}

TEST_F(FindFixture, FailuresSayWhy) {
  DosFindRecord r;
  EXPECT_EQ(dos_find_first("F:\\*.XYZ", kAttrAll, r), -1);
  EXPECT_EQ(dos_last_error(), kDosErrNoMoreFiles);
  // A missing directory is told apart from a pattern without matches, which gives "no more files".
  EXPECT_EQ(dos_find_first("F:\\NOSUCH\\*.*", kAttrAll, r), -1);
  EXPECT_EQ(dos_last_error(), kDosErrPathNotFound);
  ASSERT_EQ(dos_find_first("F:\\SUB\\INNER.C", 0, r), 0);
  EXPECT_EQ(dos_find_next(r), -1);
  EXPECT_EQ(dos_last_error(), kDosErrNoMoreFiles);
}

TEST_F(FindFixture, UnreadableDirectoryIsAnErrorNotAnEmptyOne) {
  chmod(t.at("SUB").c_str(), 0);
  // A privileged user can list the directory in spite of mode 0, so the failure cannot be
  // provoked. The mode is put back on both ways out.
  if (DIR* d = opendir(t.at("SUB").c_str())) {
    closedir(d);
    chmod(t.at("SUB").c_str(), 0755);
    GTEST_SKIP() << "this user reads every directory";
  }
  DosFindRecord r;
  EXPECT_EQ(dos_find_first("F:\\SUB\\*.*", kAttrAll, r), -1);  // not just "." and ".."
  EXPECT_EQ(dos_last_error(), kDosErrAccessDenied);
  EXPECT_NE(dos_error_text().find("cannot read"), std::string::npos) << dos_error_text();
  chmod(t.at("SUB").c_str(), 0755);
}

TEST_F(FindFixture, InterleavedSearchesKeepTheirOwnPlace) {
  DosFindRecord a, b;
  ASSERT_EQ(dos_find_first("F:\\MANY\\F0??.DAT", 0, a), 0);
  ASSERT_EQ(dos_find_first("F:\\SUB\\*.*", kAttrDirectory, b), 0);
  // dos_find_first has delivered one entry already, so the count starts at 1 and reaches 100 for
  // F000 to F099.
  int count_a = 1;
  while (dos_find_next(a) == 0) ++count_a;
  EXPECT_EQ(count_a, 100);
  // Getting ".." here, the entry after ".", shows that running a to its end did not move b.
  ASSERT_EQ(dos_find_next(b), 0);
  EXPECT_STREQ(b.name, "..");
}

TEST_F(FindFixture, SearchInUseOutlivesOthersStartedDuringIt) {
  DosFindRecord outer, probe;
  ASSERT_EQ(dos_find_first("F:\\MANY\\F00?.DAT", 0, outer), 0);
  int count = 1;
  do {
    // Name probes that end at their only entry, and abandoned listings as
    // long as there are other slots for them.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(dos_find_first("F:\\SUB\\INNER.C", 0, probe), 0);
    // Each of these stops after the first of three entries and stays unfinished. Ten rounds start
    // 150 of them while outer is still in progress.
    for (int i = 0; i < 15; ++i) ASSERT_EQ(dos_find_first("F:\\SUB\\*.*", kAttrDirectory, probe), 0);
  } while (dos_find_next(outer) == 0 && ++count);
  EXPECT_EQ(count, 10);
}

TEST_F(FindFixture, DosAttribExtendedAttributeAddsHiddenAndSystem) {
  t.file("sys.bin");
  // 0x26 is 0x20 + 0x04 + 0x02: archive, system and hidden. The length 4 leaves out the
  // terminating zero.
  if (setxattr(t.at("sys.bin").c_str(), "user.DOSATTRIB", "0x26", 4, 0) != 0)
    GTEST_SKIP() << "no user extended attributes on this file system";
  auto found = find_all("F:\\SYS.BIN", kAttrAll);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found["SYS.BIN"].attrib, kAttrHidden | kAttrSystem | kAttrArchive);
  EXPECT_EQ(find_all("F:\\SYS.BIN", 0).size(), 0u);
  // The text followed by a binary record, as Samba writes it.
  std::string samba = std::string("0x2", 4) + std::string(120, '\x01');
  t.file("hid.bin");
  ASSERT_EQ(setxattr(t.at("hid.bin").c_str(), "user.DOSATTRIB", samba.data(), samba.size(), 0), 0);
  EXPECT_EQ(find_all("F:\\HID.BIN", kAttrAll)["HID.BIN"].attrib, kAttrHidden | kAttrArchive);
}

TEST_F(FindFixture, SizesAboveFourGigabytesAreCapped) {
  t.file("huge.img");
  if (truncate(t.at("huge.img").c_str(), 5LL << 30) != 0) GTEST_SKIP() << "no sparse files here";
  // 5 GiB cut to 32 bits would read as 1 GiB; the cap gives the largest value instead.
  uint32_t size = find_all("F:\\HUGE.IMG", 0)["HUGE.IMG"].size;
  EXPECT_EQ(size, 0xFFFFFFFFu);
}

TEST(DosTimes, PackedDatesAndTimes) {
  // Times outside 1980 to 2107 move to the nearest end: 1979 gives January 1, 1980 at midnight,
  // and 2200 gives December 31, 2107 at 23:59:58, where 29 stands for 58 seconds.
  struct Case {
    time_t when;
    uint16_t date, time;
  } cases[] = {
      {local_time(2024, 3, 5, 12, 30, 10), (44 << 9) | (3 << 5) | 5, (12 << 11) | (30 << 5) | 5},
      {local_time(1980, 1, 1, 0, 0, 1), (0 << 9) | (1 << 5) | 1, 0},
      {local_time(1979, 12, 31, 23, 59, 59), (0 << 9) | (1 << 5) | 1, 0},
      {local_time(1999, 12, 31, 23, 59, 58), (19 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
      {local_time(2200, 1, 1, 0, 0, 0), (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
  };
  for (const auto& c : cases) {
    uint16_t date, time;
    dos_pack_host_time(c.when, date, time);
    EXPECT_EQ(date, c.date) << c.when;
    EXPECT_EQ(time, c.time) << c.when;
  }
  // The whole date moves to the limit, not the year alone, so June 15 becomes January 1 or
  // December 31.
  EXPECT_EQ(dos_pack_date(1979, 6, 15), (0 << 9) | (1 << 5) | 1);
  EXPECT_EQ(dos_pack_date(2150, 6, 15), (127 << 9) | (12 << 5) | 31);
}

TEST(DosTimes, FileTimeSurvivesSetAndGet) {
  DosReset reset;
  TempDir t;
  dos_map_drive('T', t.path);
  int h = dos_create("T:\\STAMP.DAT");
  ASSERT_GE(h, 0);
  // The second must be even to come back unchanged, as halving drops the last bit of an odd one.
  uint16_t date = dos_pack_date(1999, 12, 31), time = dos_pack_time(23, 59, 58);
  ASSERT_EQ(dos_set_file_time(h, date, time), 0);
  uint16_t got_date = 0, got_time = 0;
  ASSERT_EQ(dos_get_file_time(h, got_date, got_time), 0);
  EXPECT_EQ(got_date, date);
  EXPECT_EQ(got_time, time);
  dos_close(h);
}

}  // namespace
}  // namespace kiv
