// kivcat find: which diskettes hold the files whose names match.
#include <algorithm>

#include "platform/command_line.h"
#include "platform/names83.h"
#include "tools/kivcat/query.h"
#include "tools/kivcat/reader.h"

namespace kiv {

namespace {

using namespace kivcat;

constexpr const char* kFindUsage =
    "Usage: kivcat find [--data DIR] [--tray N] [--type F|D|V] [--tsv] PATTERN...\n"
    "\n"
    "Lists every catalogued entry whose name matches one of the patterns, one\n"
    "a line: tray, diskette, diskette title, name, size, date and comment.\n"
    "\n"
    "Patterns are DOS wildcards, letter case ignored: ? stands for any one\n"
    "character and * for the rest of the name or of the extension, so *.EXE\n"
    "finds every program, READ??.* every READ name of up to six letters, *.*\n"
    "every entry, and * the entries without an extension. A pattern without\n"
    "wildcards finds the names that begin with it: README finds README,\n"
    "README.TXT and READMEFR.DOC.\n"
    "\n"
    "  --data DIR    the catalogue in DIR (default: the data path of kivcf.ini\n"
    "                in the current directory, or the current directory)\n"
    "  --tray N      only the diskettes of tray N\n"
    "  --type T      only files (F), sub-directories (D) or volume labels (V)\n"
    "  --tsv         values separated by tabs, for other programs\n"
    "\n"
    "The catalogue is only read, under a shared lock: the program may have it\n"
    "open for reading at the same time, not for cataloguing.\n"
    "\n"
    "Exit status: 0 when an entry matched, 1 when none did, 2 on errors.\n";

// Column widths of the plain listing: the longest values the catalogue holds.
constexpr int kTrayWidth = 4, kDiskWidth = 4, kTitleWidth = 30, kNameWidth = 12, kSizeWidth = 10,
              kDateWidth = 9;
constexpr size_t kMaxBaseLength = 8;
// Longer than any stored name; a longer prefix would only overflow the key.
constexpr size_t kMaxSeekLength = 64;

struct Pattern {
  std::string text;  // code page 437, as typed
  bool wild = false;
  std::string fcb;     // the DOS search form of a wildcard pattern
  std::string prefix;  // folded: every matching name begins with it
};

Pattern make_pattern(const std::string& cp437) {
  Pattern p;
  p.text = cp437;
  size_t first_wild = p.text.find_first_of("*?");
  p.wild = first_wild != std::string::npos;
  if (!p.wild) {
    p.prefix = fold(p.text.substr(0, kMaxSeekLength));
    return p;
  }
  p.fcb = n83_fcb_pattern(p.text);
  // The DOS match compares the first eight characters of the name before
  // the dot, so only those can narrow the search.
  std::string literal = p.text.substr(0, first_wild);
  literal = literal.substr(0, std::min(literal.find('.'), kMaxBaseLength));
  p.prefix = fold(literal);
  return p;
}

bool matches(const Pattern& p, std::string_view name) {
  if (!p.wild) return fold(name).starts_with(fold(p.text));
  return n83_match(p.fcb, n83_fcb(std::string(name)));
}

std::string padded(std::string_view text, int width, bool right = false) {
  std::string s(text);
  if (static_cast<int>(s.size()) < width) {
    std::string fill(static_cast<size_t>(width) - s.size(), ' ');
    s = right ? fill + s : s + fill;
  }
  return s;
}

struct Finder {
  Catalogue& cat;
  std::vector<Pattern> patterns;
  std::string tray;
  char type = 0;  // folded type letter, or 0 for every type
  bool tsv = false;
  std::ostream& out;
  long matched = 0;

  bool wanted(const Record& rec) const {
    std::string_view rt = rec[kRecType];
    if (rt.empty() || (rt[0] != 'R' && rt[0] != 'r')) return false;
    if (type) {
      std::string_view t = rec[kType];
      if (t.empty() || fold(t.substr(0, 1))[0] != type) return false;
    }
    if (!tray.empty() && !same_number(rec[kDisktray], tray)) return false;
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const Pattern& p) { return matches(p, rec[kFilename]); });
  }

