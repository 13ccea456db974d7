// Image drives beyond the listing: damaged images, write protection, stored
// oddities, formats without a parameter block and stacks of images.
#include <gtest/gtest.h>

#include <functional>

#include "platform/critical.h"
#include "platform/dos.h"
#include "platform/hostini.h"
#include "tests/platform/image_fixture.h"

namespace kiv {
namespace {

using test::must;
using test::sq;

// Gives each test a fresh 1440 KB FAT12 image in A:, built with mkfs.fat and mtools, and records
// the critical errors raised while it is used. Tests damage the image by rewriting the file on the
// host. Members are set up in order of declaration, so tmp has to stand before img, which takes
// its path from it.
struct ImageFaults : ::testing::Test {
  test::DosReset reset;
  test::TempDir tmp;
  std::vector<int> crit_codes;
  // What the handler replies to a critical error; a test may replace it, for example to ask for a
  // retry.
  std::function<int(int)> answer = [](int) { return kCritIgnore; };
  std::string img = tmp.at("disk.img");
  std::string big;

  void SetUp() override {
    dos_set_critical_handler([this](int, int code, const void*) {
      crit_codes.push_back(code);
      // From the sixth error on the reply is "ignore", so a test that keeps answering "retry"
      // cannot hang.
      return crit_codes.size() > 5 ? kCritIgnore : answer(code);
    });
    // The file spans many clusters, and as 26 does not divide 512, neighbouring sectors differ:
    // one read out of order or twice would show.
    for (int i = 0; i < 20000; ++i) big += static_cast<char>('a' + i % 26);
    tmp.file("readme.txt", "hello\r\n");
    tmp.file("big.bin", big);
    must("mkfs.fat -C -F 12 -n FAULTS " + sq(img) + " 1440");
    must("mcopy -i " + sq(img) + " " + sq(tmp.at("readme.txt")) + " " + sq(tmp.at("big.bin")) + " ::/");
    must("mmd -i " + sq(img) + " ::/SUB");
    must("mcopy -i " + sq(img) + " " + sq(tmp.at("readme.txt")) + " ::/SUB/INNER.TXT");
    dos_map_image('A', img);
  }

