// kivcat over a catalogue of 100,000 records: find '*.EXE' (one walk of the
// file-name index), find with a prefix, and the SQLite export, in records
// per second.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "bench/bench_catalogue.h"
#include "catalog/catalog.h"
#include "platform/dos.h"
#include "screen/screen.h"
#include "tools/kivcat/query.h"

namespace kiv {
namespace {

constexpr int kRecords = 100000;
constexpr int kTrays = 40;

// Only the command itself is timed. It writes into string streams, and the lines are counted after
// the clock has stopped. The rate divides the size of the catalogue, not the number of lines
// found, by the time: 0.25 s gives 400,000 records/s however few names match.
template <typename F>
void run(const char* name, F command, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const auto start = std::chrono::steady_clock::now();
  int status = command(args, out, err);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Statuses 0 and 1 both count as a completed run; only a higher one prints the command's error
  // text and ends the bench.
  if (status > 1) {
    std::fprintf(stderr, "kiv_kivcat_bench: %s: %s", name, err.str().c_str());
    std::exit(1);
  }
  size_t lines = 0;
  for (char c : out.str()) lines += c == '\n';
  std::printf("%-28s %7zu lines in %7.3f s: %9.0f catalogue records/s\n", name, lines, s,
              kRecords / s);
}

int main_bench() {
  const auto dir = bench_scratch("kiv_kivcat_bench_");
  open_bench_catalogue(dir);
  const auto start = std::chrono::steady_clock::now();
  fill_bench_catalogue(session.catalog_db, kRecords, kTrays, {"EXE", "TXT", "COM"});
  std::printf("%d records added in %.2f s\n", kRecords,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  // The commands get the catalogue by its data path, so the handle used for filling it is closed
  // and the engine shut down before the first of them runs.
  catalog_close();
  if (db_terminate() != kDbSuccess) bench_fail("closing the catalogue");

  const std::string data = (dir / "DATA").string();
  const std::string out = (dir / "catalogue.sqlite").string();
  run("find '*.EXE'", kivcat_find, {"--data", data, "*.EXE"});
  run("find 'F00*.*' (prefix)", kivcat_find, {"--data", data, "F00*.*"});
  // The database goes to a file, so the line count here covers only what the command writes to its
  // output stream. The CSV and JSON exports below pass a dash as their output instead.
  run("export --format sqlite", kivcat_export, {"--data", data, "--format", "sqlite", "-o", out});
  std::printf("SQLite file: %ju bytes\n", static_cast<uintmax_t>(std::filesystem::file_size(out)));
  run("export --format csv", kivcat_export, {"--data", data, "--format", "csv", "-o", "-"});
  run("export --format json", kivcat_export, {"--data", data, "--format", "json", "-o", "-"});
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace kiv

int main() { return kiv::main_bench(); }
