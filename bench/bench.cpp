// The catalogue engine against SQLite on catalogue-shaped data: bulk add,
// exact finds, a walk of one index, deletes and a rebuild of all indexes;
// then a cataloguing run (diskette by diskette, header then entries).
// The engine runs twice: with the program's own 22 buffers, against SQLite
// matched to that memory (r512), and with as many buffers as SQLite's
// default cache holds, against SQLite with its defaults (requal).
//
//   kiv_bench [N...] [--disks D]    (default: 10000 100000, 1000 diskettes)
#include "engine/engine.h"
#include "engine/pool.h"
#include "platform/dos.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace kiv {
namespace {

const char* const kFields[] = {
    "diskno",   "disktray", "disktitle", "disk_cat", "disk_sub", "datemo",    "dateda",
    "dateyr",   "volumeid", "no_files",  "no_dir",   "used",     "avail",     "filename",
    "type",     "date",     "time",      "size",     "read",     "hidden",    "system",
    "archive",  "labeldate", "comment1", "comment2", "header",   "rec_type",  nullptr};
constexpr int kFieldCount = 27;
enum { kDiskno = 0, kDisktray = 1, kFilename = 13, kRecType = 26 };

struct IndexDef {
  const char* name;
  std::vector<const char*> fields;
};
const IndexDef kIndexes[] = {
    {"Idex1", {"diskno", "disktray", "header"}},  {"Idex1a", {"diskno", "disktray", "rec_type"}},
    {"Idex6", {"disk_cat", "header"}},            {"Idex6a", {"disk_cat", "rec_type"}},
    {"Idex7", {"disk_sub", "header"}},            {"Idex7a", {"disk_sub", "rec_type"}},
    {"Idex4", {"filename", "rec_type"}},          {"Idex8", {"header"}},
    {"Idex2", {"disktray", "header"}},            {"Idex3", {"disktitle", "header"}},
    {"Idex5", {"labeldate", "header"}},           {"Idex9", {"disktray", "diskno", "header"}},
};

using Record = std::vector<std::string>;

std::string pick(std::mt19937& rng, const std::vector<std::string>& from) {
  return from[rng() % from.size()];
}

// One diskette header for every 15 to 40 entry records, as a detail reading makes them.
std::vector<Record> make_records(int n, std::mt19937& rng) {
  const std::vector<std::string> cats{"GAMES", "UTILITIES", "WORD PROC", "SPREADSHEET", "BACKUP", "DEV TOOLS", "GRAPHICS"};
  const std::vector<std::string> subs{"ARCADE", "DISK", "LETTERS", "ACCOUNTS", "WEEKLY", "C COMPILER", "FONTS", "MISC"};
  const std::vector<std::string> exts{"EXE", "COM", "TXT", "DOC", "BAT", "SYS", "DAT", "C", "H", "OBJ"};
  std::vector<Record> out;
  int disk = 0, serial = 0;
  while (static_cast<int>(out.size()) < n) {
    ++disk;
    std::string diskno = std::to_string(disk), tray = std::to_string(1 + rng() % 40);
    std::string date = std::to_string(1 + rng() % 12) + "/" + std::to_string(10 + rng() % 18) + "/9" + std::to_string(rng() % 10);
    Record h(kFieldCount);
    h[0] = diskno, h[1] = tray, h[2] = "Diskette title number " + diskno, h[3] = pick(rng, cats), h[4] = pick(rng, subs);
    h[5] = "03", h[6] = "14", h[7] = "91", h[8] = "VOL" + diskno, h[9] = "23", h[10] = "1";
    h[11] = std::to_string(rng() % 1400000), h[12] = std::to_string(rng() % 300000), h[22] = date;
    h[23] = "Description line of the diskette, typed when it was catalogued";
    h[25] = "H", h[26] = "D";
    out.push_back(h);
    int entries = 15 + static_cast<int>(rng() % 26);
    for (int e = 0; e < entries && static_cast<int>(out.size()) < n; ++e) {
      Record r(kFieldCount);
      char name[16];
      std::snprintf(name, sizeof name, "F%06X", static_cast<unsigned>(serial++ * 2654435761u & 0xFFFFFF));
      r[0] = diskno, r[1] = tray, r[13] = std::string(name) + "." + pick(rng, exts), r[14] = "F";
      r[15] = "03/14/91", r[16] = "10:22 am", r[17] = std::to_string(rng() % 200000);
      r[21] = "*", r[24] = rng() % 3 ? "" : "A comment typed for this file";
      r[26] = "R";
      out.push_back(r);
    }
  }
  return out;
}

double seconds_of(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "kiv_bench: %s\n", what.c_str());
  std::exit(1);
}

