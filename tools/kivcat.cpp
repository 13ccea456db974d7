// kivcat: catalogues diskette images and host directories into the catalogue
// without the screen, each medium the next free diskette of a tray.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/catalog_db.h"
#include "engine/engine.h"
#include "catalog/medium_batch.h"
#include "catalog/session.h"
#include "catalog/settings_file.h"
#include "platform/command_line.h"
#include "platform/stop_signals.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/hostini.h"
#include "tools/cli/cli.h"
#include "tools/kivcat/query.h"

namespace kiv {
namespace {

enum : int { kExitOk = 0, kExitSomeFailed = 1, kExitUsage = 2 };
// The filled part is cut from a literal of 30 '#' characters, so a wider bar needs a longer
// literal in both drawing methods.
constexpr int kBarWidth = 30;
constexpr int32_t kEntriesPerRedraw = 256;
constexpr size_t kMaxField = 15;
constexpr size_t kMaxDataPath = 65;
constexpr int kBufferCount = 22, kBlockSize = 512;  // the program's own buffer pool

const char kUsage[] =
    "usage: kivcat COMMAND [--data DIR] [OPTION...] [ARGUMENT...]\n"
    "       kivcat --help | --version\n"
    "\n"
    "Commands (kivcat COMMAND --help tells the details):\n"
    "  add      catalogue diskette images and host directories into a tray\n"
    "  find     which diskettes hold the files whose names match\n"
    "  disks    one line per catalogued diskette\n"
    "  export   the whole catalogue as CSV, JSON or an SQLite database\n"
    "\n"
    "--data DIR names the catalogue's directory for every command, before or\n"
    "after the command's name (default: the data path in kivcf.ini of the\n"
    "current directory, else the current directory). Without a command, a\n"
    "command line that begins with an option of add is an add.\n"
    "\n"
    "Text given on the command line is taken from the locale's encoding into\n"
    "the catalogue's code page 437; text without such a form is refused.\n"
    "\n"
    "Exit status: 0 success, 1 some media failed (add) or nothing matched\n"
    "(find), 2 usage, output or catalogue errors.\n";

const char kAddUsage[] =
    "usage: kivcat add [--data DIR] --tray N [--summary|--detail] [--title-from label|name]\n"
    "                  [--category C] [--subject S] [--replace] MEDIA...\n"
    "\n"
    "Catalogues each MEDIA (a diskette image, an archive, a CD-ROM image or a host\n"
    "directory; an archive of images gives one diskette each) as the next free\n"
    "diskette of tray N, with the records the program's own cataloguing stores for\n"
    "a summary (the default) or a detail reading.\n"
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

// What parse makes of an add command line. An empty tray or an empty media list means it was not
// given, which parse tests at its end; an empty data means the default path.
struct Args {
  std::string data;
  BatchOptions options;
  std::vector<std::string> media;
};

int usage_error(const std::string& why) { return cli_usage_error("kivcat", why); }

// A value of --category or --subject: code page 437, at most 15 characters.
bool field_text(const std::string& option, const std::string& typed, std::string& out, std::string& why) {
  if (!cli_cp437_arg(option, typed, out, why)) return false;
  // The length is taken after the conversion, where each character is one byte: "Bücher" counts as
  // 6 here, though it is 7 bytes when typed in UTF-8.
  if (out.size() <= kMaxField) return true;
  why = option + " takes a text of at most 15 characters";
  return false;
}

bool valid_tray(const std::string& t) {
  // At most three digits reach atoi, so it cannot overflow. "007" passes as 7, while "000" and
  // "1000" are refused.
  if (t.empty() || t.size() > 3 || t.find_first_not_of("0123456789") != std::string::npos) return false;
  int n = std::atoi(t.c_str());
  return n >= 1 && n <= 999;
}

// -1 to go on, else the exit status.
int parse(const std::vector<std::string>& args, Args& a) {
  // Tells a reading that was asked for from the default one, so that repeating --detail is
  // accepted but --summary with --detail is refused in either order.
  bool kind_given = false;
  const size_t argc = args.size();
  for (size_t i = 0; i < argc; ++i) {
    const std::string& arg = args[i];
    // Takes the next argument whatever it looks like and moves i past it, so the loop does not
    // meet the value again as an option or a medium. At the end of the line it returns false and
    // leaves i alone.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = args[++i];
      return true;
    };
    std::string v, why;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kAddUsage, stdout);
      return kExitOk;
    } else if (arg == "--data") {
      if (!value(a.data)) return usage_error("--data needs a directory");
    } else if (arg == "--tray") {
      if (!value(v) || !valid_tray(v)) return usage_error("--tray needs a number from 1 to 999");
      // Drops leading zeros, so "007" and "7" name the same tray.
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
      if (!value(v)) return usage_error(arg + " needs a text of at most 15 characters");
      std::string& field = arg == "--category" ? a.options.category : a.options.subject;
      if (!field_text(arg, v, field, why)) return usage_error(why);
    } else if (arg == "--replace") {
      a.options.replace = true;
    } else if (arg == "--") {
      // After "--" everything is a medium, even a name that begins with a dash. The inner loop
      // runs i to the end, which ends the outer one too.
      for (++i; i < argc; ++i) a.media.push_back(args[i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage_error("unknown option " + arg);
    } else {
      // A lone "-" also lands here, since the option test above wants more than one character.
      a.media.push_back(arg);
    }
  }
  // Tested only after the whole line is read, so options and media may come in any order and
  // --help needs no tray.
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
    // The path is made absolute and its dots are resolved before the drive mapping is asked. An
    // empty answer means that no mapped drive covers the directory.
    dos_path = dos_path_of_host(std::filesystem::absolute(a.data, ec).lexically_normal().string());
    if (dos_path.empty()) {
      why = shown(a.data) + " lies outside every mapped drive";
      return false;
    }
  } else {
    std::string text, word;
    if (read_settings_text(kSettingsFileName, text) &&
        parse_settings_line(text, word, nullptr, 0, std::string::npos) > 0) {
      dos_path = word;
    } else {
      std::string cwd;
      if (dos_get_cwd(0, cwd) != 0) {
        why = "the current directory is no DOS one: " + dos_error_text();
        return false;
      }
      // Drive 0 is A, and the directory comes without a leading backslash: drive 2 with "START"
      // gives "C:\START", and a root directory, which is empty, gives "C:".
      dos_path = std::string(1, static_cast<char>('A' + dos_get_drive())) + ":" + (cwd.empty() ? "" : "\\" + cwd);
    }
  }
  while (dos_path.size() > 3 && dos_path.back() == '\\') dos_path.pop_back();
  // The loop above stops at three characters, so a root still has its backslash here. It goes too,
  // because run appends "\kivdat": "C:\" becomes "C:" and then "C:\kivdat".
  if (dos_path.size() == 3 && dos_path.back() == '\\') dos_path.pop_back();
  // Measured after the trimming, so trailing backslashes do not count against the limit.
  if (dos_path.size() > kMaxDataPath) {
    why = "the data path " + dos_path + " is longer than 65 characters";
    return false;
  }
  return true;
}

