// Random keystrokes through the whole program on the memory console: every
// menu, form, prompt, the viewer and the directory browser over fixture
// drives, the printer going to a file. A session ends when the keys choose
// "QUIT to DOS" or when its share of keys runs out (then the program is ended
// as a termination signal would: the engine closes what is open). After each,
// the catalogue must pass the engine's full check and hold only records of
// the kinds a store step makes.
//
//   kiv_soak_ui [--keys N] [--seconds S] [--seed X] [--budget STEPS]
#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "browse/browse.h"
#include "catalog/catalog.h"
#include "catalog/diskette.h"
#include "catalog/form_fields.h"
#include "dirbrowse/dirbrowse.h"
#include "engine/db_check.h"
#include "platform/dos.h"
#include "platform/critical.h"
#include "platform/exec.h"
#include "platform/printer.h"
#include "print/print.h"
#include "reports/reports.h"
#include "screen/screen.h"
#include "shell/config.h"
#include "shell/main_menu.h"
#include "shell/shell.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

constexpr size_t kKeyLog = 80;
constexpr int64_t kDefaultBudget = 5'000'000;  // console calls for one key
constexpr int kWatchdogSeconds = 60;           // wall time without a key

struct SessionEnd {};
struct AbortExit {};  // Abort at a critical error ends the program

[[noreturn]] void abort_exit(int) { throw AbortExit{}; }

struct Soak {
  uint64_t seed = 0;
  std::mt19937_64 rng;
  int64_t keys = 0, key_limit = 0, session_keys = 0, session_limit = 0;
  int64_t sessions = 0, quits = 0, ended = 0, aborts = 0, checks = 0, records_seen = 0;
  std::chrono::steady_clock::time_point deadline;
  bool by_time = false;
  std::deque<std::string> log;
  std::deque<KeyEvent> pending;  // the rest of a burst
  std::atomic<int64_t> progress{0};
  fs::path root;
  int64_t budget = kDefaultBudget;
};
Soak soak;

// ---- Keys -------------------------------------------------------------------

struct WeightedKey {
  KeyEvent key;
  int weight;
  const char* name;
};

std::vector<WeightedKey> make_keys() {
  std::vector<WeightedKey> k;
  auto code = [&](int c, int w, const char* n) { k.push_back({key_for_code(c), w, n}); };
  // Menu hot keys and answers, more often than the other letters.
  for (const char* s = "CTILDSQYNRBEMPAFVGHOUWX"; *s; ++s) {
    static char names[64][2];
    const int i = static_cast<int>(s - "CTILDSQYNRBEMPAFVGHOUWX");
    names[i][0] = *s;
    code(*s, 3, names[i]);
    code(*s + 32, 3, names[i]);
  }
  static const char kRest[] = "jkzJKZ";
  for (const char* s = kRest; *s; ++s) code(*s, 1, "letter");
  for (char d = '0'; d <= '9'; ++d) code(d, 3, "digit");
  code(' ', 1, "Space");
  code('.', 1, ".");
  code('*', 1, "*");
  code('\\', 1, "\\");
  code(':', 1, ":");
  code(13, 40, "Enter");
  code(27, 20, "Esc");
  code(9, 6, "Tab");
  code(8, 3, "Backspace");
  for (int f = 59; f <= 68; ++f) code(-f, f == 59 ? 8 : 2, "F-key");
  for (int s : {72, 80}) code(-s, 10, "Up/Down");
  for (int s : {75, 77}) code(-s, 3, "Left/Right");
  for (int s : {71, 79, 73, 81}) code(-s, 3, "Home/End/PgUp/PgDn");
  code(-82, 2, "Ins");
  code(-83, 2, "Del");
  code(3, 2, "Ctrl-C");
  code(4, 3, "Ctrl-D");
  code(16, 3, "Ctrl-P");
  code(23, 2, "Ctrl-W");
  k.push_back({key_for_alt('s'), 2, "Alt-S"});
  k.push_back({key_for_alt('h'), 2, "Alt-H"});
  return k;
}

const std::vector<WeightedKey>& keys() {
  static const std::vector<WeightedKey> k = make_keys();
  return k;
}

std::string describe(const KeyEvent& k) {
  if (k.code > 32 && k.code < 127) return std::string(1, static_cast<char>(k.code));
  char buf[24];
  std::snprintf(buf, sizeof buf, "<%d>", k.code);
  return buf;
}

void print_log(const char* why) {
  std::fprintf(stderr, "\nsoak-ui FAILED: %s\nseed %llu, key %lld (session %lld, key %lld of it)\nlast keys:",
               why, static_cast<unsigned long long>(soak.seed), static_cast<long long>(soak.keys),
               static_cast<long long>(soak.sessions), static_cast<long long>(soak.session_keys));
  for (const std::string& s : soak.log) std::fprintf(stderr, " %s", s.c_str());
  std::fprintf(stderr, "\nscreen:\n");
  for (int r = 0; r < kConsoleRows; ++r) std::fprintf(stderr, "|%s|\n", console_memory_row_text(r).c_str());
  std::fflush(stderr);
}

