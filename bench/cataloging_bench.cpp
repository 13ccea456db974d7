// Cataloguing one full diskette root (224 entries) in detail, without
// comments, into a catalogue that already holds 100,000 records, on the
// memory console with the program's 22-buffer pool. The time from the end of
// the form to "COMPLETE" is the program's own: every key is there at once.
// The engine's share is measured by wrapping its entry points at link time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/engine_clock.h"
#include "catalog/catalog.h"
#include "engine/engine.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "screen/screen.h"
#include "shell/shell.h"

using Clock = kiv::BenchClock;

namespace kiv {
namespace {

constexpr int kCatalogRecords = 100000;
constexpr int kFiles = 220, kDirs = 3;  // with the volume label, 224 entries
// The whole run is judged against this one figure: main returns 0 when the measured total is below
// it and 1 otherwise. The engine's share is only printed and has no limit of its own.
constexpr double kBudgetMs = 50.0;

std::string scratch(const char* name) {
  // mkdtemp overwrites the six X characters in place with a unique suffix, so the string must be
  // writable and the value returned is the name of the directory really made.
  std::string pattern = (std::filesystem::temp_directory_path() / name).string() + "XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  return pattern;
}

// The seed is fixed, so each run gets the same file sizes, from 0 to 2,999 bytes. Every third
// file, counting from 0, is an EXE. The host directory then becomes drive A with a volume label,
// which supplies the last of the 224 entries.
void make_diskette(const std::string& dir) {
  std::mt19937 rng(7);
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "FILE%04d.%s", i, i % 3 ? "TXT" : "EXE");
    std::ofstream(dir + "/" + name) << std::string(rng() % 3000, 'x');
  }
  for (int i = 0; i < kDirs; ++i) std::filesystem::create_directory(dir + "/DIR" + std::to_string(i));
  dos_map_drive('A', dir);
  dos_set_drive_label('A', "BENCH");
}

// Catalogue-shaped records: one header for every 30 or so entries.
void make_catalog() {
  // The base path is a DOS path on drive D, so main maps that drive, fills in the setting and
  // initializes the engine before it calls this.
  db_handle db = db_create(session.settings.db_base_path, 0, kFieldNames);
  if (!db) {
    std::fprintf(stderr, "cannot create the catalogue: %s\n", db_error_message(db_error()));
    std::exit(2);
  }
  std::mt19937 rng(11);
  int disk = 0;
  std::vector<std::string> v(kFieldCount);
  // The extra last element stays null, since the loop below fills only the first kFieldCount
  // pointers.
  std::vector<const char*> p(kFieldCount + 1, nullptr);
  for (int n = 0; n < kCatalogRecords;) {
    ++disk;
    // Numbers run from 1 to 999 within a tray and the pair never repeats: disk 998 is number 999
    // in tray 1, disk 999 is number 1 in tray 2. At 31 records a diskette, 100,000 records need
    // 3,226 diskettes and reach only tray 4, so tray 99, which the script in main types, is still
    // empty.
    const std::string diskno = std::to_string(disk % 999 + 1), tray = std::to_string(1 + disk / 999);
    // Pass -1 writes the header and passes 0 to 29 the entries. The test on n can cut the last
    // diskette short: 3,225 full ones make 99,975 records, and the last gets its header and 24
    // entries.
    for (int e = -1; e < 30 && n < kCatalogRecords; ++e, ++n) {
      std::fill(v.begin(), v.end(), std::string());
      v[0] = diskno, v[1] = tray;
      if (e < 0) {
        v[2] = "Diskette " + diskno, v[3] = "UTILITIES", v[4] = "DISK", v[8] = "NO LABEL";
        v[9] = "30", v[10] = "0", v[11] = std::to_string(rng() % 1400000), v[22] = "12/21/26";
        v[25] = "H", v[26] = "D";
      } else {
        char name[16];
        std::snprintf(name, sizeof name, "F%06X.DAT", static_cast<unsigned>(rng() & 0xFFFFFF));
        v[13] = name, v[14] = "F", v[15] = "03/14/91", v[16] = "10:22 am";
        v[17] = std::to_string(rng() % 200000), v[21] = "*", v[26] = "R";
      }
      // The pointers are taken anew for each record, because assigning to a string may move its
      // characters.
      for (int i = 0; i < kFieldCount; ++i) p[i] = v[i].c_str();
      if (db_add(db, nullptr, p.data()) != kDbSuccess) {
        std::fprintf(stderr, "add failed: %s\n", db_error_message(db_error()));
        std::exit(2);
      }
    }
  }
  // The records were added with a null index handle; the indexes are built here in one go over the
  // finished data.
  if (catalog_create_indexes(db) != 0) {
    std::fprintf(stderr, "index build failed: %s\n", db_error_message(db_error()));
    std::exit(2);
  }
  if (db_close(db) != 1) std::exit(2);
}

