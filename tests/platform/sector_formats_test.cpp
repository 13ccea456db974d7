// Diskettes held in the imaging programs' formats read as the raw image of
// the same sectors does; damaged containers give the critical errors of a
// damaged diskette.
#include <gtest/gtest.h>

#include "platform/critical.h"
#include "platform/dos.h"
#include "tests/platform/image_fixture.h"
#include "tests/platform/image_writers.h"
#include "tests/platform/media_tree.h"

namespace kiv {
namespace {

using test::must;
using test::sq;

// Builds real FAT12 diskettes with the mkfs.fat and mtools commands and reads them through the DOS
// services. The tests turn the raw image into a container and compare both, or damage the
// container and look at crit_codes for the critical errors raised.
struct SectorFormats : test::CriticalErrorsTest {

  // A label, files of both kinds of sector (one repeated byte, mixed), a
  // sub-directory.
  std::string raw_image(const std::string& name, const std::string& mkfs, int kilobytes) {
    std::string img = tmp.at(name);
    must("mkfs.fat -C " + mkfs + " -n SECTORS " + sq(img) + " " + std::to_string(kilobytes));
    std::string mixed;
    // 13 is odd, so 256 steps in a row give every byte value once, and i / 256 shifts the next run
    // by one: i = 0 gives 0, i = 256 gives 1. No full sector is a single repeated byte, unlike
    // those of zeros.dat.
    for (int i = 0; i < 9000; ++i) mixed += static_cast<char>(i * 13 + i / 256);
    tmp.file("mixed.bin", mixed);
    tmp.file("zeros.dat", std::string(3000, '\0'));
    tmp.mtime("mixed.bin", 670744568);
    // -m carries the host file's time into the directory entry.
    must("mcopy -m -i " + sq(img) + " " + sq(tmp.at("mixed.bin")) + " " + sq(tmp.at("zeros.dat")) + " ::/");
    must("mmd -i " + sq(img) + " ::/SUB");
    must("mcopy -m -i " + sq(img) + " " + sq(tmp.at("mixed.bin")) + " ::/SUB/INNER.BIN");
    return img;
  }

