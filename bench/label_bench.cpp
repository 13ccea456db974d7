// Labels by tray: 200 diskette labels out of a catalogue of 100,000 records,
// printed to a file, against the same labels collecting each diskette's
// files with a walk over the whole file-name index.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "labels/file_list.h"
#include "labels/labels.h"
#include "platform/dos.h"
#include "platform/printer.h"
#include "print/print.h"
#include "screen/screen.h"

namespace kiv {
namespace {

constexpr int kRecords = 100000;
constexpr int kTrayDiskettes = 200;  // diskettes in the tray the run prints
constexpr int kWalkSample = 5;       // labels timed with the whole-index walk

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The strings are taken by value, so they stay alive and unmoved while the pointers to them are in
// use. A null pointer closes the array.
void add(db_handle db, std::vector<std::string> v) {
  std::vector<const char*> p;
  for (auto& s : v) p.push_back(s.c_str());
  p.push_back(nullptr);
  if (db_add(db, nullptr, p.data()) != kDbSuccess) {
    std::fprintf(stderr, "db_add failed: %d\n", db_error());
    std::exit(1);
  }
}

// Diskettes of 10 to 30 entries, numbered from 1 in each tray as the
// cataloguing proposes them; every 20th of the first 4,000 is in tray 7.
void fill(db_handle db) {
  std::mt19937 rng(1991);
  const char* const exts[] = {"EXE", "COM", "TXT", "DOC", "BAT", "DAT"};
  constexpr int kOtherTrays = 30, kFirstOther = 8;
  int per_tray[kOtherTrays] = {};
  int records = 0, in_tray = 0;
  for (int disk = 1; records < kRecords; ++disk) {
    // Disks 20, 40 and so on up to 4,000 go to tray 7 until it holds 200. With a header and 20
    // entries on average, 4,000 diskettes take about 84,000 records, so the tray fills before the
    // record limit ends the loop.
    const bool ours = disk % 20 == 0 && in_tray < kTrayDiskettes;
    const int other = static_cast<int>(rng() % kOtherTrays);
    // Only the counter of the chosen tray moves on, so the numbers in each tray have no gaps. Disk
    // 20 becomes number 1 of tray 7; any other disk takes the next number of one of the trays 8 to
    // 37.
    const std::string no = std::to_string(ours ? ++in_tray : ++per_tray[other]);
    const std::string tray = ours ? "7" : std::to_string(kFirstOther + other);
    std::vector<std::string> h(kFieldCount);
    h[0] = no, h[1] = tray, h[2] = "Diskette " + no, h[3] = "UTILITIES", h[4] = "DISK";
    h[8] = "VOL" + no, h[9] = "20", h[10] = "1", h[11] = "123456", h[12] = "238592";
    h[22] = "12/20/26", h[23] = "A diskette of the benchmark", h[25] = "H", h[26] = "D";
    add(db, h);
    ++records;
    // The remainder is 0 to 20, which gives 10 to 30 entries. The last diskette may get fewer when
    // the record limit is reached.
    const int entries = 10 + static_cast<int>(rng() % 21);
    for (int e = 0; e < entries && records < kRecords; ++e, ++records) {
      std::vector<std::string> r(kFieldCount);
      r[0] = no, r[1] = tray, r[13] = "F" + std::to_string(rng() % 100000) + "." + exts[rng() % 6];
      // The first entry of a diskette is typed V, the second D and the rest F.
      r[14] = e == 0 ? "V" : e == 1 ? "D" : "F", r[17] = "1000", r[26] = "R";
      add(db, r);
    }
  }
}

// The diskette's entries as a walk over every record of the file-name index
// finds them.
std::vector<std::string> walk_entries(db_handle db, const std::string& no, const std::string& tray) {
  index_handle ix = db_get_index(db, "Idex4");
  std::vector<std::string> out;
  for (int r = db_first(db, ix); r == kDbSuccess; r = db_next(db, ix)) {
    // A record that cannot be loaded ends the walk early. The shorter list would then differ from
    // the one main compares it with.
    if (load_current_record(db, ix) != kDbSuccess) break;
    const CatalogFields& f = catalog_fields();
    // Clearing bit 0x20 turns a lower-case ASCII letter into its capital, so r and R both pass.
    // Number and tray must both match, since the same number occurs in many trays.
    if (no == f.diskno && tray == f.disktray && (f.rec_type[0] & ~0x20) == 'R')
      out.push_back(std::string(f.filename) + "|" + f.type);
  }
  return out;
}

}  // namespace
}  // namespace kiv

