// Every source file includes only from its own folder and the folders below
// it, and only platform/ (and the tests, which set up hosts) includes host
// headers: POSIX, Linux, the terminal library. A folder calls up only through
// a hook, and only where no direct call could do the same. Printing sits
// under reports and labels; labels may use reports, never the other way round.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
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

// Hooks: function pointers a folder keeps for work that lies above it, and
// the folder whose code fills each. New hooks go here, so that the rule
// below sees them; a hook that goes takes its row with it.
struct Hook {
  const char* member;
  const char* declared_in;
  const char* filled_from;
};
const Hook kHooks[] = {
    {"offer_label_after_cataloguing", "catalog", "labels"},
    {"show_printer_status", "catalog", "print"},
    {"before_child", "dirbrowse", "shell"},  // flushes the catalogue the shell holds open
    {"redraw_mode_line", "dirbrowse", "catalog"},
    {"own_file", "dirbrowse", "shell"},  // the open catalogue's files and the settings, which catalog/ knows
};

bool may_include(const std::string& folder, const std::string& target) {
  auto rules = allowed().find(folder);
  return rules != allowed().end() && rules->second.count(target);
}

// Why calling `hook` from a file of `caller` is a detour ("" when it is not):
// where the caller may include the code that fills the hook, it calls that
// code directly.
std::string hook_violation(const std::string& caller, const Hook& hook) {
  if (may_include(hook.declared_in, hook.filled_from))
    return std::string(hook.member) + " is filled from " + hook.filled_from + "/, which " + hook.declared_in +
           "/ may call directly";
  if (may_include(caller, hook.filled_from))
    return caller + " calls " + hook.filled_from + "/ through the hook " + hook.member +
           " where a direct call would do";
  return "";
}

// Function-pointer members that are no hooks: the real thing by default,
// and a place where tests put a scripted stand-in.
// A caller's own functions handed down with a call (how a walk prints the
// records it takes) are no hooks either.
const std::set<std::string> kTestSeams = {"device_status", "device_send", "device_flush", "device_discard",
                                          "first", "next"};

const Hook* find_hook(const std::string& member) {
  for (const Hook& h : kHooks)
    if (member == h.member) return &h;
  return nullptr;
}

// Every source file of a ruled folder: its path under the root, its folder
// (a test's is the folder it mirrors) and whether it lies under tests/.
struct SourceFile {
  fs::path path;
  std::string rel;
  std::string folder;
  bool test;
};

std::vector<SourceFile> source_files() {
  const char* root_env = std::getenv("KIV_SOURCE_DIR");
  if (!root_env) return {};
  fs::path root(root_env);
  std::vector<SourceFile> files;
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
    files.push_back({entry.path(), rel.string(), folder, test});
  }
  return files;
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
  ASSERT_NE(std::getenv("KIV_SOURCE_DIR"), nullptr) << "KIV_SOURCE_DIR names the source tree";
  std::vector<SourceFile> files = source_files();
  std::vector<std::string> broken;
  for (const SourceFile& file : files) {
    std::ifstream in(file.path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::string why = violation(file.folder, file.test, line, file.rel);
      if (!why.empty()) broken.push_back(file.rel + ":" + std::to_string(number) + ": " + why);
    }
  }
  EXPECT_GT(files.size(), 100u);
  std::string all;
  for (const std::string& b : broken) all += b + "\n";
  EXPECT_EQ(all, "");
}

TEST(Layering, HookRuleRefusesDetours) {
  const Hook up{"h", "catalog", "labels"};
  const Hook sideways{"h", "catalog", "catalog"};
  const Hook down{"h", "dirbrowse", "screen"};
  struct Case {
    const char* caller;
    const Hook& hook;
    bool broken;
  } cases[] = {
      {"reports", up, false},   // reports may not include labels/
      {"catalog", up, false},
      {"browse", up, true},     // browse may include labels/ itself
      {"catalog", sideways, true},
      {"dirbrowse", down, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hook_violation(c.caller, c.hook) != "", c.broken) << c.caller << " calling " << c.hook.filled_from;
}

// Function-pointer members outside platform/ are hooks and stand in the
// table; each is called only where a direct call could not do; one filled
// with a named function is filled from the folder the table says.
TEST(Layering, HooksCallUpOnlyWhereNoDirectCallWould) {
  ASSERT_NE(std::getenv("KIV_SOURCE_DIR"), nullptr) << "KIV_SOURCE_DIR names the source tree";
  const std::regex member(R"(^\s+[\w:<>]+\s*\(\*\s*(\w+)\)\s*\(.*;)");
  const std::regex use(R"([.>](\w+)\b(\s*=[^=])?)");
  const std::regex filled(R"([.>](\w+)\s*=\s*(\w+)\s*;)");
  std::vector<SourceFile> files = source_files();
  std::map<std::string, std::string> declared_at;  // function name -> folder of its header
  for (const SourceFile& file : files) {
    if (file.test || file.path.extension() != ".h") continue;
    std::ifstream in(file.path);
    std::string line;
    const std::regex function(R"(^(?:\[\[nodiscard\]\]\s*)?[\w:<>*& ]+?\b(\w+)\()");
    while (std::getline(in, line)) {
      std::smatch m;
      if (std::regex_search(line, m, function)) declared_at.emplace(m[1], file.folder);
    }
  }
  std::vector<std::string> broken;
  for (const SourceFile& file : files) {
    std::ifstream in(file.path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::string at = file.rel + ":" + std::to_string(number) + ": ";
      std::smatch m;
      if (!file.test && file.folder != "platform" && file.path.extension() == ".h" &&
          std::regex_search(line, m, member)) {
        const Hook* hook = find_hook(m[1]);
        if (kTestSeams.count(m[1])) continue;
        if (!hook || file.folder != hook->declared_in)
          broken.push_back(at + "hook " + m[1].str() + " of " + file.folder + "/ is not in the hook table");
      }
      if (file.test) continue;  // tests fill hooks with their own stand-ins
      if (std::regex_search(line, m, filled)) {
        const Hook* hook = find_hook(m[1]);
        auto decl = declared_at.find(m[2]);
        if (hook && decl != declared_at.end() && decl->second != hook->filled_from)
          broken.push_back(at + m[1].str() + " is filled from " + decl->second + "/, not " + hook->filled_from + "/");
      }
      for (auto it = std::sregex_iterator(line.begin(), line.end(), use); it != std::sregex_iterator(); ++it) {
        const Hook* hook = find_hook((*it)[1]);
        if (!hook || (*it)[2].matched) continue;  // filling a hook is not calling it
        std::string why = hook_violation(file.folder, *hook);
        if (!why.empty()) broken.push_back(at + why);
      }
    }
  }
  std::string all;
  for (const std::string& b : broken) all += b + "\n";
  EXPECT_EQ(all, "");
}

}  // namespace
}  // namespace kiv
