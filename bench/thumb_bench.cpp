// Thumb thru over a catalogue of 100,000 records with the program's pool of
// 22 buffers: how long the program itself takes, from a key to its next key
// wait, for the opening search and for each Next, Previous and Match.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "browse/browse.h"
#include "catalog/catalog.h"
#include "catalog/catalog_db.h"
#include "platform/dos.h"
#include "screen/screen.h"

namespace kiv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDiskettes = 5000;
constexpr int kEntriesPerDiskette = 19;  // with the header, 100,000 records
// Keys pressed in a run unless its last field says otherwise; the two runs in main that start at
// the front of an index press one.
constexpr int kSteps = 200;

// Builds the shared windows that the browsing code draws in through session.windows, so main calls
// it after the screen is set up and before thumb_thru. Failure ends the program with code 2. The
// message line is the one window put on screen here.
void make_windows() {
  struct Look {
    SharedWindow SharedWindows::*slot;
    int width, height;
  };
  const Look looks[] = {{&SharedWindows::msgline, 80, 3},      {&SharedWindows::index_build, 41, 8},
                        {&SharedWindows::file_heading, 76, 6}, {&SharedWindows::disk_info, 65, 9},
                        {&SharedWindows::comments, 65, 3},     {&SharedWindows::progress, 31, 6}};
  for (const Look& l : looks) {
    SharedWindow& s = session.windows.*l.slot;
    if (win_create(&s.win, l.width, l.height) < 0) std::exit(2);
    win_add_border(s.win, &s.border, 'd', 's', clr_black, clr_white);
    win_fill(s.win, &s.colours, clr_black, clr_white, -1);
  }
  win_show(session.windows.msgline.win, 0, kMsgLineTop, 1);
}

// Each diskette becomes one header record followed by its 19 file records. db_add takes its values
// from the shared field buffers, so they are reset before each record; otherwise a file would
// inherit the title or category of the record before it.
void fill_catalogue() {
  db_handle db = db_open(session.settings.db_base_path);
  if (!db) std::exit(2);
  CatalogFields& f = catalog_fields();
  const char* const cats[] = {"UTIL", "GAMES", "WORD", "GRAPHICS", "BACKUP"};
  for (int d = 0; d < kDiskettes; ++d) {
    f.reset();
    // Number and tray together are unique: 100 numbers in each of 50 trays. For d = 2449 this
    // gives disk 50 (2449 % 100 + 1) in tray 25 (2449 / 100 + 1), the diskette that the "50\r25\r"
    // runs look up.
    std::snprintf(f.diskno, sizeof f.diskno, "%d", d % 100 + 1);
    std::snprintf(f.disktray, sizeof f.disktray, "%d", d / 100 + 1);
    std::snprintf(f.disktitle, sizeof f.disktitle, "DISKETTE %d", d);
    // Five categories share 1,000 diskettes each and 50 subjects share 100 each, so 200 Match
    // steps on one category do not run out of diskettes.
    std::snprintf(f.disk_cat, sizeof f.disk_cat, "%s", cats[d % 5]);
    std::snprintf(f.disk_sub, sizeof f.disk_sub, "SUBJECT %d", d % 50);
    std::snprintf(f.labeldate, sizeof f.labeldate, "12/21/26");
    std::snprintf(f.header, sizeof f.header, "H");
    std::snprintf(f.rec_type, sizeof f.rec_type, "D");
    if (db_add(db, nullptr, field_buffers()) != kDbSuccess) std::exit(2);
    // A copy, because f refers to the shared buffers and the reset in the loop below wipes the
    // number and tray that the file records still need.
    const CatalogFields head = f;
    for (int e = 0; e < kEntriesPerDiskette; ++e) {
      f.reset();
      std::snprintf(f.diskno, sizeof f.diskno, "%s", head.diskno);
      std::snprintf(f.disktray, sizeof f.disktray, "%s", head.disktray);
      // The first file has the same name on all 5,000 diskettes, which gives the Match run its
      // duplicates. The others are unique: d = 2500 and e = 1 make F250001.DAT, so a search for
      // F2500 has no exact match.
      if (e == 0)
        std::snprintf(f.filename, sizeof f.filename, "README.TXT");
      else
        std::snprintf(f.filename, sizeof f.filename, "F%04d%02d.DAT", d, e);
      std::snprintf(f.type, sizeof f.type, "F");
      std::snprintf(f.size, sizeof f.size, "%d", 1000 + e);
      std::snprintf(f.rec_type, sizeof f.rec_type, "R");
      if (db_add(db, nullptr, field_buffers()) != kDbSuccess) std::exit(2);
    }
  }
  if (db_close(db) != kDbSuccess) std::exit(2);
}

// One measured run: criteria is typed as a whole to start the search, then step_key is pressed
// steps times, one key for each wait of the program.
struct Run {
  const char* name;
  int mode;
  std::string criteria;
  int step_key;
  int steps = kSteps;
};

int g_shown = 0;  // key waits with a record on display