// The catalogue's data file as the user finds it on the host.
std::string catalogue_file() {
  // Reads the base path from the session, so run must have filled in the settings first. Without a
  // host path for it, the DOS name is returned.
  const std::string dos = std::string(session.settings.db_base_path) + ".db";
  const std::string host = dos_host_path(dos.c_str());
  return host.empty() ? dos : host;
}

// Reports on stderr. The bar is drawn only when that is a terminal, which is looked up once when
// the object is made; say writes its line in both cases.
struct Progress {
  bool terminal = console_stderr_is_terminal();
  size_t total = 0;
  void step(size_t done, const std::string& medium) const {
    if (!terminal) return;
    // One of four media done gives 1 * 30 / 4 = 7 marks and 23 blanks. With no media the bar is
    // full, which also avoids dividing by zero. The name is padded to a fixed width so that a
    // shorter one covers the last.
    int filled = total ? static_cast<int>(done * kBarWidth / total) : kBarWidth;
    std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu %-30.30s", filled, "##############################",
                 kBarWidth - filled, "", done, total, shown(medium).c_str());
    std::fflush(stderr);
  }
  // The entries of a large medium as they are stored, a few times a second.
  void entries(size_t done, const std::string& medium, int32_t stored, int32_t expected) {
    // Draws only at multiples of 256: a medium of 700 entries, reported one by one, moves the line
    // at 256 and 512.
    if (!terminal || stored % kEntriesPerRedraw != 0) return;
    int filled = total ? static_cast<int>(done * kBarWidth / total) : kBarWidth;
    std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu %-12.12s %d/%d entries", filled, "##############################",
                 kBarWidth - filled, "", done, total, shown(medium).c_str(), stored, expected);
    std::fflush(stderr);
  }
  // A line of its own, above the bar.
  void say(const std::string& line) const {
    // The bar ends without a newline, so it is overwritten with 90 blanks and the cursor returned
    // to the first column before the line is written. The next step draws the bar again below.
    if (terminal) std::fprintf(stderr, "\r%*s\r", kBarWidth + 60, "");
    std::fprintf(stderr, "%s\n", line.c_str());
  }
};

