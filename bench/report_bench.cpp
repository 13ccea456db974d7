// Reports over a catalogue of 100,000 records to a printer file: the tray
// summary and the file-name listing, in records per second of elapsed and of
// processor time (the second holds still on a shared machine), with the
// printer device's write calls per run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <ctime>
#include <string>

#include "bench/bench_catalogue.h"
#include "catalog/catalog.h"
#include "platform/dos.h"
#include "platform/printer.h"
#include "reports/reports.h"
#include "screen/screen.h"

namespace kiv {
namespace {

constexpr int kRecords = 100000;
constexpr int kTrays = 40;

double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

void run(const char* name, int (*report)()) {
  console_memory_push_code(13);  // the printer is ready
  prn_state.records = 1;
  const long writes = printer_writes();
  const double cpu = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  if (report() < 0) bench_fail(name);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double c = cpu_seconds() - cpu;
  const int printed = prn_state.records - 1;
  std::printf("%-24s %6d records printed in %6.2f s (%.2f s processor): %8.0f records/s, %8.0f per "
              "processor second (%.0f catalogue records/s); %ld write calls\n",
              name, printed, s, c, printed / s, printed / c, kRecords / s, printer_writes() - writes);
}

int tray_summary() {
  catalog_fields().reset();
  put(catalog_fields().disktray, "1");
  return report_equal_key(session.catalog_db, session.ix.by_tray, key_fields(&CatalogIndexes::by_tray),
                        catalog_fields().disktray, "H", kLayoutDisks);
}

int filename_listing() {
  catalog_fields().reset();
  return report_prefix_key(session.catalog_db, session.ix.by_filename, key_fields(&CatalogIndexes::by_filename),
                         catalog_fields().filename, "R", kLayoutFiles);
}

int main_bench() {
  const auto dir = bench_scratch("kiv_report_bench_");
  open_bench_catalogue(dir);
  if (win_create(&session.windows.progress.win, 31, 6) < 0) bench_fail("window");
  put(session.today, "12/21/26");
  const auto start = std::chrono::steady_clock::now();
  fill_bench_catalogue(session.catalog_db, kRecords, kTrays, {"EXE"});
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