struct Times {
  double add = 0, find = 0, walk = 0, remove = 0, rebuild = 0;
  // The engine's index blocks read and written per bulk add and per delete.
  double add_reads = 0, add_writes = 0, remove_reads = 0, remove_writes = 0;
};

struct IoCount {
  PoolStats at = pool_state().stats;
  void per(int64_t ops, double& reads, double& writes) const {
    const PoolStats& now = pool_state().stats;
    reads = static_cast<double>(now.reads - at.reads) / static_cast<double>(ops);
    writes = static_cast<double>(now.writes - at.writes) / static_cast<double>(ops);
  }
};

// ---- Engine ------------------------------------------------------------------

std::vector<const char*> ptrs(const Record& r) {
  std::vector<const char*> p;
  for (auto& s : r) p.push_back(s.c_str());
  p.push_back(nullptr);
  return p;
}

void define_indexes(db_handle db) {
  for (const IndexDef& d : kIndexes) {
    std::vector<const char*> f = d.fields;
    f.push_back(nullptr);
    if (db_create_index(db, d.name, f.data()) != 1) die(std::string("engine index: ") + db_error_message(db_error()));
  }
}

constexpr int kProgramBuffers = 22;
// SQLite's default cache is 2,000 KiB; that many bytes in 512-byte buffers.
constexpr int kEqualBuffers = 2000 * 1024 / 512;

Times run_engine(const std::vector<Record>& records, const std::vector<int>& probes, const std::string& dir,
                 int buffers) {
  Times t;
  db_reset();
  dos_reset();
  dos_map_drive('B', dir);
  if (db_initialize(buffers, 512) != 1) die("engine pool");
  const char* name = "B:\\BENCH";
  (void)db_destroy(name);  // a leftover of an earlier run, or none
  db_handle db = db_create(name, 0, kFields);
  if (!db) die(std::string("engine create: ") + db_error_message(db_error()));
  define_indexes(db);
  IoCount add_io;
  t.add = seconds_of([&] {
    for (const Record& r : records)
      if (db_add(db, nullptr, ptrs(r).data()) != 1) die(std::string("engine add: ") + db_error_message(db_error()));
  });
  add_io.per(static_cast<int64_t>(records.size()), t.add_reads, t.add_writes);
  index_handle idex4 = db_get_index(db, "Idex4");
  std::vector<char*> fields(kFieldCount + 1);
  std::vector<char> buffer(512);
  t.find = seconds_of([&] {
    for (int i : probes) {
      const char* key[] = {records[i][kFilename].c_str(), "R", nullptr};
      if (db_find(db, idex4, key) != 2 || db_read(db, idex4, fields.data(), buffer.data(), 512) != 1)
        die("engine find");
    }
  });
  long walked = 0;
  t.walk = seconds_of([&] {
    for (int r = db_first(db, idex4); r == 1; r = db_next(db, idex4)) {
      if (db_read(db, idex4, fields.data(), buffer.data(), 512) != 1) die("engine walk read");
      ++walked;
    }
  });
  if (walked != static_cast<long>(records.size())) die("engine walk count");
  IoCount remove_io;
  t.remove = seconds_of([&] {
    for (int i : probes) {
      const char* key[] = {records[i][kFilename].c_str(), "R", nullptr};
      if (db_find(db, idex4, key) != 2 || db_delete(db, idex4) != 1) die("engine delete");
    }
  });
  remove_io.per(static_cast<int64_t>(probes.size()), t.remove_reads, t.remove_writes);
  t.rebuild = seconds_of([&] {
    if (db_recreate_index_file(db, 512, 1) != 1) die("engine recreate");
    define_indexes(db);
  });
  if (db_close(db) != 1) die("engine close");
  if (db_destroy(name) != 1) die("engine destroy");
  db_reset();
  return t;
}

// ---- SQLite --------------------------------------------------------------------

void exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) die("sqlite: " + std::string(error ? error : "?") + " in " + sql);
}

