// Every source file includes only from its own folder and the folders below
// it, and only platform/ (and the tests, which set up hosts) includes host
// headers: POSIX, Linux, the terminal library. Printing sits under reports and
// labels; labels may use reports, never the other way round.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kiv {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::set<std::string>>& allowed() {
  static const std::map<std::string, std::set<std::string>> kAllowed = [] {
    std::map<std::string, std::set<std::string>> a;
    a["platform"] = {};
    a["render"] = {"platform"};
    a["screen"] = {"platform"};
    a["engine"] = {"platform"};
    a["dirbrowse"] = {"screen", "platform"};
    a["catalog"] = {"dirbrowse", "screen", "engine", "platform"};
    a["print"] = a["catalog"];
    a["print"].insert("catalog");
    a["reports"] = a["print"];
    a["reports"].insert("print");
    a["labels"] = a["reports"];
    a["labels"].insert("reports");
    a["browse"] = a["labels"];
    a["browse"].insert("labels");
    a["shell"] = a["browse"];
    a["shell"].insert("browse");
    a["shell"].insert("render");
    a["tools"] = a["browse"];
    a["tools"].insert("browse");
    a["tools"].insert("render");
    a["bench"] = a["shell"];  // benchmarks may drive the whole program
    a["bench"].insert("shell");
    a["bench"].insert("tools");
    for (auto& [folder, below] : a) below.insert(folder);
    return a;
  }();
  return kAllowed;
}

// Single headers a lower folder may take from a higher one; such a header
// includes nothing of the project. The renderer reads the printer profiles.
const std::map<std::string, std::set<std::string>> kSingleHeaders = {
    {"render", {"print/profiles.h"}},
};

bool single_header(const std::string& path) {
  for (const auto& [folder, headers] : kSingleHeaders)
    if (headers.count(path)) return true;
  return false;
}

// The C library headers of the language standard; every other <name.h> is
// the host's.
const std::set<std::string> kStandardC = {
    "assert.h", "ctype.h",  "errno.h",  "float.h",  "inttypes.h", "limits.h", "locale.h",
    "math.h",   "setjmp.h", "stdarg.h", "stddef.h", "stdint.h",   "stdio.h",  "stdlib.h",
    "string.h", "time.h",   "uchar.h",  "wchar.h",  "wctype.h",
};

// Why an include line breaks the rules for a file of `folder` ("" when it
// does not). test = the file lies under tests/; file is its path from the root.
std::string violation(const std::string& folder, bool test, const std::string& line,
                      const std::string& file = "") {
  size_t open = line.find_first_of("\"<", line.find("include"));
  if (line.rfind("#include", 0) != 0 || open == std::string::npos) return "";
  char close = line[open] == '"' ? '"' : '>';
  size_t end = line.find(close, open + 1);
  if (end == std::string::npos) return "malformed include";
  std::string name = line.substr(open + 1, end - open - 1);
  if (close == '"') {
    size_t slash = name.find('/');
    if (slash == std::string::npos) return "";  // beside the file
    std::string target = name.substr(0, slash);
    if (single_header(file)) return file + " is read from below and may include only the standard library";
    if (auto single = kSingleHeaders.find(folder);
        !test && single != kSingleHeaders.end() && single->second.count(name))
      return "";
    auto rules = allowed().find(folder);
    if (rules == allowed().end() || !allowed().count(target)) return "";
    return rules->second.count(target) ? "" : folder + " may not include " + target + "/";
  }
  if (folder == "platform" || test) return "";
  bool library = name.find('/') == std::string::npos && name.find('.') == std::string::npos;
  if (library || kStandardC.count(name)) return "";
  // The libraries the build links besides the host's: cairo draws pages,
  // SQLite is the exports' format and the benchmark's peer.
  static const std::map<std::string, std::set<std::string>> kLibraries = {
      {"render", {"cairo.h", "cairo-pdf.h"}},
      {"tools", {"cairo.h", "sqlite3.h"}},
      {"bench", {"sqlite3.h"}},
  };
  if (auto l = kLibraries.find(folder); l != kLibraries.end() && l->second.count(name)) return "";
  return "host header <" + name + "> outside platform/";
}

