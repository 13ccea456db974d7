// Archives and CD-ROM images in image drives: an archive of diskette images
// is a stack of them, an archive of plain files or a CD-ROM one medium that
// reads like a host directory of the same files.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/critical.h"
#include "platform/dos.h"
#include "platform/hostini.h"
#include "tests/platform/image_fixture.h"
#include "tests/platform/image_writers.h"
#include "tests/platform/media_tree.h"

namespace kiv {
namespace {

using test::must;
using test::sq;

struct ArchiveMedia : test::CriticalErrorsTest {

  std::string raw_image(const std::string& name, const std::string& label) {
    std::string img = tmp.at(name);
    must("mkfs.fat -C -F 12 -n " + label + " " + sq(img) + " 360");
    tmp.file(name + ".txt", "on " + label + "\r\n");
    must("mcopy -m -i " + sq(img) + " " + sq(tmp.at(name + ".txt")) + " ::/NOTE.TXT");
    return img;
  }

  // Files a collector's archive holds: long names, a hidden and a read-only
  // file, a sub-directory two deep, old and new dates.
  std::string plain_files() {
    tmp.dir("files/Sub Dir/deeper");
    tmp.file("files/readme.txt", "hello\r\n");
    tmp.file("files/A long file name.text", std::string(5000, 'l'));
    tmp.file("files/.hidden", "h");
    tmp.file("files/locked.doc", "ro");
    tmp.file("files/Sub Dir/inner.txt", "inner");
    tmp.file("files/Sub Dir/deeper/big.bin", std::string(70000, 'b') + "end");
    for (const char* f : {"readme.txt", "A long file name.text", ".hidden", "locked.doc", "Sub Dir/inner.txt",
                          "Sub Dir/deeper/big.bin", "Sub Dir/deeper", "Sub Dir"})
      tmp.mtime(std::string("files/") + f, 670744568);
    must("chmod 444 " + sq(tmp.at("files/locked.doc")));
    return tmp.at("files");
  }