// An archive of diskette images stands for each of its images, in name
// order; every other medium for itself.
std::vector<std::string> media_of(const std::vector<std::string>& given) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& m : given) {
    // A directory or a path that does not exist is no regular file and stays in the list as given,
    // for catalog_medium to deal with. The error code keeps the test from throwing.
    if (std::filesystem::is_regular_file(m, ec))
      for (auto& one : dos_media_in(m)) out.push_back(std::move(one));
    else
      out.push_back(m);
  }
  return out;
}

// Works on a copy, because the media list is replaced by its expansion. The totals and messages
// below therefore count images, not arguments: an archive of three images and one directory make
// four media.
int run(const Args& given) {
  Args a = given;
  a.media = media_of(a.media);
  // The order matters: the DOS layer is reset and the host settings are loaded before data_path_of
  // asks about drives, and the session is cleared before its settings are filled in below.
  dos_reset();
  dos_load_host_ini();
  console_open_memory();
  session.reset();
  std::string data_path, why;
  if (!data_path_of(a, data_path, why)) {
    std::fprintf(stderr, "kivcat: %s\n", shown(host_paths(why)).c_str());
    return kExitUsage;
  }
  if (db_initialize(kBufferCount, kBlockSize) != kDbSuccess) {
    std::fprintf(stderr, "kivcat: the catalogue engine cannot start: %s\n", db_error_message(db_error()));
    return kExitUsage;
  }
  Settings& s = session.settings;
  std::snprintf(s.data_path, sizeof s.data_path, "%s", data_path.c_str());
  // Built from the path just stored: "C:\DATA" gives "C:\DATA\kivdat", to which catalogue_file
  // adds ".db". It must be set before open_or_create_catalogue, which is handed no path.
  std::snprintf(s.db_base_path, sizeof s.db_base_path, "%s\\kivdat", s.data_path);
  int opened = open_or_create_catalogue(why);
  if (opened < 0) {
    // When another program holds the catalogue, the general reason is replaced by one that names
    // the holder. The other reasons stay as they were returned.
    if (db_error() == kDbInUse) why = engine_failure_text("add to", catalogue_file());
    std::fprintf(stderr, "kivcat: %s\n", shown(host_paths(why)).c_str());
    return kExitUsage;
  }
  if (opened == 1)
    std::fprintf(stderr, "kivcat: created the catalogue %s with its 27 fields and 12 indexes\n",
                 shown(catalogue_file()).c_str());

  Progress progress;
  progress.total = a.media.size();
  int failed = 0;
  size_t done = 0;
  // A signal finishes the medium in hand or undoes it, then ends the run.
  stop_signals_install();
  const BatchOptions& options = a.options;
  // The signal is looked at before each medium, and done moves only when a pass completes. A break
  // therefore leaves the interrupted medium out: stopped during the third of five, the closing
  // message says 2 of 5.
  for (size_t i = 0; i < a.media.size() && !stop_signal(); ++i, ++done) {
    const std::string& medium = a.media[i];
    progress.step(i, medium);
    BatchResult result;
    auto entries = [&](int32_t stored, int32_t expected) { progress.entries(i, medium, stored, expected); };
    if (catalog_medium(medium, options, result, entries) != 0) {
      // An interrupted medium also returns nonzero, so this is tested first; it is neither counted
      // as failed nor reported as an error.
      if (result.interrupted) break;
      ++failed;
      progress.say("kivcat: " + shown(medium) + ": " + shown(host_paths(result.error)));
    } else if (result.skipped) {
      // A skipped medium is no failure and leaves the exit status at 0.
      progress.say(shown(medium) + ": already diskette " + std::to_string(result.diskno) + " of tray " +
                   a.options.tray + " as \"" + shown_cp437(result.title) +
                   "\"; left alone (--replace catalogues it again)");
    } else if (!progress.terminal) {
      // Without a terminal there is no bar, so each stored medium gets a line instead.
      progress.say(shown(medium) + ": diskette " + std::to_string(result.diskno) + " of tray " + a.options.tray +
                   ", \"" + shown_cp437(result.title) + "\", " + std::to_string(result.records) +
                   (result.records == 1 ? " record" : " records"));
    }
  }
  progress.step(a.media.size(), "");
  // Moves off the bar's line, so that the summaries below start on their own.
  if (progress.terminal) std::fputc('\n', stderr);
  // Closed before the summaries are printed, since the message about a signal says that the
  // catalogue is closed. A break out of the loop passes here as well.
  catalog_close();
  (void)db_terminate();
  if (failed)
    std::fprintf(stderr, "kivcat: %d of %zu %s failed\n", failed, a.media.size(),
                 a.media.size() == 1 ? "medium" : "media");
  // A signal outweighs failed media: the count above is still printed, but the status is the
  // signal's, such as 143 for SIGTERM (128 + 15).
  if (int sig = stop_signal()) {
    std::fprintf(stderr, "kivcat: stopped by signal %d after %zu of %zu media; the catalogue is closed\n", sig,
                 done, a.media.size());
    return stop_signal_status(sig);
  }
  return failed ? kExitSomeFailed : kExitOk;
}