sqlite3_stmt* prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) die("sqlite prepare: " + sql);
  return s;
}

void create_sqlite_indexes(sqlite3* db) {
  for (const IndexDef& d : kIndexes) {
    std::string sql = std::string("CREATE INDEX ") + d.name + " ON cat(";
    for (size_t i = 0; i < d.fields.size(); ++i) sql += (i ? "," : "") + std::string(d.fields[i]);
    exec(db, sql + ")");
  }
}

Times run_sqlite(const std::vector<Record>& records, const std::vector<int>& probes, const std::string& dir,
                 bool matched) {
  Times t;
  std::string path = dir + "/bench.sqlite";
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("sqlite open");
  if (matched) exec(db, "PRAGMA page_size=512; PRAGMA cache_size=22");
  exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE");
  std::string columns, marks;
  for (int i = 0; i < kFieldCount; ++i) {
    columns += (i ? "," : "") + std::string(kFields[i]) + " TEXT COLLATE NOCASE";
    marks += i ? ",?" : "?";
  }
  exec(db, "CREATE TABLE cat(" + columns + ")");
  create_sqlite_indexes(db);
  sqlite3_stmt* insert = prepare(db, "INSERT INTO cat VALUES(" + marks + ")");
  t.add = seconds_of([&] {
    exec(db, "BEGIN");
    for (const Record& r : records) {
      for (int i = 0; i < kFieldCount; ++i) sqlite3_bind_text(insert, i + 1, r[i].c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) die("sqlite insert");
      sqlite3_reset(insert);
    }
    exec(db, "COMMIT");
  });
  sqlite3_stmt* find = prepare(db, "SELECT * FROM cat WHERE filename=? AND rec_type=? LIMIT 1");
  auto read_row = [](sqlite3_stmt* s) {
    size_t bytes = 0;
    for (int i = 0; i < kFieldCount; ++i) bytes += std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(s, i)));
    return bytes;
  };
  t.find = seconds_of([&] {
    exec(db, "BEGIN");
    for (int i : probes) {
      sqlite3_bind_text(find, 1, records[i][kFilename].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(find, 2, "R", -1, SQLITE_STATIC);
      if (sqlite3_step(find) != SQLITE_ROW) die("sqlite find");
      read_row(find);
      sqlite3_reset(find);
    }
    exec(db, "COMMIT");
  });
  sqlite3_stmt* walk = prepare(db, "SELECT * FROM cat INDEXED BY Idex4 ORDER BY filename, rec_type");
  long walked = 0;
  t.walk = seconds_of([&] {
    exec(db, "BEGIN");
    while (sqlite3_step(walk) == SQLITE_ROW) {
      read_row(walk);
      ++walked;
    }
    sqlite3_reset(walk);
    exec(db, "COMMIT");
  });
  if (walked != static_cast<long>(records.size())) die("sqlite walk count");
  sqlite3_stmt* remove = prepare(db, "DELETE FROM cat WHERE rowid = (SELECT rowid FROM cat WHERE filename=? AND rec_type=? LIMIT 1)");
  t.remove = seconds_of([&] {
    exec(db, "BEGIN");
    for (int i : probes) {
      sqlite3_bind_text(remove, 1, records[i][kFilename].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(remove, 2, "R", -1, SQLITE_STATIC);
      if (sqlite3_step(remove) != SQLITE_DONE || sqlite3_changes(db) != 1) die("sqlite delete");
      sqlite3_reset(remove);
    }
    exec(db, "COMMIT");
  });
  t.rebuild = seconds_of([&] {
    exec(db, "BEGIN");
    for (const IndexDef& d : kIndexes) exec(db, std::string("DROP INDEX ") + d.name);
    create_sqlite_indexes(db);
    exec(db, "COMMIT");
  });
  for (sqlite3_stmt* s : {insert, find, walk, remove}) sqlite3_finalize(s);
  sqlite3_close(db);
  std::filesystem::remove(path);
  return t;
}

// Cataloguing: each diskette's header, then its entries in directory order,
// all through one handle as the cataloguing adds them.
double engine_catalogue(const std::vector<Record>& records, const std::string& dir, int buffers, double& reads,
                        double& writes) {
  db_reset();
  dos_reset();
  dos_map_drive('B', dir);
  if (db_initialize(buffers, 512) != 1) die("engine pool");
  const char* name = "B:\\BENCH";
  (void)db_destroy(name);
  db_handle db = db_create(name, 0, kFields);
  if (!db) die(std::string("engine create: ") + db_error_message(db_error()));
  define_indexes(db);
  IoCount io;
  double t = seconds_of([&] {
    for (const Record& r : records)
      if (db_add(db, nullptr, ptrs(r).data()) != 1) die(std::string("engine add: ") + db_error_message(db_error()));
  });
  io.per(static_cast<int64_t>(records.size()), reads, writes);
  if (db_close(db) != 1 || db_destroy(name) != 1) die("engine close");
  db_reset();
  return t;
}

double sqlite_catalogue(const std::vector<Record>& records, const std::string& dir, bool matched) {
  std::string path = dir + "/bench.sqlite";
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("sqlite open");
  if (matched) exec(db, "PRAGMA page_size=512; PRAGMA cache_size=22");
  exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE");
  std::string columns, marks;
  for (int i = 0; i < kFieldCount; ++i) {
    columns += (i ? "," : "") + std::string(kFields[i]) + " TEXT COLLATE NOCASE";
    marks += i ? ",?" : "?";
  }
  exec(db, "CREATE TABLE cat(" + columns + ")");
  create_sqlite_indexes(db);
  sqlite3_stmt* insert = prepare(db, "INSERT INTO cat VALUES(" + marks + ")");
  double t = seconds_of([&] {
    exec(db, "BEGIN");
    for (const Record& r : records) {
      for (int i = 0; i < kFieldCount; ++i) sqlite3_bind_text(insert, i + 1, r[i].c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) die("sqlite insert");
      sqlite3_reset(insert);
    }
    exec(db, "COMMIT");
  });
  sqlite3_finalize(insert);
  sqlite3_close(db);
  std::filesystem::remove(path);
  return t;
}

std::vector<Record> make_catalogue(int disks, int entries, std::mt19937& rng) {
  std::vector<Record> out;
  int serial = 0;
  for (int disk = 1; disk <= disks; ++disk) {
    std::mt19937 one(rng());
    std::vector<Record> shape = make_records(1, one);  // a header alone
    std::string diskno = std::to_string(disk), tray = std::to_string(1 + rng() % 40);
    shape[0][0] = diskno, shape[0][1] = tray, shape[0][2] = "Diskette title number " + diskno;
    shape[0][8] = "VOL" + diskno;
    out.push_back(shape[0]);
    for (int e = 0; e < entries; ++e) {
      Record r(kFieldCount);
      char file_name[16];
      std::snprintf(file_name, sizeof file_name, "C%06X.DAT", static_cast<unsigned>(serial++ * 2654435761u & 0xFFFFFF));
      r[0] = diskno, r[1] = tray, r[13] = file_name, r[14] = "F";
      r[15] = "03/14/91", r[16] = "10:22 am", r[17] = std::to_string(rng() % 200000);
      r[21] = "*", r[26] = "R";
      out.push_back(r);
    }
  }
  return out;
}

struct Row {
  double engine = 0, engine_equal = 0, lite512 = 0, lite = 0;
};

void print_row(const char* what, int n, const char* order, const Row& r) {
  std::printf("| %-22s | %7d | %-9s | %9.3f | %9.3f | %9.3f | %9.3f | %6.2f | %6.2f |\n", what, n, order, r.engine,
              r.lite512, r.engine_equal, r.lite, r.engine / r.lite512, r.engine_equal / r.lite);
  std::fflush(stdout);
}

}  // namespace
}  // namespace kiv

