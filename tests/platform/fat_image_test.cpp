// Image drives read through the DOS services, held against mtools' own
// listing and copies of the same images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>

#include "platform/critical.h"
#include "platform/dos.h"
#include "platform/hostini.h"
#include "tests/platform/image_fixture.h"

namespace kiv {
namespace {

using test::must;
using test::run;
using test::sq;

// toupper is undefined for negative values other than EOF, and a plain char above 0x7F may be
// negative, hence the cast.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Both listings go through this formatter, so entries match when name, size, date and minute
// agree. Upper-casing removes differences of case, and a directory shows <DIR> instead of a size.
// For example, a.txt of 7 bytes from 3 April 1991, 9:05, gives A.TXT|7|1991-04-03|9:05.
std::string line_of(const std::string& name, bool dir, uint32_t size, int y, int mo, int d, int h, int mi) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s|%s|%04d-%02d-%02d|%d:%02d", upper(name).c_str(),
                dir ? "<DIR>" : std::to_string(size).c_str(), y, mo, d, h, mi);
  return buf;
}

// mdir -a of one directory, one line per entry, sorted.
std::vector<std::string> mdir_listing(const std::string& image, const std::string& dir) {
  // Name and extension sit in fixed columns of 8 and 3 characters, padded with spaces. Lines of
  // any other form, such as headers and totals, are skipped. The pattern has no end anchor, so a
  // long name after the time is ignored.
  static const std::regex entry(R"(^(.{8}) (.{3})\s+(<DIR>|\d+)\s+(\d{4})-(\d\d)-(\d\d)\s+(\d+):(\d\d))");
  std::string out = run("mdir -a -i " + sq(image) + " " + sq("::" + dir));
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < out.size()) {
    size_t nl = out.find('\n', at);
    std::string line = out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? out.size() : nl + 1;
    std::smatch m;
    if (!std::regex_search(line, m, entry)) continue;
    std::string base = m[1], ext = m[2];
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    bool is_dir = m[3] == "<DIR>";
    // The condition on the size keeps stoul away from <DIR>, on which it would throw.
    lines.push_back(line_of(ext.empty() ? base : base + "." + ext, is_dir, is_dir ? 0 : static_cast<uint32_t>(std::stoul(m[3])),
                            std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[7]), std::stoi(m[8])));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A DOS search leaves out hidden, system and directory entries unless their bits are asked for.
// make_image hides README.TXT and SUB/DEEPER, so both would be missing from our side without
// these.
constexpr int kEverything = kAttrHidden | kAttrSystem | kAttrDirectory;

// The record filled by the first search is handed to each following one, and its content is copied
// out before being overwritten. A search that fails at once gives an empty list, just like a
// directory without entries.
std::vector<DosFindRecord> our_entries(const std::string& dos_dir) {
  std::vector<DosFindRecord> out;
  DosFindRecord r{};
  for (int rc = dos_find_first((dos_dir + "\\*.*").c_str(), kEverything, r); rc == 0; rc = dos_find_next(r))
    out.push_back(r);
  return out;
}