// The old form's options: a command line that begins with one of them is an
// add, as it was before the commands had names.
bool is_add_option(const std::string& arg) {
  // Help and version options are not listed, because kivcat_main answers them before it asks.
  static const char* const kOptions[] = {"--data",     "--tray",     "--summary", "--detail", "--title-from",
                                         "--category", "--subject",  "--replace", "--"};
  for (const char* o : kOptions)
    if (arg == o) return true;
  return false;
}

int add(const std::vector<std::string>& args) {
  Args a;
  // Any status from 0 up ends the command here, including the 0 after --help, so the catalogue is
  // opened only for a complete command line.
  if (int rc = parse(args, a); rc >= 0) return rc;
  return run(a);
}

int kivcat_main(const std::vector<std::string>& args) {
  if (args.empty()) return usage_error("no command given");
  const std::string& first = args[0];
  if (first == "--help" || first == "-h") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (first == "--version") return cli_version("kivcat");
  // --data applies to every command and may come before its name.
  std::vector<std::string> common;
  size_t at = 0;
  // Collects leading pairs only. A --data with no value after it stays in place, matches no
  // command and goes to add, whose parse reports the missing directory.
  while (at + 1 < args.size() && args[at] == "--data") {
    common.insert(common.end(), {args[at], args[at + 1]});
    at += 2;
  }
  if (at < args.size()) {
    const std::string& command = args[at];
    // The leading pairs go in front of the command's own arguments: "--data D find X" calls
    // kivcat_find with "--data D X". For add, a --data after the name comes later in the list and
    // so wins.
    std::vector<std::string> rest = common;
    rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());
    if (command == "add") return add(rest);
    if (command == "find") return kivcat_find(rest);
    if (command == "disks") return kivcat_disks(rest);
    if (command == "export") return kivcat_export(rest);
  }
  // Reached when no command name followed the leading pairs. The whole line is passed on
  // unchanged, so "--data D --tray 5 a.img" keeps its --data.
  if (is_add_option(first)) return add(args);
  if (first.size() > 1 && first[0] == '-') return usage_error("unknown option " + first);
  return usage_error("unknown command '" + first + "' (add, find, disks or export)");
}

}  // namespace
}  // namespace kiv

int main(int argc, char** argv) {
  // Leaves out the program's name, so args[0] is the first word the user typed.
  const std::vector<std::string> args(argv + 1, argv + argc);
  return kiv::cli_close_stdout("kivcat", kiv::kivcat_main(args));
}