// One wait for the keyboard: the text that the message line must contain, the keys to answer with,
// and where to store the time at which the prompt came up, or null if it is not timed.
struct Step {
  const char* expect;
  std::vector<int> keys;
  Clock::time_point* mark;
};

}  // namespace
}  // namespace kiv

int main() {
  using namespace kiv;
  const std::string floppy = scratch("kivbfl"), data = scratch("kivbdt");
  console_open_memory();
  vid_reset();
  // The comma expression clears the screen for its effect alone; only the result of scr_capture is
  // compared with 0. The calls run from left to right and stop at the first failure.
  if (vid_init() < 0 || (scr_clear(7, 0), scr_capture(80, 25)) < 0 || create_shared_windows() < 0) {
    std::fprintf(stderr, "no screen\n");
    return 2;
  }
  dos_reset();
  make_diskette(floppy);
  dos_map_drive('D', data);
  session.drive_count = dos_drive_count();
  std::snprintf(session.settings.db_base_path, sizeof session.settings.db_base_path, "D:\\KIVDAT");
  std::snprintf(session.today, sizeof session.today, "12/21/26");
  if (db_initialize(22, 512) != kDbSuccess) return 2;

  std::printf("building a catalogue of %d records ...\n", kCatalogRecords);
  std::fflush(stdout);
  make_catalog();

  Clock::time_point start{}, done{};
  // The script must list the prompts in the order in which the command shows them. The measured
  // span opens when the filter prompt waits for a key and closes when the completion message does,
  // so it takes in the three questions and the comments prompt between them.
  const std::vector<Step> steps = {
      {"Enter TRAY", {'9', '9', 13}, nullptr},
      {"Enter the DISK number", {kKeyF1}, nullptr},
      {"Enter FILTER", {13}, &start},
      {"Insert DISKETTE", {13}, nullptr},
      {"Is this acceptable?", {'y'}, nullptr},
      {"ADD this to DATABASE?", {'y'}, nullptr},
      {"<S>UMMARY or <D>ETAIL", {'d'}, nullptr},
      {"add COMMENTS", {'n'}, nullptr},
      {"diskette COMPLETE", {' '}, &done},
      {"Enter the DISK number", {27}, nullptr},
  };
  std::size_t next = 0;
  Clock::duration engine_at_start{}, engine_at_done{};
  // Keys are supplied only when the queue has run dry, so each answer is tied to the prompt then
  // on the message line. A prompt out of turn ends the bench instead of receiving a key meant for
  // another. The lambda holds references to locals of main, which outlive the command.
  console_memory_set_exhausted_handler([&] {
    const std::string line = console_memory_row_text(kMsgLineTop + 1);
    if (next >= steps.size() || line.find(steps[next].expect) == std::string::npos) {
      std::fprintf(stderr, "unexpected prompt: %s\n", line.c_str());
      std::exit(2);
    }
    const Step& s = steps[next++];
    if (s.mark) {
      *s.mark = Clock::now();
      (s.mark == &start ? engine_at_start : engine_at_done) = g_engine.spent;
    }
    for (int k : s.keys) console_memory_push_code(k);
  });
  // A command that returns 0 but leaves steps unused did not reach every prompt, and its times
  // would mean nothing.
  if (catalog_command() != 0 || next != steps.size()) {
    std::fprintf(stderr, "the cataloguing did not run through\n");
    return 2;
  }
  // The engine clock has been adding up since the catalogue was built, so the share is the
  // difference of two readings taken at the same prompts as the times.
  const Clock::duration engine = engine_at_done - engine_at_start;
  const double total_ms = std::chrono::duration<double, std::milli>(done - start).count();
  const double engine_ms = std::chrono::duration<double, std::milli>(engine).count();
  std::printf("detail cataloguing of %d entries into %d records: %.2f ms (budget %.0f ms)\n",
              kFiles + kDirs + 1, kCatalogRecords, total_ms, kBudgetMs);
  std::printf("  engine %.2f ms (%.0f%%), the rest %.2f ms; record count now %d\n", engine_ms,
              total_ms > 0 ? 100.0 * engine_ms / total_ms : 0.0, total_ms - engine_ms,
              static_cast<int>(session.record_count));
  (void)db_terminate();  // the figures are out; the files are scratch
  std::filesystem::remove_all(floppy);
  std::filesystem::remove_all(data);
  return total_ms < kBudgetMs ? 0 : 1;
}