  // The walk of a drive without its ".." entries, whose dates come from a
  // root that only the host directory has, nor its free space.
  std::vector<std::string> entries(char letter) {
    auto lines = test::walk(letter);
    std::erase_if(lines, [](const std::string& l) {
      return l.find("\\.. ") != std::string::npos || l.rfind("free ", 0) == 0;
    });
    return lines;
  }
};

TEST_F(ArchiveMedia, AnArchiveOfImagesIsAStackInNameOrder) {
  std::vector<std::string> walks;
  for (const char* name : {"disk1", "disk2", "disk3"}) {
    std::string label = std::string(name) + "LBL";
    std::transform(label.begin(), label.end(), label.begin(), ::toupper);
    std::string img = raw_image(std::string(name) + ".img", label);
    dos_map_image('B', img);
    walks.push_back(test::walk('B').back() + " " + std::to_string(test::walk('B').size()));
  }
  // The second diskette as ImageDisk; a plain file beside them is no diskette.
  test::write_bytes(tmp.at("disk2.imd"), test::imd_from_raw(test::bytes_of(tmp.at("disk2.img"))));
  tmp.file("readme.txt", "the set");
  struct Case {
    const char* archive;
    const char* make;
    std::vector<std::string> names;
  } cases[] = {
      {.archive = "set.zip", .make = "zip -q -X set.zip disk3.img readme.txt disk2.imd disk1.img",
       .names = {"disk1.img", "disk2.imd", "disk3.img"}},
      {.archive = "set.7z", .make = "7zz a -bd -bso0 set.7z disk3.img disk1.img readme.txt",
       .names = {"disk1.img", "disk3.img"}},
      {.archive = "set.tar", .make = "tar cf set.tar disk2.imd disk1.img", .names = {"disk1.img", "disk2.imd"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    must("cd " + sq(tmp.path) + " && " + c.make);
    tmp.file("kivhost.ini", std::string("A: ") + c.archive + "\n");
    ASSERT_TRUE(dos_load_host_ini(tmp.at("kivhost.ini"), false).empty());
    ASSERT_TRUE(dos_drive_is_image(0));
    for (const auto& name : c.names) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(dos_next_medium(0));
      EXPECT_EQ(dos_medium_name(0), name);
      std::string label, base = name.substr(0, 5);
      ASSERT_EQ(dos_get_volume_label(1, label), 0);
      std::string want = base + "LBL";
      std::transform(want.begin(), want.end(), want.begin(), ::toupper);
      EXPECT_EQ(label, want);
      EXPECT_EQ(test::file_bytes("A:\\NOTE.TXT"), "on " + want + "\r\n");
      auto w = test::walk('A');
      EXPECT_EQ(w.back() + " " + std::to_string(w.size()), walks[static_cast<size_t>(base[4] - '1')]);
    }
    EXPECT_FALSE(dos_next_medium(0));
    EXPECT_TRUE(crit_codes.empty());
  }
  // One member named on its own is a single diskette.
  tmp.file("kivhost.ini", "A: set.zip/disk2.imd\n");
  ASSERT_TRUE(dos_load_host_ini(tmp.at("kivhost.ini"), false).empty());
  ASSERT_TRUE(dos_drive_is_image(0));
  EXPECT_TRUE(dos_next_medium(0));
  EXPECT_TRUE(dos_next_medium(0));
  std::string label;
  ASSERT_EQ(dos_get_volume_label(1, label), 0);
  EXPECT_EQ(label, "DISK2LBL");
  // A member that has gone from its archive leaves the drive not ready.
  tmp.file("kivhost.ini", "A: set.zip/disk9.img\n");
  ASSERT_TRUE(dos_load_host_ini(tmp.at("kivhost.ini"), false).empty());
  EXPECT_NE(dos_get_volume_label(1, label), 0);
  ASSERT_FALSE(crit_codes.empty());
  EXPECT_EQ(crit_codes.front(), kCritNotReady);
}

TEST_F(ArchiveMedia, AnArchiveOfPlainFilesReadsLikeTheirDirectory) {
  const std::string files = plain_files();
  dos_map_drive('D', files);
  const auto expected = entries('D');
  ASSERT_GE(expected.size(), 9u);
  struct Case {
    const char* name;
    const char* make;
  } cases[] = {
      {.name = "files.zip", .make = "zip -q -r -X ../files.zip ."},
      {.name = "files.tar", .make = "tar cf ../files.tar ."},
      {.name = "files.tgz", .make = "tar czf ../files.tgz ."},
      {.name = "files.7z", .make = "7zz a -bd -bso0 ../files.7z ."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    must("cd " + sq(files) + " && " + c.make);
    dos_map_image('A', tmp.at(c.name));
    EXPECT_EQ(entries('A'), expected);
    std::string label = "?";
    EXPECT_EQ(dos_get_volume_label(1, label), 0);
    EXPECT_EQ(label, "");
    DosFreeSpace space{};
    ASSERT_EQ(dos_get_free_space(1, space), 0);
    EXPECT_EQ(space.avail_clusters, 0);
    EXPECT_TRUE(crit_codes.empty());
  }
}

TEST_F(ArchiveMedia, ACdRomHasItsLabelSizeAndTheFilesOfItsDirectory) {
  const std::string files = plain_files();
  dos_map_drive('D', files);
  const auto expected = entries('D');
  must("genisoimage -quiet -R -J -V 'Shareware 1993' -o " + sq(tmp.at("cd.iso")) + " " + sq(files));
  dos_map_image('A', tmp.at("cd.iso"));
  auto got = entries('A');
  ASSERT_FALSE(got.empty());
  // The label comes first, with the date the image was made.
  EXPECT_EQ(got.front().rfind("\\SHAREWAR.E 1 8 ", 0), 0u) << got.front();
  got.erase(got.begin());
  EXPECT_EQ(got, expected);
  std::string label;
  ASSERT_EQ(dos_get_volume_label(1, label), 0);
  EXPECT_EQ(label, "SHAREWARE 1");
  DosFreeSpace space{};
  ASSERT_EQ(dos_get_free_space(1, space), 0);
  EXPECT_EQ(space.avail_clusters, 0);
  const uint64_t total = uint64_t{space.total_clusters} * space.sectors_per_cluster * space.bytes_per_sector;
  const uint64_t size = test::bytes_of(tmp.at("cd.iso")).size();
  EXPECT_LE(total, size);
  EXPECT_GT(total, size - uint64_t{space.sectors_per_cluster} * space.bytes_per_sector);
  EXPECT_TRUE(crit_codes.empty());
}

TEST_F(ArchiveMedia, DamagedArchivesAndCdImagesGiveCriticalErrors) {
  const std::string files = plain_files();
  must("cd " + sq(files) + " && zip -q -r -X ../files.zip . && tar cf ../files.tar .");
  must("genisoimage -quiet -R -o " + sq(tmp.at("cd.iso")) + " " + sq(files));
  auto cut = [&](const std::string& from, const std::string& to, size_t keep) {
    auto b = test::bytes_of(tmp.at(from));
    b.resize(std::min(keep, b.size()));
    test::write_bytes(tmp.at(to), b);
  };
  cut("files.tar", "cut.tar", 3000);          // in the middle of the first files
  cut("files.zip", "cut.zip", 400);           // in the middle of its first files
  cut("cd.iso", "cut.iso", 0x8000 + 2048);    // the descriptor, and nothing it points to
  auto corrupt = test::bytes_of(tmp.at("files.tar"));
  for (size_t i = 600; i < corrupt.size(); i += 97) corrupt[i] ^= 0x5A;
  test::write_bytes(tmp.at("noise.tar"), corrupt);
  for (const char* name : {"cut.tar", "cut.zip", "cut.iso", "noise.tar"}) {
    SCOPED_TRACE(name);
    crit_codes.clear();
    dos_map_image('A', tmp.at(name));
    std::vector<std::string> lines = test::walk('A');
    // Whatever can be read is; the rest is a critical error, never an end.
    EXPECT_FALSE(crit_codes.empty()) << lines.size();
    for (int code : crit_codes)
      EXPECT_TRUE(code == kCritDataError || code == kCritUnknownMedia || code == kCritSectorNotFound) << code;
  }
}

}  // namespace
}  // namespace kiv