int main(int argc, char** argv) {
  using namespace kiv;
  std::vector<int> sizes;
  int disks = 1000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--disks") == 0 && i + 1 < argc) disks = std::atoi(argv[++i]);
    else if (std::atoi(argv[i]) > 0) sizes.push_back(std::atoi(argv[i]));
    else die(std::string("usage: kiv_bench [N...] [--disks D]; not understood: ") + argv[i]);
  }
  if (sizes.empty()) sizes = {10000, 100000};
  std::string dir = (std::filesystem::temp_directory_path() / ("kiv_bench." + std::to_string(std::random_device{}()))).string();
  std::filesystem::create_directories(dir);
  std::printf("Catalogue engine against SQLite %s; seconds\n"
              "engine: %d x 512-byte buffers; engine=: %d x 512-byte buffers (SQLite's default cache)\n"
              "sqlite512: page_size=512, cache_size=%d; sqlite: defaults\n"
              "r512 = engine / sqlite512; requal = engine= / sqlite\n\n",
              sqlite3_libversion(), kProgramBuffers, kEqualBuffers, kProgramBuffers);
  std::printf("| %-22s | %7s | %-9s | %9s | %9s | %9s | %9s | %6s | %6s |\n", "operation", "N", "key order", "engine",
              "sqlite512", "engine=", "sqlite", "r512", "requal");
  std::string dash11(11, '-');
  std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(24, '-').c_str(), std::string(9, '-').c_str(),
              dash11.c_str(), dash11.c_str(), dash11.c_str(), dash11.c_str(), dash11.c_str(),
              std::string(8, '-').c_str(), std::string(8, '-').c_str());
  std::vector<std::string> io_lines;
  for (int n : sizes) {
    for (bool ascending : {false, true}) {
      std::mt19937 rng(1991);
      std::vector<Record> records = make_records(n, rng);
      if (ascending) {
        std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
          return a[kFilename] + '\x01' + a[kRecType] < b[kFilename] + '\x01' + b[kRecType];
        });
      } else {
        std::shuffle(records.begin(), records.end(), rng);
      }
      // Probes: n / 10 distinct entry records.
      std::vector<int> probes;
      for (int i = 0; i < n; ++i)
        if (records[i][kRecType] == "R") probes.push_back(i);
      std::shuffle(probes.begin(), probes.end(), rng);
      probes.resize(static_cast<size_t>(n / 10));
      Times e = run_engine(records, probes, dir, kProgramBuffers);
      Times q = run_engine(records, probes, dir, kEqualBuffers);
      Times m = run_sqlite(records, probes, dir, true);
      Times s = run_sqlite(records, probes, dir, false);
      const char* order = ascending ? "ascending" : "random";
      auto row = [&](double Times::*part) { return Row{e.*part, q.*part, m.*part, s.*part}; };
      print_row("bulk add", n, order, row(&Times::add));
      print_row("exact finds (N/10)", n, order, row(&Times::find));
      print_row("walk of Idex4", n, order, row(&Times::walk));
      print_row("deletes (N/10)", n, order, row(&Times::remove));
      print_row("rebuild 12 indexes", n, order, row(&Times::rebuild));
      char line[160];
      std::snprintf(line, sizeof line, "| %7d | %-9s | %6.1f / %6.1f | %6.1f / %6.1f | %6.1f / %6.1f | %6.1f / %6.1f |", n,
                    order, e.add_reads, e.add_writes, q.add_reads, q.add_writes, e.remove_reads, e.remove_writes,
                    q.remove_reads, q.remove_writes);
      io_lines.push_back(line);
    }
  }
  if (disks > 0) {
    std::mt19937 rng(1991);
    constexpr int kEntries = 224;
    std::vector<Record> records = make_catalogue(disks, kEntries, rng);
    double reads = 0, writes = 0, equal_reads = 0, equal_writes = 0;
    Row r{engine_catalogue(records, dir, kProgramBuffers, reads, writes),
          engine_catalogue(records, dir, kEqualBuffers, equal_reads, equal_writes),
          sqlite_catalogue(records, dir, true), sqlite_catalogue(records, dir, false)};
    char what[32];
    std::snprintf(what, sizeof what, "catalogue %dx%d", disks, kEntries);
    print_row(what, static_cast<int>(records.size()), "diskettes", r);
    char line[160];
    std::snprintf(line, sizeof line, "| %7d | %-9s | %6.1f / %6.1f | %6.1f / %6.1f | %15s | %15s |",
                  static_cast<int>(records.size()), "diskettes", reads, writes, equal_reads, equal_writes, "", "");
    io_lines.push_back(line);
  }
  std::printf("\nIndex blocks read / written per operation by the engine (engine; engine=)\n\n");
  std::printf("| %7s | %-9s | %15s | %15s | %15s | %15s |\n", "N", "key order", "add", "add (engine=)", "delete",
              "delete (engine=)");
  for (const std::string& line : io_lines) std::printf("%s\n", line.c_str());
  std::filesystem::remove_all(dir);
  return 0;
}
