// Opening a database from damaged files and walking every index: the entry
// shared by the fuzz target and the replay of the committed corpus.
// Input: a 4-byte little-endian length n, n bytes of data file, then the
// index file.
#pragma once

#include "engine/db_check.h"
#include "engine/engine.h"
#include "engine/fileio.h"
#include "platform/dos.h"
#include "tests/platform/scratch_dir.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kiv {

// An empty directory of the run's own: every run writes both files anew.
inline const std::string& fuzz_scratch_dir() {
  static const std::string dir = make_run_scratch_dir("kivfuzz");
  return dir;
}

inline void fuzz_write(const std::string& path, const uint8_t* bytes, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// Every step of a walk either succeeds or fails with a code the user can be shown.
inline bool fuzz_failure_is_reported() { return db_error() != 0; }

// Says what went unreported, with the latest damage the engine named, and stops.
[[noreturn]] inline void fuzz_abort(const char* step) {
  std::fprintf(stderr, "fuzz: %s failed without an error; last damage: %s\n", step, db_damage_text());
  std::abort();
}

// The check's findings, rule texts included, when KIV_FUZZ_VERBOSE is set.
inline void fuzz_report(const DbCheckReport& report) {
  if (!std::getenv("KIV_FUZZ_VERBOSE")) return;
  for (const std::string& problem : report.problems) std::fprintf(stderr, "fuzz: check: %s\n", problem.c_str());
  if (*db_damage_text()) std::fprintf(stderr, "fuzz: damage: %s\n", db_damage_text());
}

// Returns the number of records visited; aborts when an engine failure is
// not reported through db_error.
inline long fuzz_open_and_walk(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t n = data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t{data[3]} << 24);
  if (n > size - 4) n = static_cast<uint32_t>(size - 4);
  const std::string& dir = fuzz_scratch_dir();
  fuzz_write(dir + "/FUZZ.DB", data + 4, n);
  fuzz_write(dir + "/FUZZ.IDX", data + 4 + n, size - 4 - n);
  db_reset();
  file_faults_reset();
  // A full reset takes the host's current directory again, listing every
  // directory on its way; once is enough while the drive stays mapped.
  if (dos_drive_host('F' - 'A') != dir) dos_reset();
  dos_map_drive('F', dir);
  if (db_initialize(4, 512) != 1) fuzz_abort("initialize");
  long visited = 0;
  db_handle db = db_open("F:\\FUZZ");
  if (!db) {
    if (!fuzz_failure_is_reported()) fuzz_abort("open");
    db_reset();
    return 0;
  }
  int fields = db_field_count(db);
  std::vector<char*> field_ptrs(static_cast<size_t>(fields) + 1);
  std::vector<char> buffer(40000);
  for (int i = 0; const char* name = db_index_name(db, i); ++i) {
    index_handle ix = db_get_index(db, name);
    if (!ix) fuzz_abort("index lookup");
    int r = db_first(db, ix);
    // A damaged leaf chain may run in a circle: bound the walk.
    for (int steps = 0; r == 1 && steps < 5000; ++steps, r = db_next(db, ix)) {
      int16_t record_size = 0;
      if (db_record_size(db, ix, &record_size) == -1 && !fuzz_failure_is_reported()) fuzz_abort("record size");
      if (db_read(db, ix, field_ptrs.data(), buffer.data(), static_cast<int>(buffer.size())) == -1 &&
          !fuzz_failure_is_reported())
        fuzz_abort("read");
      ++visited;
    }
    if (r == -1 && !fuzz_failure_is_reported()) fuzz_abort("walk");
    std::vector<const char*> key(static_cast<size_t>(fields) + 1, "");
    key[static_cast<size_t>(fields)] = nullptr;
    if (db_find(db, ix, key.data()) == -1 && !fuzz_failure_is_reported()) fuzz_abort("find");
    for (int steps = 0, s = db_last(db, ix); s == 1 && steps < 50; ++steps) s = db_prev(db, ix);
  }
  fuzz_report(db_check(db));
  if (db_close(db) != 1 && !fuzz_failure_is_reported()) fuzz_abort("close");
  db_reset();
  return visited;
}

}  // namespace kiv