// The exit status is 0 only if the run takes less than a second and prints exactly 200 labels. A
// mismatch between the two ways of collecting files ends the bench with 1 before the run is timed.
int main() {
  using namespace kiv;
  const std::string dir = (std::filesystem::temp_directory_path() / "kiv_label_bench").string();
  // The directory name is fixed, so whatever an earlier run left there is removed before the
  // catalogue is created.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/data");
  console_open_memory();
  vid_init();
  scr_capture(80, 25);
  SharedWindows& w = session.windows;
  win_create(&w.msgline.win, 80, 3);
  win_create(&w.prompt.win, 65, 6);
  win_create(&w.progress.win, 31, 6);
  win_create(&w.index_build.win, 41, 8);
  dos_map_drive('C', dir);
  // Drives are numbered from 0 for A, so 2 selects the drive C mapped just above.
  dos_set_drive(2);
  std::snprintf(session.settings.db_base_path, sizeof session.settings.db_base_path, "C:\\DATA\\kivdat");
  if (db_initialize(22, 512) != 1) return 2;
  select_printer(kPrnEpson, kLabel275x275);
  // The printer's output goes to a file, which is read back at the end to count the labels.
  printer_set_device(dir + "/labels.prn");

  if (catalog_create() != 0 || catalog_open() != 0) return 1;
  std::printf("Labels by tray, %d labels out of %d records\n", kTrayDiskettes, kRecords);
  auto t = std::chrono::steady_clock::now();
  fill(session.catalog_db);
  std::printf("  catalogue built in %.1f s\n", seconds_since(t));

  // Both ways give the same files in the same order, so the same bytes.
  std::vector<std::string> sample;
  // The sample is numbers 37, 74, 111, 148 and 185, spread over the tray and all within its 200
  // diskettes.
  for (int n = 1; n <= kWalkSample; ++n) sample.push_back(std::to_string(n * 37));
  t = std::chrono::steady_clock::now();
  for (const std::string& no : sample) {
    const std::vector<std::string> walked = walk_entries(session.catalog_db, no, "7");
    std::vector<LabelEntry> found;
    if (!diskette_entries(session.catalog_db, no.c_str(), "7", found)) return 1;
    std::vector<std::string> listed;
    // Entries are joined in the same form that walk_entries uses, so the vectors compare equal
    // only if names, types and order agree.
    for (const LabelEntry& e : found) listed.push_back(e.filename + "|" + e.type);
    if (listed != walked) {
      std::printf("  MISMATCH on diskette %s\n", no.c_str());
      return 1;
    }
  }
  // The average covers the whole loop body: the walk, the lookup through diskette_entries and the
  // comparison.
  const double walk = seconds_since(t) / kWalkSample;
  catalog_close();

  // The answers, the tray number and Enter, are queued before the clock starts, so the run does
  // not wait for input.
  console_memory_push_text("7");
  console_memory_push_code(13);
  t = std::chrono::steady_clock::now();
  labels_by_tray();
  const double run = seconds_since(t);
  std::ifstream in(dir + "/labels.prn", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  size_t labels = 0;
  // Each label is recognised by this text in the printed bytes. The search resumes one byte after
  // the last match, so no match is counted twice.
  for (size_t at = bytes.str().find("DISK NO."); at != std::string::npos;
       at = bytes.str().find("DISK NO.", at + 1))
    ++labels;
  std::printf("  run of %zu labels (%zu bytes): %.3f s (%s 1 s)\n", labels, bytes.str().size(), run,
              run < 1.0 ? "under" : "OVER");
  // The figure for a run is scaled up from the sample: 0.05 s a label would give 10 s for 200
  // labels.
  std::printf("  with a walk of the whole file-name index per label: %.3f s a label, %.1f s a run\n",
              walk, walk * kTrayDiskettes);
  (void)db_terminate();  // the figures are out; the files are scratch
  std::filesystem::remove_all(dir);
  return run < 1.0 && labels == kTrayDiskettes ? 0 : 1;
}
