// Reports over a catalogue of 100,000 records to a printer file: the tray
// summary and the file-name listing, in records per second.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "catalog/catalog.h"
#include "platform/dos.h"
#include "platform/printer.h"
#include "reports/reports.h"
#include "screen/screen.h"

namespace kiv {
namespace {

constexpr int kRecords = 100000;
constexpr int kTrays = 40;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "kiv_report_bench: %s: %s\n", what, db_error_message(db_error()));
  std::exit(1);
}

template <size_t N>
void put(char (&field)[N], const std::string& value) {
  const size_t n = std::min(value.size(), N - 1);
  value.copy(field, n);
  field[n] = '\0';
}

// One diskette header for every 15 to 40 entries, as a detail reading makes them.
void fill(db_handle db) {
  std::mt19937 rng(7);
  CatalogFields& f = catalog_fields();
  int written = 0, disk = 0;
  while (written < kRecords) {
    ++disk;
    const std::string diskno = std::to_string(disk), tray = std::to_string(1 + rng() % kTrays);
    f.reset();
    put(f.diskno, diskno), put(f.disktray, tray), put(f.disktitle, "Diskette title number " + diskno);
    put(f.disk_cat, "UTILITIES"), put(f.disk_sub, "MISC"), put(f.labeldate, "12/01/26");
    put(f.header, "H"), put(f.rec_type, "D");
    if (db_add(db, nullptr, field_buffers()) != kDbSuccess) die("add");
    ++written;
    const int entries = 15 + static_cast<int>(rng() % 26);
    for (int e = 0; e < entries && written < kRecords; ++e, ++written) {
      char name[16];
      std::snprintf(name, sizeof name, "F%06X.EXE", static_cast<unsigned>(written * 2654435761u & 0xFFFFFF));
      f.reset();
      put(f.diskno, diskno), put(f.disktray, tray), put(f.filename, name), put(f.type, "F");
      put(f.date, "03/14/91"), put(f.size, std::to_string(rng() % 200000)), put(f.rec_type, "R");
      if (rng() % 3 == 0) put(f.comment2, "A comment typed for this file");
      if (db_add(db, nullptr, field_buffers()) != kDbSuccess) die("add");
    }
  }
}

void run(const char* name, int (*report)()) {
  console_memory_push_code(13);  // the printer is ready
  prn_state.records = 1;
  const auto start = std::chrono::steady_clock::now();
  if (report() < 0) die(name);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int printed = prn_state.records - 1;
  std::printf("%-24s %6d records printed in %6.2f s: %8.0f records/s (%.0f catalogue records/s)\n", name,
              printed, s, printed / s, kRecords / s);
}

int tray_summary() {
  catalog_fields().reset();
  put(catalog_fields().disktray, "1");
  return report_equal_key(session.catalog_db, session.ix.idex2, values_idex2(), "H", kLayoutDisks, 0, 1);
}

int filename_listing() {
  catalog_fields().reset();
  return report_prefix_key(session.catalog_db, session.ix.idex4, values_idex4(), "R", kLayoutFiles, 0, 1);
}

int main_bench() {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("kiv_report_bench_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir / "DATA");
  console_open_memory();
  if (vid_init() < 0) die("video");
  scr_capture(80, 25);
  if (win_create(&session.windows.progress.win, 31, 6) < 0) die("window");
  put(session.today, "12/21/26");
  dos_reset();
  dos_map_drive('C', dir.string());
  if (dos_set_drive(2) != 0) die("drive");
  put(session.settings.data_path, "C:\\DATA");
  put(session.settings.db_base_path, "C:\\DATA\\kivdat");
  if (db_initialize(22, 512) != kDbSuccess) die("engine");
  if (catalog_create() != 0 || catalog_open() != 0) die("catalogue");
  const auto start = std::chrono::steady_clock::now();
  fill(session.catalog_db);
  std::printf("%d records added in %.2f s\n", kRecords,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  const std::string out = (dir / "report.prn").string();
  printer_set_device(out);
  run("tray summary (tray 1)", tray_summary);
  run("file-name listing (all)", filename_listing);
  std::printf("printer file: %ju bytes\n", static_cast<uintmax_t>(std::filesystem::file_size(out)));
  catalog_close();
  (void)db_terminate();  // the figures are out; the files are scratch
  printer_reset();
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace kiv

int main() { return kiv::main_bench(); }