// Time from each key handed to the program to its next key wait.
std::vector<double> time_run(const Run& run) {
  // One entry for each key wait, in order: the criteria, the steps, then Esc. The entries refer to
  // run and are used up while thumb_thru is running.
  std::deque<std::function<void()>> script;
  script.push_back([&] { console_memory_push_text(run.criteria); });
  for (int i = 0; i < run.steps; ++i) script.push_back([&] { console_memory_push_code(run.step_key); });
  script.push_back([] { console_memory_push_code(27); });
  std::vector<double> ms;
  Clock::time_point handed{};
  bool timing = false;
  // Called when the program wants a key and the console has none left, which marks the end of the
  // work on the previous input. The first call has nothing to measure and just hands over the
  // criteria; the second yields the time of the opening search, and later ones the time of each
  // step.
  console_memory_set_exhausted_handler([&] {
    // The clock is read before anything else here and again after the new keys are pushed, so the
    // handler's own work stays out of the samples.
    const Clock::time_point now = Clock::now();
    if (timing) ms.push_back(std::chrono::duration<double, std::milli>(now - handed).count());
    if (timing && browse_state.shown) ++g_shown;
    if (script.empty()) {  // an end of the index went back to the criteria
      // From here on Esc is pushed at each further wait until thumb_thru returns, and none of
      // those waits is timed.
      timing = false;
      console_memory_push_code(27);
      return;
    }
    // Moved out first, because pop_front destroys the entry that is about to be called.
    auto step = std::move(script.front());
    script.pop_front();
    step();
    timing = true;
    handed = Clock::now();
  });
  (void)thumb_thru(run.mode);
  // The handler refers to locals of this function, so it must be gone before they are.
  console_memory_set_exhausted_handler(nullptr);
  return ms;
}

// Takes its own copy to sort. With an even count the median is the upper of the two middle values:
// of 200 samples it is index 100, the 101st smallest.
void report(const char* what, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double m : ms) sum += m;
  std::printf("  %-34s %5zu  mean %7.3f ms  median %7.3f ms  max %7.3f ms  %s\n", what, ms.size(),
              sum / static_cast<double>(ms.size()), ms[ms.size() / 2], ms.back(),
              ms.back() < 1.0 ? "under 1 ms" : "OVER 1 ms");
}

}  // namespace
}  // namespace kiv

int main() {
  using namespace kiv;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kivthumb" + std::to_string(std::rand()));
  std::filesystem::create_directories(dir);
  console_open_memory();
  if (vid_init() < 0) return 2;
  scr_capture(80, 25);
  make_windows();
  if (db_initialize(22, 512) != kDbSuccess) return 2;
  // Drive C stands for the temporary directory, so this must come before catalog_create and
  // anything else that uses the C:\DATA paths below. Drives count from A as 0, which makes C
  // number 2.
  dos_map_drive('C', dir.string());
  if (dos_set_drive(2) != 0) return 2;
  std::snprintf(session.settings.data_path, sizeof session.settings.data_path, "C:\\DATA");
  std::snprintf(session.settings.db_base_path, sizeof session.settings.db_base_path,
                "C:\\DATA\\kivdat");
  if (catalog_create() != 0) return 2;

  const Clock::time_point t0 = Clock::now();
  fill_catalogue();
  std::printf("Thumb thru over %d records, 22 buffers of 512 bytes (built in %.1f s)\n",
              kDiskettes * (kEntriesPerDiskette + 1),
              std::chrono::duration<double>(Clock::now() - t0).count());

  // Each \r ends one criteria field. The Y after a file name answers the closest-match question,
  // which comes up because no file has exactly that name.
  const Run runs[] = {
      {"disk and tray, Next", kThumbDiskTray, "50\r25\r", 'n'},
      {"disk and tray, Previous", kThumbDiskTray, "50\r25\r", 'p'},
      {"category, Match", kThumbCategory, "Graphics\r", 'm'},
      {"subject, Next", kThumbSubject, "Subject 25\r", 'n'},
      {"file name, Match", kThumbFilename, "Readme.txt\r", 'm'},
      {"file name, Next", kThumbFilename, "F2500\rY", 'n'},
      // The worst case: every file record stands before the first category
      // and is stepped over on the way to the beginning.
      {"category, Previous from the first", kThumbCategory, "Backup\r", 'p', 1},
      {"file name, Previous from the first", kThumbFilename, "F0000\rY", 'p', 1},
  };
  for (const Run& r : runs) {
    g_shown = 0;
    std::vector<double> ms = time_run(r);
    // No sample means that no key wait followed the criteria, so there is nothing to report.
    if (ms.empty()) continue;
    std::printf("%s (a record on display at %d of %zu key waits)\n", r.name, g_shown, ms.size() + 1);
    // The first sample is the search, not a step; it is reported alone and removed so that it does
    // not distort the step figures.
    report("opening search", {ms.front()});
    ms.erase(ms.begin());
    if (!ms.empty()) ms.pop_back();  // the Esc that ends the run
    report("each step", ms);
  }
  db_reset();
  std::filesystem::remove_all(dir);
  return 0;
}