[[noreturn]] void fail(const std::string& why) {
  print_log(why.c_str());
  std::_Exit(1);
}

bool out_of_keys() {
  if (soak.by_time) return std::chrono::steady_clock::now() >= soak.deadline;
  return soak.keys >= soak.key_limit;
}

KeyEvent random_key();

bool next_key(bool polling, KeyEvent& out) {
  // A loop looking for a key now and then finds one, as when a user types
  // during a long run; most looks find none, so the loop goes on.
  if (polling && soak.rng() % 8 != 0) return false;
  if (soak.session_keys >= soak.session_limit || out_of_keys()) throw SessionEnd{};
  if (soak.pending.empty() && soak.rng() % 16 == 0) {
    // Now and then a few keys that mean something together, so the runs get
    // past the prompts into stored diskettes: a tray, a drive and filter.
    static const char* const kBursts[] = {"1\r", "2\r", "12\r", "A:*.*\r", "B:\\*.*\r", "A:\\SUBDIR\\*.*\r",
                                          "D:*.*\r", "C\r", "yd", "ys", "y", "*.EXE\r", "Games\t"};
    const char* b = kBursts[soak.rng() % std::size(kBursts)];
    for (; *b; ++b) soak.pending.push_back(key_for_char(static_cast<unsigned char>(*b)));
    if (soak.rng() % 2) soak.pending.push_back(key_for_scan(kScanF1));
  }
  if (!soak.pending.empty()) {
    out = soak.pending.front();
    soak.pending.pop_front();
  } else {
    out = random_key();
  }
  ++soak.keys;
  ++soak.session_keys;
  soak.progress.store(soak.keys, std::memory_order_relaxed);
  soak.log.push_back(describe(out));
  if (soak.log.size() > kKeyLog) soak.log.pop_front();
  return true;
}

KeyEvent random_key() {
  KeyEvent out;
  int total = 0;
  for (const WeightedKey& k : keys()) total += k.weight;
  int pick = static_cast<int>(soak.rng() % static_cast<uint64_t>(total));
  for (const WeightedKey& k : keys()) {
    if ((pick -= k.weight) < 0) {
      out = k.key;
      break;
    }
  }
  return out;
}

// ---- Fixtures ---------------------------------------------------------------

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// A diskette with a few files and a sub-directory, made afresh each session
// because the browser may delete, move or copy its files.
void make_diskette(const fs::path& dir, int n) {
  fs::remove_all(dir);
  fs::create_directories(dir / "SUBDIR");
  write_file(dir / "README.TXT", "read me " + std::to_string(n) + "\n");
  write_file(dir / "GAME.EXE", std::string(1000 + 100 * static_cast<size_t>(n), 'x'));
  write_file(dir / "NOTES.DOC", "notes\n");
  write_file(dir / "RUN.BAT", "echo hello\n");
  write_file(dir / "SUBDIR" / "INNER.DAT", "inner\n");
  if (n == 2) write_file(dir / "LongFileName.txt", "an alias\n");
}

void reset_program_state() {
  // A session cut short may leave the browser's windows and pads made: they
  // go while the window table still holds them.
  program_reset();
  console_open_memory();
}

void prepare_session() {
  reset_program_state();
  make_diskette(soak.root / "A", 1);
  make_diskette(soak.root / "B", 2);
  fs::create_directories(soak.root / "C" / "START");
  dos_map_drive('A', (soak.root / "A").string());
  dos_map_drive('B', (soak.root / "B").string());
  dos_map_drive('C', (soak.root / "C").string());
  dos_map_drive('D', (soak.root / "NOT-MOUNTED").string());  // not ready
  if (dos_set_drive(2) != 0 || dos_chdir("C:\\START") != 0) fail("cannot enter C:\\START");
  fs::remove(soak.root / "prn.out");
  printer_set_device((soak.root / "prn.out").string());
  dos_set_abort_exit(abort_exit);
  console_memory_set_key_source(next_key);
  console_memory_set_step_budget(soak.budget, [] { fail("a key took more than its step budget (a hang)"); });
}

// ---- Checks -----------------------------------------------------------------

bool strcasecmp_ascii(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

int field_number(const char* name) {
  for (int i = 0; i < kFieldCount; ++i)
    if (strcasecmp_ascii(kFieldNames[i], name)) return i;
  fail(std::string("no field ") + name);
}

bool first_letter_in(const char* field, const char* allowed) {
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(field[0])));
  return c != '\0' && std::strchr(allowed, c) != nullptr;
}