  std::vector<std::string> walk_of(const std::string& host) {
    // Maps the image on A: in place of the one before, so two walks can be compared but not
    // interleaved.
    dos_map_image('A', host);
    return test::walk('A');
  }
};

TEST_F(SectorFormats, EachFormatReadsAsTheRawImage) {
  using Writer = std::vector<uint8_t> (*)(const std::vector<uint8_t>&);
  struct Case {
    const char* name;
    const char* mkfs;
    int kilobytes;
    // A plain function pointer. imd_from_raw takes further optional arguments and needs a lambda
    // around it; the other two writers fit as they are.
    Writer write;
  } cases[] = {
      {.name = "d360.imd", .mkfs = "-F 12", .kilobytes = 360, .write = [](const auto& r) { return test::imd_from_raw(r); }},
      {.name = "dmf.imd", .mkfs = "-F 12 -g 2/21 -s 4 -r 16 -f 2 -M 0xF0", .kilobytes = 1680,
       .write = [](const auto& r) { return test::imd_from_raw(r); }},
      {.name = "d720.td0", .mkfs = "-F 12", .kilobytes = 720, .write = test::td0_from_raw},
      {.name = "d1440.td0", .mkfs = "-F 12", .kilobytes = 1440, .write = test::td0_from_raw},
      {.name = "d1440.cqm", .mkfs = "-F 12", .kilobytes = 1440, .write = test::cqm_from_raw},
      {.name = "d360.cqm", .mkfs = "-F 12", .kilobytes = 360, .write = test::cqm_from_raw},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string raw = raw_image(std::string(c.name) + ".img", c.mkfs, c.kilobytes);
    std::string container = tmp.at(c.name);
    test::write_bytes(container, c.write(test::bytes_of(raw)));
    // The raw image is walked first and sets the expectation. Its lines include a hash of each
    // file's bytes, so equal walks mean equal contents as well as equal directories.
    std::vector<std::string> expected = walk_of(raw);
    // Keeps two failed, nearly empty walks from passing as equal; a full one has the label, three
    // root entries, three entries in SUB and the free space.
    ASSERT_GT(expected.size(), 5u);
    EXPECT_EQ(walk_of(container), expected);
    std::string label;
    // Drives count from 1 here, so 1 is A:.
    EXPECT_EQ(dos_get_volume_label(1, label), 0);
    EXPECT_EQ(label, "SECTORS");
    EXPECT_TRUE(crit_codes.empty());
  }
}

// Offset of a file's first cluster in a raw FAT12 image, from its root entry.
uint32_t first_sector_of(const std::vector<uint8_t>& raw, const std::string& fcb11) {
  test::ImageLayout l = test::layout_of(raw);
  // Bytes 26 and 27 of a directory entry hold the first cluster. Its byte offset divided by the
  // sector size gives a sector number counted from 0.
  size_t e = test::root_entry(raw, fcb11);
  return l.cluster_offset(test::le16_at(raw, e + 26)) / l.bps;
}

// A table of damage over one image; the cases read best beside the one loop.
TEST_F(SectorFormats, DamagedImageDiskGivesTheDiskettesCriticalErrors) {
  const std::vector<uint8_t> raw = test::bytes_of(raw_image("base.img", "-F 12", 360));
  const test::DiskShape shape = test::shape_of(raw);
  const uint32_t mixed = first_sector_of(raw, "MIXED   BIN");
  const uint32_t root = test::layout_of(raw).root_offset() / 512;
  // Tells whether a cylinder, head and sector id name the linear sector lba. Ids start at 1: with
  // 9 sectors and 2 heads, lba 23 is cylinder 23 / 18 = 1, head 23 / 9 % 2 = 0, id 23 % 9 + 1 = 6.
  auto chs = [&](uint32_t lba, uint32_t c, uint32_t h, uint32_t id) {
    return c == lba / (shape.sectors * shape.heads) && h == lba / shape.sectors % shape.heads &&
           id == lba % shape.sectors + 1;
  };
  struct Case {
    const char* name;
    // Called when the case runs. The hooks given to imd_from_raw see each sector and may change
    // its record type or its cylinder address; adding 2 to the type marks deleted data, adding 4 a
    // read error.
    std::function<std::vector<uint8_t>()> make;
    // If this is not -1 the file is never read, so mixed_error has no effect.
    int mount_error;      // the critical error of reading the root, -1 none
    int mixed_error;      // of reading MIXED.BIN, -1 none
  } cases[] = {
      {.name = "header never ends",
       .make = [&] {
         auto b = test::imd_from_raw(raw);
         // 0x1A closes the text header of an IMD file; with blanks in its place the header does
         // not end where the tracks start.
         std::replace(b.begin(), b.begin() + 64, uint8_t{0x1A}, uint8_t{' '});
         return b;
       },
       .mount_error = kCritUnknownMedia, .mixed_error = -1},
      {.name = "first track has a bad mode",
       .make = [&] {
         auto b = test::imd_from_raw(raw);
         // The byte after the closing 0x1A is the first track's mode, and 9 is not a mode the
         // format knows.
         b[std::find(b.begin(), b.end(), uint8_t{0x1A}) - b.begin() + 1] = 9;
         return b;
       },
       .mount_error = kCritUnknownMedia, .mixed_error = -1},
      {.name = "file sector read with a CRC error",
       .make = [&] { return test::imd_from_raw(raw, [&](uint32_t c, uint32_t h, uint32_t id, uint8_t t) {
                       // The second sector of the file, so the error comes in the middle of a read
                       // that began well.
                       return chs(mixed + 1, c, h, id) ? uint8_t(t + 4) : t; }); },
       .mount_error = -1, .mixed_error = kCritDataError},
      {.name = "file sector unavailable",
       .make = [&] { return test::imd_from_raw(raw, [&](uint32_t c, uint32_t h, uint32_t id, uint8_t t) {
                       // Type 0 means the sector has no data in the image, which reads as not
                       // found rather than as bad data.
                       return chs(mixed, c, h, id) ? uint8_t(0) : t; }); },
       .mount_error = -1, .mixed_error = kCritSectorNotFound},
      {.name = "root sector unavailable",
       .make = [&] { return test::imd_from_raw(raw, [&](uint32_t c, uint32_t h, uint32_t id, uint8_t t) {
                       return chs(root, c, h, id) ? uint8_t(0) : t; }); },
       .mount_error = kCritSectorNotFound, .mixed_error = -1},
      {.name = "record type beyond the known ones ends the tracks",
       .make = [&] { return test::imd_from_raw(raw, [&](uint32_t c, uint32_t h, uint32_t id, uint8_t t) {
                       // The length of an unknown record cannot be told, so nothing after it can
                       // be read. The root lies before it and still works; the file does not.
                       return chs(mixed, c, h, id) ? uint8_t(9) : t; }); },
       .mount_error = -1, .mixed_error = kCritSectorNotFound},
      {.name = "cut off in the data",
       .make = [&] {
         auto b = test::imd_from_raw(raw);
         // The directory and the file lie in the first half, so a cut there must not disturb
         // reading them.
         b.resize(b.size() / 2);
         return b;
       },
       .mount_error = -1, .mixed_error = -1},
      {.name = "address maps that agree with the track",
       .make = [&] { return test::imd_from_raw(raw, {}, [](uint32_t c, uint32_t, uint32_t) { return uint8_t(c); }); },
       .mount_error = -1, .mixed_error = -1},
      {.name = "root sector addressed to another cylinder",
       .make = [&] { return test::imd_from_raw(raw, {}, [&](uint32_t c, uint32_t h, uint32_t id) {
                       // One sector claims a cylinder 5 higher than its track; a sector with the
                       // wrong address counts as not found, though its data is there.
                       return chs(root, c, h, id) ? uint8_t(c + 5) : uint8_t(c); }); },
       .mount_error = kCritSectorNotFound, .mixed_error = -1},
      {.name = "deleted-data marks read as data",
       .make = [&] { return test::imd_from_raw(raw, [](uint32_t, uint32_t, uint32_t, uint8_t t) { return uint8_t(t + 2); }); },
       .mount_error = -1, .mixed_error = -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list gathers errors over the whole test, so without this a case would see those of the
    // one before.
    crit_codes.clear();
    dos_reset();
    // The framework calls SetUp once per test, not once per case, so it is repeated by hand, and
    // after dos_reset so that the reset cannot undo it.
    SetUp();
    std::string img = tmp.at("damaged.imd");
    test::write_bytes(img, c.make());
    dos_map_image('A', img);
    DosFindRecord r{};
    // The first access to the drive, so errors of the container and of the root directory show up
    // here.
    int found = dos_find_first("A:\\*.*", kAttrAll, r);
    if (c.mount_error >= 0) {
      EXPECT_EQ(found, -1);
      ASSERT_FALSE(crit_codes.empty());
      // The first error counts; later ones may follow from it.
      EXPECT_EQ(crit_codes.front(), c.mount_error);
      continue;
    }
    ASSERT_EQ(found, 0) << dos_error_text();
    int error = 0;
    std::string bytes = test::file_bytes("A:\\MIXED.BIN", &error);
    if (c.mixed_error >= 0) {
      ASSERT_FALSE(crit_codes.empty());
      EXPECT_EQ(crit_codes.front(), c.mixed_error);
      // The failure must also reach the program as a DOS error, not just the critical error
      // handler.
      EXPECT_NE(error, 0);
    } else {
      // The streamed part is evaluated only when the check fails, so front() is not called on an
      // empty list.
      EXPECT_TRUE(crit_codes.empty()) << crit_codes.front();
      EXPECT_EQ(bytes.size(), 9000u);
    }
  }
}

}  // namespace
}  // namespace kiv
