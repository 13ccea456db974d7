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

#include "catalog/catalog.h"
#include "platform/dos.h"
#include "screen/screen.h"
#include "tools/kivcat/query.h"

namespace kiv {
namespace {

constexpr int kRecords = 100000;
constexpr int kTrays = 40;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "kiv_kivcat_bench: %s: %s\n", what, db_error_message(db_error()));
  std::exit(1);
}

template <size_t N>
void put(char (&field)[N], const std::string& value) {
  const size_t n = std::min(value.size(), N - 1);
  value.copy(field, n);
  field[n] = '\0';
}

// One diskette header for every 15 to 40 entries, as a detail reading makes
// them; a third of the files are programs.
void fill(db_handle db) {
  std::mt19937 rng(7);
  CatalogFields& f = catalog_fields();
  const char* const extensions[] = {"EXE", "TXT", "COM"};
  int written = 0, disk = 0;
  while (written < kRecords) {
    ++disk;
    const std::string diskno = std::to_string(disk), tray = std::to_string(1 + rng() % kTrays);
    f.reset();
    put(f.diskno, diskno), put(f.disktray, tray),
        put(f.disktitle, "Diskette title number " + diskno);
    put(f.disk_cat, "UTILITIES"), put(f.disk_sub, "MISC"), put(f.labeldate, "12/01/26");
    put(f.no_files, "30"), put(f.used, "1200000"), put(f.avail, "257000");
    put(f.header, "H"), put(f.rec_type, "D");
    if (db_add(db, nullptr, field_buffers()) != kDbSuccess) die("add");
    ++written;
    const int entries = 15 + static_cast<int>(rng() % 26);
    for (int e = 0; e < entries && written < kRecords; ++e, ++written) {
      char name[16];
      std::snprintf(name, sizeof name, "F%06X.%s",
                    static_cast<unsigned>(written * 2654435761u & 0xFFFFFF), extensions[e % 3]);
      f.reset();
      put(f.diskno, diskno), put(f.disktray, tray), put(f.filename, name), put(f.type, "F");
      put(f.date, "03/14/91"), put(f.size, std::to_string(rng() % 200000)), put(f.rec_type, "R");
      if (rng() % 3 == 0) put(f.comment2, "A comment typed for this file");
      if (db_add(db, nullptr, field_buffers()) != kDbSuccess) die("add");
    }
  }
}

template <typename F>
void run(const char* name, F command, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const auto start = std::chrono::steady_clock::now();
  int status = command(args, out, err);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
  const auto dir = std::filesystem::temp_directory_path() /
                   ("kiv_kivcat_bench_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir / "DATA");
  console_open_memory();
  if (vid_init() < 0) die("video");
  scr_capture(80, 25);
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
  catalog_close();
  db_terminate();

  const std::string data = (dir / "DATA").string();
  const std::string out = (dir / "catalogue.sqlite").string();
  run("find '*.EXE'", kivcat_find, {"--data", data, "*.EXE"});
  run("find 'F00*.*' (prefix)", kivcat_find, {"--data", data, "F00*.*"});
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