  bool print(const Record& rec) {
    std::string title;
    if (!cat.title_of(rec[kDiskno], rec[kDisktray], title)) return false;
    std::string line;
    if (tsv) {
      for (std::string_view v : {rec[kDisktray], rec[kDiskno], std::string_view(title),
                                 rec[kFilename], rec[kSize], rec[kDate]}) {
        line += utf8(v);
        line += '\t';
      }
      line += utf8(rec[kComment2]);
    } else {
      line = padded(rec[kDisktray], kTrayWidth) + padded(rec[kDiskno], kDiskWidth) +
             padded(title, kTitleWidth) + ' ' + padded(rec[kFilename], kNameWidth) + ' ' +
             padded(rec[kSize], kSizeWidth, true) + ' ' + padded(rec[kDate], kDateWidth) + ' ' +
             std::string(rec[kComment2]);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      // The padding counts characters of the code page; control bytes are
      // shown escaped, as no person's listing should carry them raw.
      line = shown_cp437(line);
    }
    out << line << '\n';
    ++matched;
    return true;
  }

  // Walks Idex4 from the first name at or after prefix while names begin
  // with it; an empty prefix walks the whole index.
  bool walk(index_handle ix, const std::string& prefix) {
    int r;
    if (prefix.empty()) {
      r = db_first(cat.db(), ix);
    } else {
      const char* values[] = {prefix.c_str(), nullptr};
      r = db_find(cat.db(), ix, values);
    }
    Record rec;
    for (; r == kDbSuccess || r == kDbExact || r == kDbGreater; r = db_next(cat.db(), ix)) {
      int got = cat.read(ix, rec);
      if (got < 0) return false;
      if (got == 0) break;
      if (!prefix.empty() && !fold(rec[kFilename]).starts_with(prefix)) return true;
      if (wanted(rec) && !print(rec)) return false;
    }
    if (r == kDbFailure && db_error() != kDbNotFound && db_error() != kDbNoCurrent)
      return cat.fail(cat.index_file());
    return true;
  }
};

// The ranges of Idex4 to walk: one per prefix that no shorter one covers,
// in index order, so that no entry is listed twice; the whole index when a
// pattern begins with a wildcard.
std::vector<std::string> ranges_of(const std::vector<Pattern>& patterns) {
  std::vector<std::string> prefixes;
  for (const Pattern& p : patterns) {
    if (p.prefix.empty()) return {""};
    prefixes.push_back(p.prefix);
  }
  std::sort(prefixes.begin(), prefixes.end());
  std::vector<std::string> ranges;
  for (const std::string& p : prefixes)
    if (ranges.empty() || !p.starts_with(ranges.back())) ranges.push_back(p);
  return ranges;
}

}  // namespace

int kivcat_find(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options opt;
  std::string message;
  if (!parse_options(args, {"--data", "--tray", "--type"}, {"--tsv"}, opt, message))
    return usage_error(err, "find", message);
  if (opt.has("--help")) {
    out << kFindUsage;
    return 0;
  }
  if (opt.words.empty()) return usage_error(err, "find", "give at least one PATTERN");
  std::string type = opt.value("--type");
  if (opt.values.count("--type") &&
      (type.size() != 1 || std::string("fdvFDV").find(type[0]) == std::string::npos))
    return usage_error(err, "find", "--type takes F, D or V");
  if (opt.values.count("--tray") && opt.value("--tray").empty())
    return usage_error(err, "find", "--tray needs a tray number");

  std::string tray, why;
  if (!cli_cp437_arg("--tray", opt.value("--tray"), tray, why)) return usage_error(err, "find", why);
  std::vector<Pattern> patterns;
  for (const std::string& w : opt.words) {
    std::string cp437;
    if (!cli_cp437_arg("'" + w + "'", w, cp437, why)) return usage_error(err, "find", why);
    patterns.push_back(make_pattern(cp437));
  }

  Catalogue cat;
  if (!cat.open(opt.value("--data"))) {
    err << "kivcat find: " << cat.error() << '\n';
    return 2;
  }
  Finder finder{.cat = cat,
                .patterns = std::move(patterns),
                .tray = tray,
                .type = type.empty() ? '\0' : fold(type)[0],
                .tsv = opt.has("--tsv"),
                .out = out};
  index_handle ix = cat.index("Idex4");
  bool ok = ix != nullptr;
  for (const std::string& prefix : ok ? ranges_of(finder.patterns) : std::vector<std::string>{})
    if (!(ok = finder.walk(ix, prefix))) break;
  const int written = checked_output(out, err, "find", 0);
  cat.report_warnings(err, "find");
  if (!ok) {
    err << "kivcat find: " << cat.error() << '\n';
    return 2;
  }
  if (written != 0) return written;
  return finder.matched > 0 ? 0 : 1;
}

}  // namespace kiv