TEST(Layering, RulesRefuseWhatTheyShould) {
  struct Case {
    const char* folder;
    bool test;
    const char* line;
    bool broken;
  } cases[] = {
      {"engine", false, "#include \"platform/dos.h\"", false},
      {"engine", false, "#include \"catalog/schema.h\"", true},
      {"platform", false, "#include \"screen/screen.h\"", true},
      {"screen", false, "#include \"engine/engine.h\"", true},
      {"catalog", false, "#include \"shell/commands.h\"", true},
      {"reports", false, "#include \"labels/labels.h\"", true},
      {"print", false, "#include \"reports/reports.h\"", true},
      {"print", false, "#include \"labels/labels.h\"", true},
      {"print", false, "#include \"catalog/session.h\"", false},
      {"labels", false, "#include \"reports/reports.h\"", false},
      {"labels", false, "#include \"print/print.h\"", false},
      {"catalog", false, "#include \"print/print.h\"", true},
      {"render", false, "#include \"print/profiles.h\"", false},
      {"render", false, "#include \"print/print.h\"", true},
      {"screen", false, "#include \"print/profiles.h\"", true},
      {"browse", false, "#include \"labels/labels.h\"", false},
      {"tools", false, "#include \"shell/shell.h\"", true},
      {"bench", false, "#include \"shell/shell.h\"", false},
      {"render", false, "#include <cairo.h>", false},
      {"render", false, "#include \"screen/screen.h\"", true},
      {"shell", false, "#include <cairo.h>", true},
      {"catalog", false, "#include <sqlite3.h>", true},
      {"shell", false, "#include \"browse/browse.h\"", false},
      {"engine", false, "#include \"btree_page.h\"", false},
      {"engine", false, "#include <vector>", false},
      {"engine", false, "#include <stdint.h>", false},
      {"engine", false, "#include <unistd.h>", true},
      {"screen", false, "#include <sys/ioctl.h>", true},
      {"shell", false, "#include <ncursesw/curses.h>", true},
      {"platform", false, "#include <termios.h>", false},
      {"engine", true, "#include <unistd.h>", false},
      {"engine", true, "#include \"shell/shell.h\"", true},
  };
  for (const Case& c : cases) EXPECT_EQ(violation(c.folder, c.test, c.line) != "", c.broken) << c.folder << ": " << c.line;
  EXPECT_NE(violation("print", false, "#include \"platform/printer.h\"", "print/profiles.h"), "");
  EXPECT_EQ(violation("print", false, "#include <array>", "print/profiles.h"), "");
}

TEST(Layering, EverySourceFileKeepsToItsFolderRules) {
  const char* root_env = std::getenv("KIV_SOURCE_DIR");
  ASSERT_NE(root_env, nullptr) << "KIV_SOURCE_DIR names the source tree";
  fs::path root(root_env);
  std::vector<std::string> broken;
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    fs::path rel = fs::relative(entry.path(), root);
    auto part = rel.begin();
    std::string top = part->string();
    if (top.rfind("build", 0) == 0 || top.rfind(".", 0) == 0) continue;
    bool test = top == "tests";
    std::string folder = test && std::next(part) != rel.end() ? std::next(part)->string() : top;
    if (!allowed().count(folder)) continue;
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::string why = violation(folder, test, line, rel.string());
      if (!why.empty()) broken.push_back(rel.string() + ":" + std::to_string(number) + ": " + why);
    }
  }
  EXPECT_GT(files, 100);
  std::string all;
  for (const std::string& b : broken) all += b + "\n";
  EXPECT_EQ(all, "");
}

}  // namespace
}  // namespace kiv