std::vector<std::string> our_listing(const std::string& dos_dir) {
  std::vector<std::string> lines;
  for (const auto& r : our_entries(dos_dir)) {
    // A DOS date holds years since 1980 in the top 7 bits, then 4 bits of month and 5 of day:
    // 0x1683 splits into 11, 4 and 3, or 1991-04-03. The low 5 bits of the time, the seconds, are
    // dropped because mdir prints none.
    uint16_t date = r.date, time = r.time;
    bool dir = r.attrib & kAttrDirectory;
    lines.push_back(line_of(r.name, dir, r.size, (date >> 9) + 1980, date >> 5 & 15, date & 31, time >> 11,
                            time >> 5 & 63));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string our_bytes(const std::string& dos_path) {
  int h = dos_open(dos_path.c_str(), kDosRead);
  // The failure text stands in for the data, so the caller's comparison fails and shows the error
  // code.
  if (h < 0) return "<open failed " + std::to_string(dos_last_error()) + ">";
  std::string data;
  char buf[700];  // not a sector multiple: reads straddle clusters
  int32_t n;
  while ((n = dos_read(h, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
  // A negative count also ends the loop; only 0 means that the end of the file was reached.
  EXPECT_EQ(n, 0);
  EXPECT_EQ(dos_close(h), 0);
  return data;
}

// Compares every directory of the image and every file's bytes with mtools.
void expect_same_as_mtools(const std::string& image, const test::TempDir& tmp) {
  dos_map_image('A', image);
  // A work list that grows during the loop: each sub-directory found is appended and visited
  // later. The empty string is the root.
  std::vector<std::string> dirs{""};
  for (size_t i = 0; i < dirs.size(); ++i) {
    // This must be a copy, since push_back below may reallocate dirs and leave a reference
    // dangling.
    const std::string dir = dirs[i];
    SCOPED_TRACE("directory \\" + dir);
    std::string unix_dir = dir;
    std::replace(unix_dir.begin(), unix_dir.end(), '\\', '/');
    EXPECT_EQ(our_listing("A:\\" + dir), mdir_listing(image, "/" + unix_dir));
    for (const auto& r : our_entries("A:\\" + dir)) {
      std::string name = r.name;
      std::string path = dir.empty() ? name : dir + "\\" + name;
      // The dot entries take part in the listing comparison above, but following them would add
      // paths without end.
      if (name == "." || name == "..") continue;
      if (r.attrib & kAttrDirectory) {
        dirs.push_back(path);
        continue;
      }
      std::string out = tmp.at("copied");
      std::string unix_path = path;
      std::replace(unix_path.begin(), unix_path.end(), '\\', '/');
      // Every file is copied to the same host path, so the previous copy is removed first;
      // otherwise a failed mcopy could leave old bytes to compare with.
      must("rm -f " + sq(out) + " && mcopy -n -i " + sq(image) + " " + sq("::/" + unix_path) + " " + sq(out));
      EXPECT_EQ(our_bytes("A:\\" + path), test::slurp(out)) << path;
    }
  }
  std::string label;
  // Drives count from 1 here, so 1 is the A: mapped above.
  ASSERT_EQ(dos_get_volume_label(1, label), 0);
  std::string info = run("mdir -i " + sq(image) + " ::/");
  static const std::regex volume(R"(Volume in drive . is (.*\S)\s*\n)");
  std::smatch m;
  // When mdir's output names no volume, the expected label is empty.
  EXPECT_EQ(label, std::regex_search(info, m, volume) ? m[1].str() : std::string()) << info;
  DosFreeSpace space{};
  ASSERT_EQ(dos_get_free_space(1, space), 0);
  static const std::regex free_bytes(R"(([\d ]+) bytes free)");
  ASSERT_TRUE(std::regex_search(info, m, free_bytes)) << info;
  // mtools groups digits with spaces, so a count such as 1 213 952 has to be joined before stoull,
  // which would stop at the first gap.
  std::string digits = m[1];
  digits.erase(std::remove(digits.begin(), digits.end(), ' '), digits.end());
  EXPECT_EQ(uint64_t{space.avail_clusters} * space.sectors_per_cluster * space.bytes_per_sector,
            std::stoull(digits));
}

struct ImageDrive : ::testing::Test {
  test::DosReset reset;
  test::TempDir tmp;
  std::vector<int> crit_codes;
  int answer = kCritIgnore;

  void SetUp() override {
    dos_set_critical_handler([this](int, int code, const void*) {
      crit_codes.push_back(code);
      // The code is recorded before the test, so answer holds for the first five errors and the
      // sixth is ignored. An answer that repeats the operation therefore cannot loop forever.
      return crit_codes.size() > 5 ? kCritIgnore : answer;
    });
  }

  // Host files with old and new dates, a long name, a deleted file,
  // attributes, a label and a sub-directory two levels deep.
  std::string make_image(const std::string& name, const std::string& mkfs_args, int kilobytes, int extra_files) {
    std::string img = tmp.at(name);
    std::string src = tmp.at("src-" + name);
    must("mkdir -p " + sq(src) + " && mkfs.fat -C " + mkfs_args + " " + sq(img) + " " + std::to_string(kilobytes));
    tmp.file("src-" + name + "/readme.txt", "hello\r\n");
    tmp.mtime("src-" + name + "/readme.txt", 670744568);  // 1991
    std::string big;
    // The i / 256 term shifts the pattern by one every 256 bytes. The 512-byte sectors thus begin
    // with 0, 2, 4 and so on up to 234, all different, so a sector read from the wrong place shows
    // up in the comparison.
    for (int i = 0; i < 60000; ++i) big += static_cast<char>(i * 7 + i / 256);
    tmp.file("src-" + name + "/big.bin", big);
    tmp.mtime("src-" + name + "/big.bin", 315986400);  // early in 1980
    tmp.file("src-" + name + "/A long file name.text", "long");
    tmp.file("src-" + name + "/empty.dat", "");
    // The -m option keeps the host file's modification time, which is why the times are set before
    // the copy.
    std::string in = "mcopy -m -i " + sq(img) + " ";
    must(in + sq(src + "/readme.txt") + " " + sq(src + "/big.bin") + " " + sq(src + "/A long file name.text") +
         " " + sq(src + "/empty.dat") + " ::/");
    must("mmd -i " + sq(img) + " ::/SUB ::/SUB/DEEPER");
    must(in + sq(src + "/readme.txt") + " ::/SUB/INNER.TXT");
    must(in + sq(src + "/big.bin") + " ::/SUB/DEEPER/BIG2.BIN");
    for (int i = 0; i < extra_files; ++i) {
      // Sizes grow by 37 bytes from an empty f0.txt.
      tmp.file("src-" + name + "/f" + std::to_string(i) + ".txt", std::string(static_cast<size_t>(i * 37), 'x'));
      must(in + sq(src + "/f" + std::to_string(i) + ".txt") + " ::/SUB/");
    }
    // Copying and then deleting leaves a deleted entry in the root directory, which a listing has
    // to pass over.
    must(in + sq(src + "/readme.txt") + " ::/GONE.TXT");
    must("mdel -i " + sq(img) + " ::/GONE.TXT");
    must("mattrib -i " + sq(img) + " +r +h +s -a ::/README.TXT");
    must("mattrib -i " + sq(img) + " +h ::/SUB/DEEPER");
    return img;
  }
};

TEST_F(ImageDrive, ListingsLabelsFreeSpaceAndBytesEqualMtools) {
  struct Case {
    const char* name;
    const char* mkfs;
    int kilobytes;
    int extra;
  } cases[] = {
      {.name = "f12.img", .mkfs = "-F 12 -n TESTDISK", .kilobytes = 1440, .extra = 3},
      // Enough files for the sub-directory to take more than one cluster.
      {.name = "f16.img", .mkfs = "-F 16", .kilobytes = 20000, .extra = 70},
      {.name = "f16l.img", .mkfs = "-F 16 -s 2 -n FIRST", .kilobytes = 8000, .extra = 1},
      // DMF: 21 sectors a track, 2 KiB clusters, 16 root entries.
      {.name = "dmf.img", .mkfs = "-F 12 -g 2/21 -s 4 -r 16 -f 2 -M 0xF0 -n DMFDISK", .kilobytes = 1680, .extra = 3},
      {.name = "ed.img", .mkfs = "-F 12 -g 2/36 -s 2 -r 240 -M 0xF0 -n EXTRADENS", .kilobytes = 2880, .extra = 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string img = make_image(c.name, c.mkfs, c.kilobytes, c.extra);
    // The label changes after formatting, so the FIRST given to mkfs.fat is no longer the expected
    // answer.
    if (std::string(c.name) == "f16l.img") must("mlabel -i " + sq(img) + " ::RELABELLED");
    expect_same_as_mtools(img, tmp);
  }
}

}  // namespace
}  // namespace kiv
