// What the benchmarks over a large catalogue share: a scratch directory as
// drive C:, the program's catalogue made there, and records shaped as detail
// readings make them.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>

#include "catalog/catalog.h"
#include "platform/dos.h"
#include "screen/screen.h"

namespace kiv {

[[noreturn]] inline void bench_fail(const char* what) {
  std::fprintf(stderr, "benchmark: %s: %s\n", what, db_error_message(db_error()));
  std::exit(2);
}

template <size_t N>
void put(char (&field)[N], const std::string& value) {
  const size_t n = std::min(value.size(), N - 1);
  value.copy(field, n);
  field[n] = '\0';
}

// A new directory under the system's temporary one.
inline std::filesystem::path bench_scratch(const char* name) {
  const auto dir = std::filesystem::temp_directory_path() /
                   (std::string(name) + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir / "DATA");
  return dir;
}

// The memory console, `dir` as drive C:, and the catalogue in C:\DATA made and
// opened with the program's own 22-buffer engine.
inline void open_bench_catalogue(const std::filesystem::path& dir) {
  console_open_memory();
  if (vid_init() < 0) bench_fail("video");
  scr_capture(80, 25);
  dos_reset();
  dos_map_drive('C', dir.string());
  if (dos_set_drive(2) != 0) bench_fail("drive");
  put(session.settings.data_path, "C:\\DATA");
  put(session.settings.db_base_path, "C:\\DATA\\kivdat");
  if (db_initialize(22, 512) != kDbSuccess) bench_fail("engine");
  if (catalog_create() != 0 || catalog_open() != 0) bench_fail("catalogue");
}

// `records` records: one diskette header for every 15 to 40 entries in
// `trays` trays, the files' extensions taken in turn from `extensions`, a
// third of them with a comment.
inline void fill_bench_catalogue(db_handle db, int records, int trays,
                                 std::initializer_list<const char*> extensions) {
  std::mt19937 rng(7);
  CatalogFields& f = catalog_fields();
  int written = 0, disk = 0;
  while (written < records) {
    ++disk;
    const std::string diskno = std::to_string(disk), tray = std::to_string(1 + rng() % trays);
    f.reset();
    put(f.diskno, diskno), put(f.disktray, tray), put(f.disktitle, "Diskette title number " + diskno);
    put(f.disk_cat, "UTILITIES"), put(f.disk_sub, "MISC"), put(f.labeldate, "12/01/26");
    put(f.no_files, "30"), put(f.used, "1200000"), put(f.avail, "257000");
    put(f.header, "H"), put(f.rec_type, "D");
    if (db_add(db, nullptr, field_buffers()) != kDbSuccess) bench_fail("add");
    ++written;
    const int entries = 15 + static_cast<int>(rng() % 26);
    for (int e = 0; e < entries && written < records; ++e, ++written) {
      char name[16];
      std::snprintf(name, sizeof name, "F%06X.%s", static_cast<unsigned>(written * 2654435761u & 0xFFFFFF),
                    extensions.begin()[static_cast<size_t>(e) % extensions.size()]);
      f.reset();
      put(f.diskno, diskno), put(f.disktray, tray), put(f.filename, name), put(f.type, "F");
      put(f.date, "03/14/91"), put(f.size, std::to_string(rng() % 200000)), put(f.rec_type, "R");
      if (rng() % 3 == 0) put(f.comment2, "A comment typed for this file");
      if (db_add(db, nullptr, field_buffers()) != kDbSuccess) bench_fail("add");
    }
  }
}

}  // namespace kiv
