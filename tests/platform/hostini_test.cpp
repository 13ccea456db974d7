#include "platform/hostini.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
  EXPECT_EQ(dos_drive_host(0), t.at("floppy"));
  EXPECT_EQ(dos_drive_host(4), "/srv/archive");
  EXPECT_EQ(dos_drive_host(2), "/");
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
