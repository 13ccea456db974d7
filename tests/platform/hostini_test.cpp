/*
 * Checks how dos_load_host_ini turns a settings file into drive mappings, drive labels and a
 * printer device, and how it reports lines it cannot use. The tests reset the DOS layer, load
 * kivhost.ini from a scratch directory of their own and read the outcome back through the getters.
 * Problems come back as a list and also appear on stderr, so some tests capture both. The last
 * test runs a table of hostile files through the same steps, with a fresh reset and directory for
 * each case.
 */
#include "platform/hostini.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "fixture.h"
#include "platform/printer.h"

namespace kiv {
namespace {

using test::DosReset;
using test::TempDir;

TEST(HostIni, SettingsApplyAndBadLinesAreReportedWithTheirNumbers) {
  DosReset reset;
  TempDir t;
  t.file("kivhost.ini",
         "# drives of this machine\n"
         "\n"
         "A: floppy\n"
         "  e: /srv/archive  \n"
         "LABEL E: old disks\n"
         "PRN printer.out\n"
         "Z:\n"
         "LABEL E: far too long a label\n"
         "COLOR blue\n");
  ::testing::internal::CaptureStderr();
  auto problems = dos_load_host_ini(t.at("kivhost.ini"));
  std::string stderr_text = ::testing::internal::GetCapturedStderr();
  // A relative path is resolved against the directory of the settings file, while an absolute one
  // stays as written, less the surrounding spaces. Drives count from 0 here, so 4 is E.
  EXPECT_EQ(dos_drive_host(0), t.at("floppy"));
  EXPECT_EQ(dos_drive_host(4), "/srv/archive");
  EXPECT_EQ(dos_drive_host(2), "/");
  // Mapping E: raises the count from the default 3 to 5, though D: was given no line.
  EXPECT_EQ(dos_drive_count(), 5);
  EXPECT_EQ(printer_device(), t.at("printer.out"));
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_NE(problems[0].find("line 7"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("line 8"), std::string::npos) << problems[1];
  EXPECT_NE(problems[2].find("line 9"), std::string::npos) << problems[2];
  for (const auto& p : problems) EXPECT_NE(stderr_text.find(p), std::string::npos) << stderr_text;
}

TEST(HostIni, LabelShowsForADriveWithoutOneOfItsOwn) {
  DosReset reset;
  TempDir t;
  t.dir("disk");
  t.file("kivhost.ini", "D: disk\nLABEL d: backup 7\n");
  EXPECT_TRUE(dos_load_host_ini(t.at("kivhost.ini"), false).empty());
  std::string label;
  // Drive numbers start at 1 in this call, unlike in dos_drive_host, so 4 is D. The label comes
  // back in upper case.
  ASSERT_EQ(dos_get_volume_label(4, label), 0);
  EXPECT_EQ(label, "BACKUP 7");
}

TEST(HostIni, MissingFileChangesNothing) {
  DosReset reset;
  TempDir t;
  EXPECT_TRUE(dos_load_host_ini(t.at("kivhost.ini"), false).empty());
  EXPECT_EQ(dos_drive_count(), 3);
  EXPECT_EQ(dos_drive_host(0), "/media/floppy");
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

// The loop variable is unsigned because a signed char from 0x80 up would be negative and count as
// below 0x20. Such high bytes are not flagged here; the C1 case checks their escaped form by its
// expected text. A newline is flagged, so a message must be a single line.
bool has_raw_control(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

TEST(HostIni, HostileFilesAreRefusedOrReadWithinBounds) {
  std::string many_bad;
  for (int i = 0; i < 3000; ++i) many_bad += "bogus setting " + std::to_string(i) + "\n";
  const std::string huge(10 * 1024 * 1024, 'x');
  // The good line comes last where reading should carry on past bad lines, and first in the 10 MB
  // case, where its absence shows that the file was refused as a whole.
  struct Case {
    const char* name;
    std::function<void(const test::TempDir&)> make;
    std::vector<std::string> said;  // in this order, one message each
    bool drive_a_mapped;            // the good line "A: good" was applied
  } cases[] = {
      {"fifo", [](const test::TempDir& t) { ASSERT_EQ(mkfifo(t.at("kivhost.ini").c_str(), 0600), 0); },
       {"not a regular file"}, false},
      {"link to a device",
       [](const test::TempDir& t) { std::filesystem::create_symlink("/dev/urandom", t.at("kivhost.ini")); },
       {"not a regular file"}, false},
      {"10 MB", [&](const test::TempDir& t) { t.file("kivhost.ini", "A: good\n" + huge); },
       {"larger than 64 KiB"}, false},
      {"3,000 bad lines", [&](const test::TempDir& t) { t.file("kivhost.ini", many_bad + "A: good\n"); },
       {"line 1: unknown setting: bogus setting 0", "line 10: unknown setting", "2990 more bad lines"}, true},
      {"11 bad lines",
       [&](const test::TempDir& t) {
         // The cut falls before bogus setting 11, which keeps 0 to 10, or eleven bad lines: ten
         // are reported one by one and the last is only counted.
         t.file("kivhost.ini", many_bad.substr(0, many_bad.find("bogus setting 11")) + "A: good\n");
       },
       {"line 10: unknown setting", "kivhost.ini: 1 more bad line (ignored)"}, true},
      {"escape sequences",
       [](const test::TempDir& t) { t.file("kivhost.ini", "\x1b]0;owned\x07\x1b[2J\nA: good\n"); },
       {"line 1: unknown setting: \\x1b]0;owned\\x07\\x1b[2J"}, true},
      {"a C1 control and a stray byte",
       [](const test::TempDir& t) { t.file("kivhost.ini", "PRN\xc2\x9b" "2J \xff\nA: good\n"); },
       {"\\xc2\\x9b2J \\xff"}, true},
      {"a long line",
       [](const test::TempDir& t) { t.file("kivhost.ini", "LABEL A: " + std::string(2000, 'L') + "\nA: good\n"); },
       {"line 1: longer than 1,024 bytes"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosReset reset;
    test::TempDir t;
    t.dir("good");
    c.make(t);
    ::testing::internal::CaptureStderr();
    auto problems = dos_load_host_ini(t.at("kivhost.ini"));
    std::string stderr_text = ::testing::internal::GetCapturedStderr();
    // Ten single messages and one summary are the most a file may produce, even with 3,000 bad
    // lines.
    EXPECT_LE(problems.size(), 11u);
    size_t at = 0;
    for (const std::string& part : c.said) {
      // Each search starts where the previous part was found, which enforces the order. After a
      // miss, at is npos and the remaining parts fail too.
      at = stderr_text.find(part, at);
      EXPECT_NE(at, std::string::npos) << part << " in:\n" << stderr_text;
    }
    for (const auto& p : problems) EXPECT_FALSE(has_raw_control(p)) << p;
    EXPECT_EQ(dos_drive_host(0) == t.at("good"), c.drive_a_mapped) << dos_drive_host(0);
  }
}

}  // namespace
}  // namespace kiv
