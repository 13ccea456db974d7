// kivcat: catalogues diskette images and host directories into the catalogue
// without the screen, each medium the next free diskette of a tray.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalog/catalog_db.h"
#include "engine/engine.h"
#include "catalog/medium_batch.h"
#include "catalog/session.h"
#include "platform/stop_signals.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/hostini.h"
#include "tools/kivcat/query.h"

namespace kiv {
namespace {

enum : int { kExitOk = 0, kExitSomeFailed = 1, kExitUsage = 2 };
constexpr int kBarWidth = 30;
constexpr size_t kMaxField = 15;
constexpr size_t kMaxDataPath = 65;
constexpr int kBufferCount = 22, kBlockSize = 512;  // the program's own buffer pool

const char kUsage[] =
    "usage: kivcat [--data DIR] --tray N [--summary|--detail] [--title-from label|name]\n"
    "              [--category C] [--subject S] [--replace] MEDIA...\n"
    "       kivcat find|disks|export ...   (queries; kivcat COMMAND --help)\n"
    "\n"
    "Catalogues each MEDIA (a FAT12/FAT16 diskette image or a host directory) as the\n"
    "next free diskette of tray N, with the records the program's own cataloguing\n"
    "stores for a summary (the default) or a detail reading.\n"
    "\n"
    "  --data DIR         the catalogue's directory (default: the data path in\n"
    "                     kivcf.ini of the current directory, else the current one)\n"
    "  --tray N           tray number, 1 to 999\n"
    "  --summary          one header record per medium\n"
    "  --detail           a header and one record per root directory entry\n"
    "  --title-from WHAT  diskette title from the volume label (default; the name\n"
    "                     when there is none) or from the medium's name\n"
    "  --category C       category, at most 15 characters\n"
    "  --subject S        subject, at most 15 characters\n"
    "  --replace          catalogue again a medium the tray already holds under\n"
    "                     its title (otherwise it is left alone), keeping its\n"
    "                     category, subject and description (unless given) and\n"
    "                     the comments of the entries whose names are still there\n"
    "  --help             this text\n"
    "\n"
    "Each medium is stored whole or not at all. SIGINT, SIGTERM and SIGHUP finish\n"
    "or undo the medium in hand and close the catalogue.\n"
    "\n"
    "Exit status: 0 all media catalogued, 1 some failed, 2 usage or catalogue error,\n"
    "128 + the signal's number when a signal stopped the run.\n";

struct Args {
  std::string data;
  BatchOptions options;
  std::vector<std::string> media;
};

int usage_error(const std::string& why) {
  std::fprintf(stderr, "kivcat: %s\n%s", why.c_str(), "Try 'kivcat --help'.\n");
  return kExitUsage;
}

bool valid_tray(const std::string& t) {
  if (t.empty() || t.size() > 3 || t.find_first_not_of("0123456789") != std::string::npos) return false;
  int n = std::atoi(t.c_str());
  return n >= 1 && n <= 999;
}

// -1 to go on, else the exit status.
int parse(int argc, char** argv, Args& a) {
  bool kind_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    } else if (arg == "--data") {
      if (!value(a.data)) return usage_error("--data needs a directory");
    } else if (arg == "--tray") {
      if (!value(v) || !valid_tray(v)) return usage_error("--tray needs a number from 1 to 999");
      a.options.tray = std::to_string(std::atoi(v.c_str()));
    } else if (arg == "--summary" || arg == "--detail") {
      bool detail = arg == "--detail";
      if (kind_given && detail != a.options.detail) return usage_error("--summary and --detail exclude each other");
      kind_given = true;
      a.options.detail = detail;
    } else if (arg == "--title-from") {
      if (!value(v) || (v != "label" && v != "name")) return usage_error("--title-from takes label or name");
      a.options.title_from_name = v == "name";
    } else if (arg == "--category" || arg == "--subject") {
      if (!value(v) || v.size() > kMaxField) return usage_error(arg + " needs a text of at most 15 characters");
      (arg == "--category" ? a.options.category : a.options.subject) = v;
    } else if (arg == "--replace") {
      a.options.replace = true;
    } else if (arg == "--") {
      for (++i; i < argc; ++i) a.media.emplace_back(argv[i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage_error("unknown option " + arg);
    } else {
      a.media.push_back(arg);
    }
  }
  if (a.options.tray.empty()) return usage_error("--tray is required");
  if (a.media.empty()) return usage_error("no media given");
  return -1;
}

// The data path as the program finds it: the first word of kivcf.ini in the
// current directory, else the current directory.
bool data_path_of(const Args& a, std::string& dos_path, std::string& why) {
  std::error_code ec;
  if (!a.data.empty()) {
    if (!std::filesystem::is_directory(a.data, ec)) std::filesystem::create_directories(a.data, ec);
    dos_path = dos_path_of_host(std::filesystem::absolute(a.data, ec).lexically_normal().string());
    if (dos_path.empty()) {
      why = a.data + " lies outside every mapped drive";
      return false;
    }
  } else {
    std::ifstream in("kivcf.ini");
    std::string word;
    if (in >> word && word.size() >= 2 && word[1] == ':') {
      dos_path = word;
    } else {
      std::string cwd;
      if (dos_get_cwd(0, cwd) != 0) {
        why = "the current directory is no DOS one: " + dos_error_text();
        return false;
      }
      dos_path = std::string(1, static_cast<char>('A' + dos_get_drive())) + ":" + (cwd.empty() ? "" : "\\" + cwd);
    }
  }
  while (dos_path.size() > 3 && dos_path.back() == '\\') dos_path.pop_back();
  if (dos_path.size() == 3 && dos_path.back() == '\\') dos_path.pop_back();
  if (dos_path.size() > kMaxDataPath) {
    why = "the data path " + dos_path + " is longer than 65 characters";
    return false;
  }
  return true;
}

struct Progress {
  bool terminal = console_stderr_is_terminal();
  size_t total = 0;
  void step(size_t done, const std::string& medium) const {
    if (!terminal) return;
    int filled = total ? static_cast<int>(done * kBarWidth / total) : kBarWidth;
    std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu %-30.30s", filled, "##############################",
                 kBarWidth - filled, "", done, total, medium.c_str());
    std::fflush(stderr);
  }
  // A line of its own, above the bar.
  void say(const std::string& line) const {
    if (terminal) std::fprintf(stderr, "\r%*s\r", kBarWidth + 50, "");
    std::fprintf(stderr, "%s\n", line.c_str());
  }
};

int run(int argc, char** argv) {
  Args a;
  if (int rc = parse(argc, argv, a); rc >= 0) return rc;
  dos_reset();
  dos_load_host_ini();
  console_open_memory();
  session.reset();
  std::string data_path, why;
  if (!data_path_of(a, data_path, why)) {
    std::fprintf(stderr, "kivcat: %s\n", why.c_str());
    return kExitUsage;
  }
  if (db_initialize(kBufferCount, kBlockSize) != kDbSuccess) {
    std::fprintf(stderr, "kivcat: the catalogue engine cannot start: %s\n", db_error_message(db_error()));
    return kExitUsage;
  }
  Settings& s = session.settings;
  std::snprintf(s.data_path, sizeof s.data_path, "%s", data_path.c_str());
  std::snprintf(s.db_base_path, sizeof s.db_base_path, "%s\\kivdat", s.data_path);
  int opened = open_or_create_catalogue(why);
  if (opened < 0) {
    std::fprintf(stderr, "kivcat: %s\n", why.c_str());
    return kExitUsage;
  }
  if (opened == 1)
    std::fprintf(stderr, "kivcat: created the catalogue %s.db with its 27 fields and 12 indexes\n", s.db_base_path);

  Progress progress;
  progress.total = a.media.size();
  int failed = 0;
  size_t done = 0;
  // A signal finishes the medium in hand or undoes it, then ends the run.
  stop_signals_install();
  a.options.stop_requested = [] { return stop_signal() != 0; };
  for (size_t i = 0; i < a.media.size() && !stop_signal(); ++i, ++done) {
    const std::string& medium = a.media[i];
    progress.step(i, medium);
    BatchResult result;
    if (catalog_medium(medium, a.options, result) != 0) {
      if (result.interrupted) break;
      ++failed;
      progress.say("kivcat: " + medium + ": " + result.error);
    } else if (result.skipped) {
      progress.say(medium + ": already diskette " + std::to_string(result.diskno) + " of tray " + a.options.tray +
                   " as \"" + result.title + "\"; left alone (--replace catalogues it again)");
    } else if (!progress.terminal) {
      progress.say(medium + ": diskette " + std::to_string(result.diskno) + " of tray " + a.options.tray + ", \"" +
                   result.title + "\", " + std::to_string(result.records) + " records");
    }
  }
  progress.step(a.media.size(), "");
  if (progress.terminal) std::fputc('\n', stderr);
  catalog_close();
  (void)db_terminate();
  if (failed)
    std::fprintf(stderr, "kivcat: %d of %zu media failed\n", failed, a.media.size());
  if (int sig = stop_signal()) {
    std::fprintf(stderr, "kivcat: stopped by signal %d after %zu of %zu media; the catalogue is closed\n", sig,
                 done, a.media.size());
    return stop_signal_status(sig);
  }
  return failed ? kExitSomeFailed : kExitOk;
}

}  // namespace
}  // namespace kiv

int main(int argc, char** argv) {
  // The read-only questions to the catalogue are subcommands of their own.
  if (argc > 1) {
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "find") return kiv::kivcat_find(args);
    if (command == "disks") return kiv::kivcat_disks(args);
    if (command == "export") return kiv::kivcat_export(args);
  }
  return kiv::run(argc, argv);
}
