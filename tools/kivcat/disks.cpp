// kivcat disks: one line per catalogued diskette.
#include "platform/command_line.h"
#include "tools/kivcat/query.h"
#include "tools/kivcat/reader.h"

namespace kiv {

namespace {

using namespace kivcat;

constexpr const char* kDisksUsage =
    "Usage: kivcat disks [--data DIR] [--tray N] [--tsv]\n"
    "\n"
    "Lists the catalogued diskettes in tray and diskette order, one a line:\n"
    "tray, diskette, title, category, subject, the date it was catalogued,\n"
    "files, sub-directories, bytes used, bytes free, and whether the\n"
    "cataloguing stored its entries (detail) or only the diskette (summary).\n"
    "\n"
    "  --data DIR    the catalogue in DIR (default: the data path of kivcf.ini\n"
    "                in the current directory, or the current directory)\n"
    "  --tray N      only the diskettes of tray N\n"
    "  --tsv         values separated by tabs, for other programs\n"
    "\n"
    "Exit status: 0 on success, 2 on errors.\n";

// One column of the plain listing: the record field it shows, the width it is padded to, and
// whether the padding goes on the left, as it does for the counts and byte sizes.
struct Column {
  Field field;
  int width;
  bool right;
};

// Widths are the longest values the catalogue holds.
constexpr Column kColumns[] = {
    {.field = kDisktray, .width = 3, .right = false},
    {.field = kDiskno, .width = 3, .right = false},
    {.field = kDisktitle, .width = 30, .right = false},
    {.field = kDiskCat, .width = 15, .right = false},
    {.field = kDiskSub, .width = 15, .right = false},
    {.field = kLabeldate, .width = 8, .right = false},
    {.field = kNoFiles, .width = 5, .right = true},
    {.field = kNoDir, .width = 5, .right = true},
    {.field = kUsed, .width = 10, .right = true},
    {.field = kAvail, .width = 10, .right = true},
};

// Only the first letter of the record type decides, in either case, so "D" and "d" both give
// detail. Other text comes back as stored, and an empty type leaves the last column empty.
std::string kind_of(const Record& header) {
  std::string_view rt = header[kRecType];
  if (!rt.empty() && (rt[0] == 'D' || rt[0] == 'd')) return "detail";
  if (!rt.empty() && (rt[0] == 'S' || rt[0] == 's')) return "summary";
  return std::string(rt);
}

std::string disk_line(const Record& h, bool tsv) {
  std::string line;
  for (const Column& c : kColumns) {
    std::string v(h[c.field]);
    if (tsv) {
      line += utf8(v) + '\t';
      continue;
    }
    // A code page 437 character is one byte, so size() counts characters here; in UTF-8 an
    // accented letter would count twice and lose a space. A value longer than its width is kept
    // whole and pushes the rest of the line to the right.
    size_t width = static_cast<size_t>(c.width);
    if (v.size() < width) {
      // A used value of "1024" in its width of 10 gets six spaces in front; the title "GAMES" in
      // its width of 30 gets 25 behind.
      std::string fill(width - v.size(), ' ');
      v = c.right ? fill + v : v + fill;
    }
    line += v + ' ';
  }
  line += kind_of(h);
  // The plain columns are padded in code page characters, then decoded.
  return tsv ? line : shown_cp437(line);
}

}  // namespace

int kivcat_disks(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options opt;
  std::string message;
  if (!parse_options(args, {"--data", "--tray"}, {"--tsv"}, opt, message))
    return usage_error(err, "disks", message);
  if (opt.has("--help")) {
    out << kDisksUsage;
    return 0;
  }
  if (!opt.words.empty()) return usage_error(err, "disks", "unexpected " + opt.words[0]);
  // An empty tray means no filter in the loop below, so an explicit but empty --tray is refused
  // here instead of listing every diskette.
  if (opt.values.count("--tray") && opt.value("--tray").empty())
    return usage_error(err, "disks", "--tray needs a tray number");
  std::string tray, why;
  if (!cli_cp437_arg("--tray", opt.value("--tray"), tray, why)) return usage_error(err, "disks", why);
  Catalogue cat;
  std::vector<Disk> disks;
  // The export passes true because it needs the entries; this listing uses only the header and
  // tray of each diskette.
  if (!cat.open(opt.value("--data")) || !cat.load_disks(false, disks)) {
    err << "kivcat disks: " << cat.error() << '\n';
    return 2;
  }
  for (const Disk& d : disks)
    if (tray.empty() || same_number(d.disktray(), tray))
      out << disk_line(d.header, opt.has("--tsv")) << '\n';
  // The status is fixed before the warnings are reported, so they follow the list and do not
  // change the exit status.
  const int status = checked_output(out, err, "disks", 0);
  cat.report_warnings(err, "disks");
  return status;
}

}  // namespace kiv