  std::vector<uint8_t> bytes() const { return test::bytes_of(img); }
  // Takes the name as a directory entry stores it, eight and three characters filled with blanks
  // and without a dot. Bytes 26 and 27 of the entry hold the first cluster.
  uint32_t first_cluster(const std::vector<uint8_t>& b, const std::string& fcb11) const {
    return test::le16_at(b, test::root_entry(b, fcb11) + 26);
  }
};

// The whole file through a read handle; "" when opening or reading failed.
std::string read_all(const char* path) {
  // Reads in pieces of 1000 bytes, which do not line up with 512-byte sectors. A failure part of
  // the way discards what was read, so a damaged file never passes for a short one; an empty file
  // gives "" as well.
  int h = dos_open(path, kDosRead);
  if (h < 0) return "";
  std::string data;
  char buf[1000];
  int32_t n;
  while ((n = dos_read(h, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
  (void)dos_close(h);
  return n < 0 ? "" : data;
}

// Shifts each character by the distance between the cases, which holds for a to z alone; the
// caller passes single lower-case letters.
std::string test_upper(const char* s) {
  std::string out = s;
  for (auto& c : out) c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Returns 0 when there is at least one entry and -1 when there is none or the disk fails. The
// volume label is not in the mask, so it does not count as an entry.
int list(const char* pattern) {
  DosFindRecord r{};
  return dos_find_first(pattern, kAttrHidden | kAttrSystem | kAttrDirectory, r);
}

TEST_F(ImageFaults, DamageGivesTheDiskettesCriticalErrorAndFails) {
  using Bytes = std::vector<uint8_t>;
  // Overwrites the link from the first cluster of BIG.BIN to its second, so reading goes wrong
  // after one cluster. A 1440 KB disk has 2880 sectors, so 4000 lies past its last cluster; 0xFFF
  // ends the chain and 0xFF7 marks a bad cluster.
  auto chain_at = [&](Bytes& b, uint32_t value) { test::set_fat12(b, first_cluster(b, "BIG     BIN"), value); };
  auto sub_cluster = [&](const Bytes& b) { return first_cluster(b, "SUB        "); };
  // Each row breaks one structure and names the access that has to run into it. Damage that hides
  // the format is "unknown media", a place that is not on the disk is "sector not found", and
  // links that contradict themselves are a "data error". Cutting the image to 700 bytes, for
  // example, keeps the boot sector but just 188 bytes of the FAT.
  struct Row {
    const char* damage;
    std::function<void(Bytes&)> damage_it;
    const char* op;  // "root", "sub" or "read"
    int crit;
  } rows[] = {
      {"no FAT image at all", [](Bytes& b) { b.assign(4096, 'x'); }, "root", kCritUnknownMedia},
      {"empty file", [](Bytes& b) { b.clear(); }, "root", kCritUnknownMedia},
      {"cut inside the boot sector", [](Bytes& b) { b.resize(300); }, "root", kCritUnknownMedia},
      {"parameter block wiped, size of no old format",
       [](Bytes& b) { std::fill(b.begin() + 11, b.begin() + 36, uint8_t{0}); }, "root", kCritUnknownMedia},
      {"more than 65524 clusters", [](Bytes& b) { b[19] = 0; b[20] = 0; b[32] = 0; b[34] = 0x10; }, "root",
       kCritUnknownMedia},
      {"cut after the root directory",
       [](Bytes& b) { b.resize(test::layout_of(b).data_offset() + 512); }, "read", kCritSectorNotFound},
      {"cut inside the FAT", [](Bytes& b) { b.resize(700); }, "root", kCritSectorNotFound},
      {"chain loops", [&](Bytes& b) {
         uint32_t c = first_cluster(b, "BIG     BIN");
         // Makes the chain run c, c + 1, c and so on. This counts on the fresh image giving the
         // file consecutive clusters.
         test::set_fat12(b, c + 1, c);
       }, "read", kCritDataError},
      {"chain leaves the disk", [&](Bytes& b) { chain_at(b, 4000); }, "read", kCritSectorNotFound},
      {"chain shorter than the file", [&](Bytes& b) { chain_at(b, 0xFFF); }, "read", kCritSectorNotFound},
      {"chain through a bad cluster", [&](Bytes& b) { chain_at(b, 0xFF7); }, "read", kCritDataError},
      {"file starts at cluster 0", [&](Bytes& b) { b[test::root_entry(b, "BIG     BIN") + 26] = 0; b[test::root_entry(b, "BIG     BIN") + 27] = 0; },
       "read", kCritSectorNotFound},
      {"directory that never ends",
       [&](Bytes& b) {
         uint32_t c = sub_cluster(b);
         // Fills the cluster with entries that look used, so the zero byte that ends a directory
         // never comes; the next line then links the cluster to itself.
         std::fill(b.begin() + test::layout_of(b).cluster_offset(c), b.begin() + test::layout_of(b).cluster_offset(c) + 512, uint8_t{'A'});
         test::set_fat12(b, c, c);
       },
       "sub", kCritDataError},
      {"directory chain leaves the disk", [&](Bytes& b) { test::set_fat12(b, sub_cluster(b), 0xF00); }, "sub",
       kCritSectorNotFound},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.damage);
    // The last row left a damaged image, and mkfs.fat -C does not write over an existing file, so
    // the old one is removed first.
    must("rm -f " + sq(img) + " && mkfs.fat -C -F 12 -n FAULTS " + sq(img) + " 1440");
    must("mcopy -i " + sq(img) + " " + sq(tmp.at("readme.txt")) + " " + sq(tmp.at("big.bin")) + " ::/");
    must("mmd -i " + sq(img) + " ::/SUB");
    Bytes b = bytes();
    row.damage_it(b);
    // The drive is not mapped again, so the layer has to notice by itself that the file under it
    // has changed.
    test::write_bytes(img, b);
    crit_codes.clear();
    std::string op = row.op;
    if (op == "read")
      EXPECT_EQ(read_all("A:\\BIG.BIN"), "");
    else
      EXPECT_EQ(list(op == "root" ? "A:\\*.*" : "A:\\SUB\\*.*"), -1);
    // Exactly one error is expected: after "ignore" the operation gives up and does not run into
    // the same damage again.
    EXPECT_EQ(crit_codes, std::vector<int>{row.crit});
    // DOS error codes for critical errors follow the order of the critical codes, starting at
    // write protect.
    EXPECT_EQ(dos_last_error(), kDosErrWriteProtect + row.crit);
  }
}

TEST_F(ImageFaults, RetryAfterTheRightDisketteGoesInSucceeds) {
  std::vector<uint8_t> good = bytes();
  test::write_bytes(img, std::vector<uint8_t>(2048, 0));
  // The handler plays the user who changes the diskette: it puts the good image back while
  // dos_open is still waiting for the reply, and the same call then has to succeed.
  answer = [&](int) {
    test::write_bytes(img, good);
    return kCritRetry;
  };
  EXPECT_EQ(read_all("A:\\BIG.BIN"), big);
  EXPECT_EQ(crit_codes, std::vector<int>{kCritUnknownMedia});
}

TEST_F(ImageFaults, TheSecondFatCopyStandsInForADamagedFirst) {
  std::vector<uint8_t> b = bytes();
  test::ImageLayout l = test::layout_of(b);
  // Only the first copy: wrong media byte and a broken chain.
  b[l.fat_offset(0)] = 0x00;
  uint32_t c = first_cluster(b, "BIG     BIN");
  // FAT12 entries take a byte and a half, so entry c starts at byte c + c / 2: for c = 3 that is
  // 4. Both bytes set to 0x77 make the link 0x777, or 1911, which is a cluster on this disk, so
  // following it would give wrong data and no error.
  b[l.fat_offset(0) + c + c / 2] = 0x77;
  b[l.fat_offset(0) + c + c / 2 + 1] = 0x77;
  test::write_bytes(img, b);
  EXPECT_EQ(read_all("A:\\BIG.BIN"), big);
  // Falling back to the second copy happens silently, without asking the user.
  EXPECT_TRUE(crit_codes.empty());
}

TEST_F(ImageFaults, EveryWriteIsAWriteProtectError) {
  // Opened for reading ahead of the table, because several rows try to write through a handle that
  // is already open.
  int reader = dos_open("A:\\README.TXT", kDosRead);
  ASSERT_GE(reader, 0);
  char byte = 'x';
  struct Row {
    const char* what;
    std::function<int()> write;
  } rows[] = {
      {"create", [] { return dos_create("A:\\NEW.TXT"); }},
      {"create new", [] { return dos_create_new("A:\\NEW.TXT"); }},
      {"open for writing", [] { return dos_open("A:\\README.TXT", kDosWrite); }},
      {"open for both", [] { return dos_open("A:\\README.TXT", kDosReadWrite); }},
      {"delete", [] { return dos_delete("A:\\README.TXT"); }},
      {"rename", [] { return dos_rename("A:\\README.TXT", "A:\\OTHER.TXT"); }},
      {"replace", [] { return dos_replace("A:\\README.TXT", "A:\\SUB\\INNER.TXT"); }},
      {"set the length", [&] { return dos_set_length(reader, 0); }},
      {"make a directory", [] { return dos_mkdir("A:\\NEWDIR"); }},
      {"remove a directory", [] { return dos_rmdir("A:\\SUB"); }},
      {"write", [&] { return static_cast<int>(dos_write(reader, &byte, 1)); }},
      {"write at", [&] { return static_cast<int>(dos_write_at(reader, &byte, 1, 0)); }},
      {"set the file time", [&] { return dos_set_file_time(reader, 0, 0); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    crit_codes.clear();
    EXPECT_EQ(row.write(), -1);
    EXPECT_EQ(crit_codes, std::vector<int>{kCritWriteProtect});
    EXPECT_EQ(dos_last_error(), kDosErrWriteProtect);
  }
  // Deleting, cutting to length 0 and overwriting were tried above, and the contents must still be
  // whole.
  EXPECT_EQ(read_all("A:\\README.TXT"), "hello\r\n");
  EXPECT_FALSE(dos_exists("A:\\NEW.TXT"));
  EXPECT_EQ(dos_lock(reader, false), 0);
  EXPECT_EQ(dos_close(reader), 0);
}

TEST_F(ImageFaults, HandlesSeekAndReadLikeHostFiles) {
  int h = dos_open("A:\\SUB\\INNER.TXT", kDosRead);
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos_file_length(h), 7);
  // The file holds "hello" and two line-end bytes, 7 in all, so two back from the end is 5.
  EXPECT_EQ(dos_seek(h, -2, kSeekEnd), 5);
  char buf[8] = {};
  EXPECT_EQ(dos_read(h, buf, sizeof buf), 2);
  EXPECT_EQ(std::string(buf, 2), "\r\n");
  // At the end of the file a read returns 0, which is not an error; -1 is kept for failures such
  // as the closed handle below.
  EXPECT_EQ(dos_read(h, buf, sizeof buf), 0);
  // Reads 3 bytes from offset 1, whatever the position left by the read before it.
  EXPECT_EQ(dos_read_at(h, buf, 3, 1), 3);
  EXPECT_EQ(std::string(buf, 3), "ell");
  EXPECT_EQ(dos_seek(h, -1, kSeekSet), -1);
  EXPECT_EQ(dos_close(h), 0);
  EXPECT_EQ(dos_read(h, buf, 1), -1);
  EXPECT_EQ(dos_last_error(), kDosErrBadHandle);
  // Directories, missing names and the current directory.
  EXPECT_EQ(dos_open("A:\\SUB", kDosRead), -1);
  EXPECT_EQ(dos_last_error(), kDosErrAccessDenied);
  EXPECT_EQ(dos_open("A:\\NONE.TXT", kDosRead), -1);
  EXPECT_EQ(dos_last_error(), kDosErrFileNotFound);
  EXPECT_EQ(dos_open("A:\\NODIR\\X.TXT", kDosRead), -1);
  EXPECT_EQ(dos_last_error(), kDosErrPathNotFound);
  EXPECT_EQ(dos_chdir("A:\\README.TXT"), -1);
  ASSERT_EQ(dos_chdir("A:\\SUB"), 0);
  ASSERT_EQ(dos_set_drive(0), 0);
  EXPECT_EQ(read_all("INNER.TXT"), "hello\r\n");
  // A file inside an image has no path of its own on the host, so callers cannot open it there.
  EXPECT_TRUE(dos_host_path("A:\\SUB\\INNER.TXT").empty());
  // Wrong names and closed handles are ordinary errors; the critical handler is for trouble with
  // the disk itself.
  EXPECT_TRUE(crit_codes.empty());
}

TEST_F(ImageFaults, StoredOdditiesReadAsDosReadsThem) {
  must("mattrib -i " + sq(img) + " +r +h +s -a ::/README.TXT");
  std::vector<uint8_t> b = bytes();
  size_t label = test::root_entry(b, "FAULTS     ");
  ASSERT_NE(label, 0u);
  // A first byte of E5 marks a deleted entry, so DOS stores 05 in its place for a real name.
  b[test::root_entry(b, "BIG     BIN")] = 0x05;  // a name that begins with byte E5
  test::write_bytes(img, b);
  uint8_t attr = 0;
  ASSERT_EQ(dos_get_attributes("A:\\README.TXT", attr), 0);
  EXPECT_EQ(attr, kAttrReadOnly | kAttrHidden | kAttrSystem);
  DosFindRecord r{};
  // README.TXT is now hidden and system, SUB is a directory and the label needs its own bit, which
  // leaves one match.
  ASSERT_EQ(dos_find_first("A:\\*.*", 0, r), 0);  // hidden and system left out
  EXPECT_EQ(std::string(r.name), "\xE5" "IG.BIN");
  uint32_t size = r.size;  // packed members are copied, never bound
  EXPECT_EQ(size, big.size());
  EXPECT_EQ(dos_find_next(r), -1);
  ASSERT_EQ(dos_find_first("A:\\*.*", kAttrVolume, r), 0);
  EXPECT_EQ(std::string(r.name), "FAULTS");
  EXPECT_EQ(r.attrib, kAttrVolume);
  uint16_t date = r.date, time = r.time;
  // The words at 24 and 22 of the label's entry are already in DOS form and must come through
  // unchanged.
  EXPECT_EQ(date, test::le16_at(b, label + 24));
  EXPECT_EQ(time, test::le16_at(b, label + 22));
  EXPECT_EQ(dos_find_next(r), -1);
}

TEST_F(ImageFaults, FirstDosFormatsAreKnownBySizeAndMediaByte) {
  struct Row {
    // Root entries, sectors per cluster and FAT copies are laid out here as the layer assumes them
    // for that size, since nothing in the image will state them once the boot sector is
    // overwritten.
    const char* mkfs;
    int kilobytes;
    uint8_t media_in_fat;
    bool readable;
  } rows[] = {
      {"-M 0xFE -r 64 -s 1 -f 2 -a", 160, 0xFE, true},
      {"-M 0xFC -r 64 -s 1 -f 2 -a", 180, 0xFC, true},
      {"-M 0xFF -r 112 -s 2 -f 2 -a", 320, 0xFF, true},
      {"-M 0xFD -r 112 -s 2 -f 2 -a", 360, 0xFD, true},
      {"-M 0xFE -r 64 -s 1 -f 2 -a", 160, 0xF9, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.mkfs) + " " + std::to_string(row.kilobytes));
    must("rm -f " + sq(img) + " && mkfs.fat -C -F 12 " + row.mkfs + " " + sq(img) + " " +
         std::to_string(row.kilobytes));
    // The copy is made while the parameter block still exists, as mtools reads the layout from it.
    must("mcopy -i " + sq(img) + " " + sq(tmp.at("big.bin")) + " ::/");
    std::vector<uint8_t> b = bytes();
    std::fill(b.begin(), b.begin() + 512, uint8_t{0xF6});  // as the first formatters left it
    // The FAT follows the one boot sector, and its first byte repeats the media type. The last row
    // has the size of a 160 KB disk with a byte that does not belong to it, so the format is
    // refused.
    b[512] = row.media_in_fat;
    test::write_bytes(img, b);
    crit_codes.clear();
    if (row.readable) {
      EXPECT_EQ(read_all("A:\\BIG.BIN"), big);
      DosFreeSpace space{};
      ASSERT_EQ(dos_get_free_space(1, space), 0);
      EXPECT_EQ(space.bytes_per_sector, 512);
      EXPECT_TRUE(crit_codes.empty());
    } else {
      EXPECT_EQ(list("A:\\*.*"), -1);
      EXPECT_EQ(crit_codes, std::vector<int>{kCritUnknownMedia});
    }
  }
}

TEST_F(ImageFaults, AStackIsChangedImageByImageAndThenTheDriveIsEmpty) {
  tmp.dir("stack");
  // Created out of order, so that the sequence a, b, c below comes from sorting by name.
  for (const char* name : {"c", "a", "b"}) {
    std::string one = tmp.at(std::string("stack/") + name + ".img");
    must("mkfs.fat -C -F 12 -n DISK" + test_upper(name) + " " + sq(one) + " 720");
  }
  tmp.file("stack/notes.txt", "not an image");
  // The paths are relative and resolve from the directory of the ini file. notes.txt does not
  // match the pattern and stays out of the stack.
  tmp.file("kivhost.ini", "A: stack/*.img\nB: disk.img\nC: stack\n");
  EXPECT_TRUE(dos_load_host_ini(tmp.at("kivhost.ini"), false).empty());
  ASSERT_TRUE(dos_drive_is_image(0));
  ASSERT_TRUE(dos_drive_is_image(1));
  EXPECT_FALSE(dos_drive_is_image(2));  // a directory stays one
  std::string label;
  auto label_now = [&] {
    // The label is reset so that an old one cannot pass for a new answer; "-" stands for a failed
    // call. This call counts A: as 1, while the medium functions count it as 0.
    label = "?";
    return dos_get_volume_label(1, label) == 0 ? label : "-";
  };
  EXPECT_EQ(dos_medium_name(0), "a.img");
  EXPECT_EQ(label_now(), "DISKA");
  // Each step gives the name announced before the change, then the name and label after it. The
  // first change brings a.img once more, although the drive shows it from the start.
  const char* expected[][3] = {{"a.img", "a.img", "DISKA"}, {"b.img", "b.img", "DISKB"}, {"c.img", "c.img", "DISKC"}};
  for (const auto& step : expected) {
    EXPECT_EQ(dos_coming_medium_name(0), step[0]);
    EXPECT_TRUE(dos_next_medium(0));
    EXPECT_EQ(dos_medium_name(0), step[1]);
    EXPECT_EQ(label_now(), step[2]);
  }
  EXPECT_EQ(dos_coming_medium_name(0), "");
  // The fourth change finds the stack used up and leaves the drive empty, which later accesses
  // report as "not ready".
  EXPECT_FALSE(dos_next_medium(0));
  EXPECT_EQ(dos_medium_name(0), "");
  crit_codes.clear();
  EXPECT_EQ(label_now(), "-");
  EXPECT_EQ(crit_codes, std::vector<int>{kCritNotReady});
  EXPECT_EQ(dos_last_error(), kDosErrNotReady);
  EXPECT_FALSE(dos_next_medium(0));
  // A single image stays in the drive.
  EXPECT_TRUE(dos_next_medium(1));
  EXPECT_TRUE(dos_next_medium(1));
  EXPECT_EQ(dos_medium_name(1), "disk.img");
  // A directory has no medium to change.
  EXPECT_FALSE(dos_next_medium(2));
}

}  // namespace
}  // namespace kiv