// The catalogue as the program left it: the engine's full check, and every
// record a diskette header ("H", summary or detail) or an entry ("R" with
// file, directory or volume type).
void check_catalogue(const std::string& base) {
  if (base.empty()) return;
  // No catalogue (never created, or destroyed): nothing to check.
  const std::string data_file = dos_host_path((base + ".DB").c_str());
  if (data_file.empty() || !fs::exists(data_file)) return;
  if (db_initialize(22, 512) != kDbSuccess) fail("engine does not start for the check");
  db_handle db = db_open_read_only(base.c_str());
  if (!db) {
    const int err = db_error();
    fail("catalogue does not open after the session: " + std::string(db_error_text(err)));
  }
  const DbCheckReport report = db_check(db);
  if (!report.ok()) {
    std::string all;
    for (const std::string& p : report.problems) all += "\n  " + p;
    fail("catalogue fails the check:" + all);
  }
  ++soak.checks;
  index_handle physical = db_get_index(db, "Physical Index");
  char* fields[kFieldCount + 1];
  std::vector<char> buffer(32768);
  const int header = field_number("header"), rec_type = field_number("rec_type"), type = field_number("type");
  for (int r = db_first(db, physical); r == kDbSuccess; r = db_next(db, physical)) {
    if (db_read(db, physical, fields, buffer.data(), static_cast<int>(buffer.size())) != kDbSuccess)
      fail("a record of the catalogue cannot be read");
    ++soak.records_seen;
    const bool is_header = first_letter_in(fields[header], "H") && first_letter_in(fields[rec_type], "SD");
    const bool is_entry = first_letter_in(fields[rec_type], "R") && first_letter_in(fields[type], "FDV");
    if (!is_header && !is_entry)
      fail(std::string("a record no store step makes: header '") + fields[header] + "' rec_type '" +
           fields[rec_type] + "' type '" + fields[type] + "'");
  }
  if (db_close(db) != kDbSuccess) fail("closing the checked catalogue failed");
  (void)db_terminate();  // nothing is open any more
}

void run_session() {
  prepare_session();
  ++soak.sessions;
  soak.session_keys = 0;
  soak.pending.clear();
  soak.session_limit = 50 + static_cast<int64_t>(soak.rng() % 4000);
  std::string base;
  try {
    const int status = shell_main();
    if (status != 0) fail("the program ended with status " + std::to_string(status));
    ++soak.quits;
  } catch (const SessionEnd&) {
    ++soak.ended;
    // As a termination signal does: the engine writes what is open. What it
    // could not write is the session's to lose; the check that follows sees it.
    (void)db_terminate();
  } catch (const AbortExit&) {
    ++soak.aborts;
  } catch (const ConsoleScriptExhausted&) {
    fail("a key was read with the key source off");
  }
  base = session.settings.db_base_path;
  console_memory_set_key_source(nullptr);
  console_memory_set_step_budget(0, nullptr);
  db_reset();
  check_catalogue(base);
}

void on_fatal(int sig) {
  print_log(sig == SIGSEGV ? "segmentation fault" : sig == SIGABRT ? "abort" : "fatal signal");
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace
}  // namespace kiv

int main(int argc, char** argv) {
  using namespace kiv;
  int64_t keys = 20000;
  double seconds = 0;
  soak.seed = std::random_device{}();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--keys") keys = std::atoll(argv[i + 1]);
    else if (a == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (a == "--budget") soak.budget = std::atoll(argv[i + 1]);
    else if (a == "--seed") soak.seed = std::strtoull(argv[i + 1], nullptr, 10);
    else {
      std::fprintf(stderr, "usage: kiv_soak_ui [--keys N] [--seconds S] [--seed X] [--budget STEPS]\n");
      return 2;
    }
  }
  // A command shell or program the keys start must end at once.
  std::string comspec;
  if (!dos_getenv("COMSPEC", comspec) || fs::path(comspec).filename() != "true") {
    std::fprintf(stderr, "kiv_soak_ui: run with COMSPEC=/bin/true so that no shell waits for input\n");
    return 2;
  }
  soak.rng.seed(soak.seed);
  soak.key_limit = keys;
  soak.by_time = seconds > 0;
  soak.deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  soak.root = fs::temp_directory_path() / ("kivsoak" + std::to_string(soak.seed % 100000));
  fs::remove_all(soak.root);
  fs::create_directories(soak.root);
  std::fprintf(stderr, "soak-ui: seed %llu\n", static_cast<unsigned long long>(soak.seed));
  std::signal(SIGSEGV, on_fatal);
  std::signal(SIGABRT, on_fatal);
  std::thread([] {
    int64_t last = -1;
    int still = 0;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const int64_t now = soak.progress.load(std::memory_order_relaxed);
      still = now == last ? still + 1 : 0;
      last = now;
      if (still >= kWatchdogSeconds) {
        std::fprintf(stderr, "\nsoak-ui FAILED: no key taken for %d s (a hang); seed %llu, key %lld\n",
                     kWatchdogSeconds, static_cast<unsigned long long>(soak.seed), static_cast<long long>(now));
        std::_Exit(1);
      }
    }
  }).detach();
  const auto start = std::chrono::steady_clock::now();
  while (!out_of_keys()) run_session();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "soak-ui: %lld keys in %lld sessions (%lld quit, %lld aborted, %lld ended), %lld checks over %lld records, "
              "%.1f s: ok\n",
              static_cast<long long>(soak.keys), static_cast<long long>(soak.sessions),
              static_cast<long long>(soak.quits), static_cast<long long>(soak.aborts),
              static_cast<long long>(soak.ended),
              static_cast<long long>(soak.checks), static_cast<long long>(soak.records_seen), took);
  fs::remove_all(soak.root);
  return 0;
}
