// The catalogue engine against SQLite on catalogue-shaped data: bulk add,
// exact finds, a walk of one index, deletes and a rebuild of all indexes;
// then a cataloguing run (diskette by diskette, header then entries).
// The engine runs twice: with the program's own 22 buffers, against SQLite
// matched to that memory (r512), and with as many buffers as SQLite's
// default cache holds, against SQLite with its defaults (requal).
// Two tables: "fast", neither side making anything durable (SQLite without
// journal or syncs, the engine without flushes), and "safe", both crash-safe
// (SQLite in WAL mode with synchronous=NORMAL, the engine at its durability
// points), each committing once per diskette when cataloguing and once per
// 224 records in the bulk rows. Beside each table, the blocks and host calls
// per add and per delete, counted. Short runs are repeated, the four sides
// in turn, and each time is the median of its runs: a shared machine moves
// single short runs by up to a factor of two; long ones it moves far less.
//
//   kiv_bench [N...] [--disks D] [--table fast|safe] [--runs R] [--engine] [--cpu]
//   (default: 10000 100000, 1000 diskettes, both tables, up to 5 runs; --engine skips SQLite)
#include "engine/engine.h"
#include "engine/fileio.h"
#include "engine/pool.h"
#include "platform/dos.h"

#include <sqlite3.h>

#include "bench_table.h"
#include "sqlite_counts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace kiv {
namespace {

// The order here fixes each field's position in a Record and each column's place in the SQLite
// table. The closing nullptr ends the list for db_create.
const char* const kFields[] = {
    "diskno",   "disktray", "disktitle", "disk_cat", "disk_sub", "datemo",    "dateda",
    "dateyr",   "volumeid", "no_files",  "no_dir",   "used",     "avail",     "filename",
    "type",     "date",     "time",      "size",     "read",     "hidden",    "system",
    "archive",  "labeldate", "comment1", "comment2", "header",   "rec_type",  nullptr};
// Counts the names without the closing nullptr, so loops that build SQL text or bind values stop
// before it.
constexpr int kFieldCount = 27;
// These positions must follow kFields: a name inserted there ahead of one of these shifts its
// number.
enum { kDiskno = 0, kDisktray = 1, kFilename = 13, kRecType = 26 };

// The field list carries no terminator. define_indexes adds one to its own copy for the engine,
// and create_sqlite_indexes goes by the size.
struct IndexDef {
  const char* name;
  std::vector<const char*> fields;
};
// Both sides build their indexes from this table, so they maintain the same twelve. Idex4 serves
// the finds, the walk and the deletes, and is named outright in the engine lookup and in the SQL
// of the walk. The row title "rebuild 12 indexes" also depends on the count.
const IndexDef kIndexes[] = {
    {"Idex1", {"diskno", "disktray", "header"}},  {"Idex1a", {"diskno", "disktray", "rec_type"}},
    {"Idex6", {"disk_cat", "header"}},            {"Idex6a", {"disk_cat", "rec_type"}},
    {"Idex7", {"disk_sub", "header"}},            {"Idex7a", {"disk_sub", "rec_type"}},
    {"Idex4", {"filename", "rec_type"}},          {"Idex8", {"header"}},
    {"Idex2", {"disktray", "header"}},            {"Idex3", {"disktitle", "header"}},
    {"Idex5", {"labeldate", "header"}},           {"Idex9", {"disktray", "diskno", "header"}},
};

using Record = std::vector<std::string>;

// Takes one draw from rng per call, so adding or removing a call changes all the data generated
// after it. The list must not be empty, because its size is the divisor.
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
  // Gives exactly n records when n is positive. The inner loop tests the size too, so the last
  // diskette may have fewer entries than it drew, and n = 1 gives a header alone.
  while (static_cast<int>(out.size()) < n) {
    ++disk;
    std::string diskno = std::to_string(disk), tray = std::to_string(1 + rng() % 40);
    std::string date = std::to_string(1 + rng() % 12) + "/" + std::to_string(10 + rng() % 18) + "/9" + std::to_string(rng() % 10);
    // Fields not set below stay empty strings, never null. The SQLite side relies on that when it
    // measures each column with strlen.
    Record h(kFieldCount);
    h[0] = diskno, h[1] = tray, h[2] = "Diskette title number " + diskno, h[3] = pick(rng, cats), h[4] = pick(rng, subs);
    h[5] = "03", h[6] = "14", h[7] = "91", h[8] = "VOL" + diskno, h[9] = "23", h[10] = "1";
    h[11] = std::to_string(rng() % 1400000), h[12] = std::to_string(rng() % 300000), h[22] = date;
    h[23] = "Description line of the diskette, typed when it was catalogued";
    h[25] = "H", h[26] = "D";
    out.push_back(h);
    // The remainder runs from 0 to 25, which gives 15 to 40 entries.
    int entries = 15 + static_cast<int>(rng() % 26);
    for (int e = 0; e < entries && static_cast<int>(out.size()) < n; ++e) {
      Record r(kFieldCount);
      char name[16];
      // Multiplying by an odd number and keeping the low 24 bits maps different serials to
      // different stems until 2^24 of them are used, yet scatters them over the key range. Serial
      // 0 gives F000000 and serial 1 gives F3779B1.
      std::snprintf(name, sizeof name, "F%06X", static_cast<unsigned>(serial++ * 2654435761u & 0xFFFFFF));
      r[0] = diskno, r[1] = tray, r[13] = std::string(name) + "." + pick(rng, exts), r[14] = "F";
      r[15] = "03/14/91", r[16] = "10:22 am", r[17] = std::to_string(rng() % 200000);
      // A non-zero remainder leaves the comment empty, so about one entry in three has one.
      r[21] = "*", r[24] = rng() % 3 ? "" : "A comment typed for this file";
      r[26] = "R";
      out.push_back(r);
    }
  }
  return out;
}

int g_runs = 5;
// A round of the four sides that took longer is not repeated.
constexpr double kLongRound = 20;

// --cpu: the process's processor time instead of the wall clock, for a
// machine that others load (waits for the disk then go uncounted).
bool g_cpu_time = false;

// Only differences between two readings mean anything. The steady clock is used because a change
// of the system's time cannot move it backwards in the middle of a run.
double now_seconds() {
  if (g_cpu_time) return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double seconds_of(const std::function<void()>& work) {
  double start = now_seconds();
  work();
  return now_seconds() - start;
}

// Ends the process with status 1 and never returns, so callers go straight on after a check
// without an error path of their own.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "kiv_bench: %s\n", what.c_str());
  std::exit(1);
}

// A value-initialised Times, all zero, stands in for a SQLite run that --engine skips.
struct Times {
  double add = 0, find = 0, walk = 0, remove = 0, rebuild = 0;
  double add_syncs = 0, remove_syncs = 0;  // seconds of add and remove in the host's syncs
  Counts add_counts, remove_counts;
};

// Only ever grows. Whoever wants the sync time of a stretch of work reads it before and after and
// subtracts.
double g_sync_seconds = 0;  // in the host's syncs (wrapped below)

// The member initialisers take the snapshot at the moment of construction, so a Counter has to be
// declared just before the work it measures. Anything done between the two is counted as well.
struct Counter {
  PoolStats pool = pool_state().stats;
  int64_t calls = file_state().host_calls, syncs = file_state().host_syncs;
  LiteCounts lite = g_lite;
  // Growth since the snapshot divided by the operations: 250 more blocks written over 1,000 adds
  // gives 0.25 writes per add. The values are listed as reads, writes, calls, syncs, the same
  // order sqlite_per uses.
  Counts engine_per(int64_t ops) const {
    const PoolStats& now = pool_state().stats;
    double n = static_cast<double>(ops);
    return {static_cast<double>(now.reads - pool.reads) / n, static_cast<double>(now.writes - pool.writes) / n,
            static_cast<double>(file_state().host_calls - calls) / n,
            static_cast<double>(file_state().host_syncs - syncs) / n};
  }
  Counts sqlite_per(int64_t ops) const {
    double n = static_cast<double>(ops);
    return {static_cast<double>(g_lite.reads - lite.reads) / n, static_cast<double>(g_lite.writes - lite.writes) / n,
            static_cast<double>(g_lite.calls - lite.calls) / n, static_cast<double>(g_lite.syncs - lite.syncs) / n};
  }
};

// Records committed together in the bulk rows of the safe table.
constexpr int kCommitEvery = 224;

// ---- Engine ------------------------------------------------------------------

std::vector<const char*> ptrs(const Record& r) {
  // The result borrows the strings of r and is good only while r lives unchanged. The calls to
  // db_add use it as a temporary, which lasts until the end of the whole expression.
  std::vector<const char*> p;
  // The reference matters: a copy of each string would die at the end of its turn and leave a
  // dangling pointer.
  for (auto& s : r) p.push_back(s.c_str());
  p.push_back(nullptr);
  return p;
}

// Runs once on the new database and again after db_recreate_index_file, so the rebuild is timed
// over the same definitions. The list is copied because the terminator must not end up in the
// shared table.
void define_indexes(db_handle db) {
  for (const IndexDef& d : kIndexes) {
    std::vector<const char*> f = d.fields;
    f.push_back(nullptr);
    if (db_create_index(db, d.name, f.data()) != 1) die(std::string("engine index: ") + db_error_message(db_error()));
  }
}

// The engine's commits in the safe table: how many, their syncs, their time.
struct Commits {
  int64_t count = 0, syncs = 0, calls = 0;
  double seconds = 0, sync_seconds = 0;
};
// Every call of durable adds to this, those of the bulk rows included. engine_catalogue therefore
// clears it before its timed part and copies it out afterwards.
Commits g_commits;

// Kept apart from now_seconds because syncs are mostly waiting, which processor time would miss.
// The length of a round is judged by this clock too, so --cpu does not change what counts as a
// long round.
double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What an add or delete made so far survives a crash from here on.
bool durable(db_handle db) {
  // The host counters and the sync clock are running totals, so they are read before the flush and
  // only their growth is credited to this commit.
  int64_t syncs = file_state().host_syncs, calls = file_state().host_calls;
  double start = wall_seconds(), synced = g_sync_seconds;
  // The result is held until the tallies are done, so a failed flush is still counted before the
  // caller stops on it.
  bool ok = db_flush(db) == 1;
  g_commits.seconds += wall_seconds() - start;
  g_commits.sync_seconds += g_sync_seconds - synced;
  g_commits.syncs += file_state().host_syncs - syncs;
  g_commits.calls += file_state().host_calls - calls;
  ++g_commits.count;
  return ok;
}

// The matched SQLite is given its cache size as a literal 22 in open_sqlite. Change the two
// together, or r512 no longer compares equal memory.
constexpr int kProgramBuffers = 22;
// SQLite's default cache is 2,000 KiB; that many bytes in 512-byte buffers.
constexpr int kEqualBuffers = 2000 * 1024 / 512;

// Runs the five timed stages on one database. Their order matters: the finds and the walk need
// every record present, the deletes then take out the same probes, and the rebuild works on what
// is left. Creating and destroying the database stay outside the times.
Times run_engine(const std::vector<Record>& records, const std::vector<int>& probes, const std::string& dir,
                 int buffers, bool safe) {
  Times t;
  // Each run begins from reset engine and file layers, so no buffers or drive mappings carry over
  // from the side that ran before. The drive has to be mapped after the reset.
  db_reset();
  dos_reset();
  dos_map_drive('B', dir);
  if (db_initialize(buffers, 512) != 1) die("engine pool");
  const char* name = "B:\\BENCH";
  (void)db_destroy(name);  // a leftover of an earlier run, or none
  db_handle db = db_create(name, 0, kFields);
  if (!db) die(std::string("engine create: ") + db_error_message(db_error()));
  // The indexes exist before the first add, so the add time includes keeping all of them up to
  // date, as it does for SQLite.
  define_indexes(db);
  // Called with the number of operations finished. In the fast table it does nothing; in the safe
  // one it flushes at 224, 448 and so on. For 10,000 records that is 44 flushes, reaching record
  // 9,856.
  auto commit_point = [&](size_t done) {
    if (safe && (done % kCommitEvery == 0) && !durable(db)) die(std::string("engine flush: ") + db_error_message(db_error()));
  };
  double synced = g_sync_seconds;
  // Declared after the database and its indexes are made, so that set-up is not spread over the
  // adds.
  Counter add_count;
  t.add = seconds_of([&] {
    size_t done = 0;
    for (const Record& r : records) {
      if (db_add(db, nullptr, ptrs(r).data()) != 1) die(std::string("engine add: ") + db_error_message(db_error()));
      commit_point(++done);
    }
    // Covers the records after the last full group, the remaining 144 of 10,000, and is timed with
    // the adds just as SQLite's last COMMIT is.
    if (safe && !durable(db)) die("engine flush");
  });
  t.add_syncs = g_sync_seconds - synced;
  t.add_counts = add_count.engine_per(static_cast<int64_t>(records.size()));
  // This handle is used up to the deletes and not after the index file is recreated. A stage added
  // behind the rebuild should look the index up again.
  index_handle idex4 = db_get_index(db, "Idex4");
  std::vector<char*> fields(kFieldCount + 1);
  std::vector<char> buffer(512);
  t.find = seconds_of([&] {
    for (int i : probes) {
      // The values stand in the order of Idex4's fields, filename then rec_type, closed by
      // nullptr. Each probe is an entry record, so the second value can be fixed.
      const char* key[] = {records[i][kFilename].c_str(), "R", nullptr};
      // The find must come first: db_read is given no key, only the index the find has just
      // positioned. Results other than 2 from the find and 1 from the read end the benchmark.
      if (db_find(db, idex4, key) != 2 || db_read(db, idex4, fields.data(), buffer.data(), 512) != 1)
        die("engine find");
    }
  });
  long walked = 0;
  t.walk = seconds_of([&] {
    // Any result but 1 ends the loop, whether it is the end of the index or an error. The count
    // checked below tells the two apart.
    for (int r = db_first(db, idex4); r == 1; r = db_next(db, idex4)) {
      if (db_read(db, idex4, fields.data(), buffer.data(), 512) != 1) die("engine walk read");
      ++walked;
    }
  });
  if (walked != static_cast<long>(records.size())) die("engine walk count");
  synced = g_sync_seconds;
  Counter remove_count;
  t.remove = seconds_of([&] {
    size_t done = 0;
    for (int i : probes) {
      const char* key[] = {records[i][kFilename].c_str(), "R", nullptr};
      // db_delete takes no key either, so it depends on the find just before it. The probes are
      // distinct records, so each one is still there when its turn comes.
      if (db_find(db, idex4, key) != 2 || db_delete(db, idex4) != 1) die("engine delete");
      commit_point(++done);
    }
    if (safe && !durable(db)) die("engine flush");
  });
  t.remove_syncs = g_sync_seconds - synced;
  t.remove_counts = remove_count.engine_per(static_cast<int64_t>(probes.size()));
  t.rebuild = seconds_of([&] {
    // Recreating the file, defining the indexes again and the flush in the safe table are all
    // timed as one rebuild.
    if (db_recreate_index_file(db, 512, 1) != 1) die("engine recreate");
    define_indexes(db);
    if (safe && !durable(db)) die("engine flush");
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

// The caller owns the statement and must finalize it before close_sqlite.
sqlite3_stmt* prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) die("sqlite prepare: " + sql);
  return s;
}

void create_sqlite_indexes(sqlite3* db) {
  for (const IndexDef& d : kIndexes) {
    std::string sql = std::string("CREATE INDEX ") + d.name + " ON cat(";
    // Idex4, for example, becomes CREATE INDEX Idex4 ON cat(filename,rec_type). Only the first
    // field goes without a comma.
    for (size_t i = 0; i < d.fields.size(); ++i) sql += (i ? "," : "") + std::string(d.fields[i]);
    exec(db, sql + ")");
  }
}

// A new database with the catalogue's table and indexes. Safe: WAL with
// synchronous=NORMAL, else no journal and no syncs; the lock held throughout,
// as the engine holds its own.
sqlite3* open_sqlite(const std::string& path, bool matched, bool safe) {
  std::filesystem::remove(path);
  // A write-ahead log left beside the old file belongs to a database that no longer exists, so it
  // goes too. Removing a file that is not there is no error.
  std::filesystem::remove(path + "-wal");
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("sqlite open");
  // The page size must be set before the first table is written and before WAL mode, since SQLite
  // cannot change it afterwards. A positive cache_size counts pages, so this is 22 pages of 512
  // bytes.
  if (matched) exec(db, "PRAGMA page_size=512; PRAGMA cache_size=22");
  // Set ahead of WAL mode: a connection that is exclusive from its first WAL access needs no
  // shared-memory file, which is why only the -wal file is cleaned up.
  exec(db, "PRAGMA locking_mode=EXCLUSIVE");
  exec(db, safe ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL" : "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF");
  std::string columns;
  // The indexes inherit this collation from the columns, so finds and the walk ignore the case of
  // ASCII letters without saying so in their SQL.
  for (int i = 0; i < kFieldCount; ++i) columns += (i ? "," : "") + std::string(kFields[i]) + " TEXT COLLATE NOCASE";
  exec(db, "CREATE TABLE cat(" + columns + ")");
  create_sqlite_indexes(db);
  return db;
}

void close_sqlite(sqlite3* db, const std::string& path) {
  // sqlite3_close refuses while prepared statements remain, so callers finalize theirs first. The
  // files are removed only once the connection is closed.
  sqlite3_close(db);
  std::filesystem::remove(path);
  std::filesystem::remove(path + "-wal");
}

std::string insert_sql() {
  std::string marks;
  // One mark for each of the 27 columns, in the order of kFields. They are bound by number,
  // starting at 1.
  for (int i = 0; i < kFieldCount; ++i) marks += i ? ",?" : "?";
  return "INSERT INTO cat VALUES(" + marks + ")";
}

// Commits what is open and begins anew every `every` calls (0: never).
struct Batches {
  sqlite3* db;
  size_t every;
  size_t done = 0;
  // Needs a transaction already open and leaves one open, so the caller does the first BEGIN and
  // the last COMMIT. With `every` at 0 the test stops before the division. At 224, the 224th call
  // is the first to commit.
  void step() {
    if (every && ++done % every == 0) exec(db, "COMMIT; BEGIN");
  }
};

// Mirrors run_engine stage by stage, so that each row of the table compares the same work. A
// change to a stage there needs its counterpart here.
Times run_sqlite(const std::vector<Record>& records, const std::vector<int>& probes, const std::string& dir,
                 bool matched, bool safe) {
  Times t;
  std::string path = dir + "/bench.sqlite";
  sqlite3* db = open_sqlite(path, matched, safe);
  size_t every = safe ? kCommitEvery : 0;
  sqlite3_stmt* insert = prepare(db, insert_sql());
  Counter add_count;
  t.add = seconds_of([&] {
    exec(db, "BEGIN");
    Batches batches{db, every};
    for (const Record& r : records) {
      // SQLITE_STATIC means SQLite keeps the pointer and makes no copy. That holds because the
      // records outlive the statement's step.
      for (int i = 0; i < kFieldCount; ++i) sqlite3_bind_text(insert, i + 1, r[i].c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) die("sqlite insert");
      sqlite3_reset(insert);
      batches.step();
    }
    exec(db, "COMMIT");
  });
  t.add_counts = add_count.sqlite_per(static_cast<int64_t>(records.size()));
  sqlite3_stmt* find = prepare(db, "SELECT * FROM cat WHERE filename=? AND rec_type=? LIMIT 1");
  // Fetches every column so that SQLite hands over the whole record, as db_read does for the
  // engine. The text is never null, because every column was bound to a string.
  auto read_row = [](sqlite3_stmt* s) {
    size_t bytes = 0;
    for (int i = 0; i < kFieldCount; ++i) bytes += std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(s, i)));
    return bytes;
  };
  t.find = seconds_of([&] {
    // One transaction around all the finds spares each SELECT from opening and closing its own.
    exec(db, "BEGIN");
    for (int i : probes) {
      sqlite3_bind_text(find, 1, records[i][kFilename].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(find, 2, "R", -1, SQLITE_STATIC);
      if (sqlite3_step(find) != SQLITE_ROW) die("sqlite find");
      read_row(find);
      // After returning its row the query is still active. It must be reset before new values can
      // be bound, and an active SELECT would also block the DROP INDEX of the rebuild.
      sqlite3_reset(find);
    }
    exec(db, "COMMIT");
  });
  // INDEXED BY makes the prepare fail if Idex4 cannot be used. Without it the planner would be
  // free to scan the table and sort, which is not the walk being measured.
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
  // The inner SELECT narrows the match to one rowid, so a probe deletes a single row even if
  // several share its key. The check for exactly one change below depends on it.
  sqlite3_stmt* remove = prepare(db, "DELETE FROM cat WHERE rowid = (SELECT rowid FROM cat WHERE filename=? AND rec_type=? LIMIT 1)");
  Counter remove_count;
  t.remove = seconds_of([&] {
    exec(db, "BEGIN");
    Batches batches{db, every};
    for (int i : probes) {
      sqlite3_bind_text(remove, 1, records[i][kFilename].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(remove, 2, "R", -1, SQLITE_STATIC);
      if (sqlite3_step(remove) != SQLITE_DONE || sqlite3_changes(db) != 1) die("sqlite delete");
      sqlite3_reset(remove);
      batches.step();
    }
    exec(db, "COMMIT");
  });
  t.remove_counts = remove_count.sqlite_per(static_cast<int64_t>(probes.size()));
  t.rebuild = seconds_of([&] {
    exec(db, "BEGIN");
    // All drops and creations share one transaction. The statements prepared earlier name these
    // indexes' table but are reset by now and not stepped again.
    for (const IndexDef& d : kIndexes) exec(db, std::string("DROP INDEX ") + d.name);
    create_sqlite_indexes(db);
    exec(db, "COMMIT");
  });
  for (sqlite3_stmt* s : {insert, find, walk, remove}) sqlite3_finalize(s);
  close_sqlite(db, path);
  return t;
}

// Cataloguing: each diskette's header, then its entries in directory order,
// all through one handle as the cataloguing adds them; in the safe table
// each diskette is made durable as a whole.
double engine_catalogue(const std::vector<Record>& records, const std::string& dir, int buffers, bool safe,
                        Counts& counts, Commits& commits) {
  db_reset();
  dos_reset();
  dos_map_drive('B', dir);
  if (db_initialize(buffers, 512) != 1) die("engine pool");
  const char* name = "B:\\BENCH";
  (void)db_destroy(name);
  db_handle db = db_create(name, 0, kFields);
  if (!db) die(std::string("engine create: ") + db_error_message(db_error()));
  define_indexes(db);
  Counter count;
  g_commits = Commits{};
  double t = seconds_of([&] {
    for (size_t i = 0; i < records.size(); ++i) {
      if (db_add(db, nullptr, ptrs(records[i]).data()) != 1) die(std::string("engine add: ") + db_error_message(db_error()));
      // A diskette ends where the next record is a header or the list ends. The end is tested
      // first, so records[i + 1] is never read past the last element. The records must still be in
      // diskette order, as make_catalogue leaves them.
      bool last_of_diskette = i + 1 == records.size() || records[i + 1][kRecType] == "D";
      if (safe && last_of_diskette && !durable(db)) die("engine flush");
    }
  });
  counts = count.engine_per(static_cast<int64_t>(records.size()));
  commits = g_commits;
  if (db_close(db) != 1 || db_destroy(name) != 1) die("engine close");
  db_reset();
  return t;
}

double sqlite_catalogue(const std::vector<Record>& records, const std::string& dir, bool matched, bool safe,
                        Counts& counts) {
  std::string path = dir + "/bench.sqlite";
  sqlite3* db = open_sqlite(path, matched, safe);
  sqlite3_stmt* insert = prepare(db, insert_sql());
  Counter count;
  double t = seconds_of([&] {
    exec(db, "BEGIN");
    for (size_t i = 0; i < records.size(); ++i) {
      const Record& r = records[i];
      for (int f = 0; f < kFieldCount; ++f) sqlite3_bind_text(insert, f + 1, r[f].c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) die("sqlite insert");
      sqlite3_reset(insert);
      bool last_of_diskette = i + 1 == records.size() || records[i + 1][kRecType] == "D";
      // The last diskette is left to the COMMIT after the loop, which avoids an empty transaction.
      // So 1,000 diskettes make 999 commits here and one there, as many as the engine's flushes.
      if (safe && last_of_diskette && i + 1 < records.size()) exec(db, "COMMIT; BEGIN");
    }
    exec(db, "COMMIT");
  });
  counts = count.sqlite_per(static_cast<int64_t>(records.size()));
  sqlite3_finalize(insert);
  close_sqlite(db, path);
  return t;
}

// Unlike make_records, every diskette gets the same number of entries, so the result holds disks *
// (entries + 1) records: 1,000 diskettes of 224 entries give 225,000.
std::vector<Record> make_catalogue(int disks, int entries, std::mt19937& rng) {
  std::vector<Record> out;
  int serial = 0;
  for (int disk = 1; disk <= disks; ++disk) {
    // The header's draws come from a generator of its own, seeded by one draw, so however many
    // make_records uses, the shared sequence moves on by the same amount.
    std::mt19937 one(rng());
    std::vector<Record> shape = make_records(1, one);  // a header alone
    std::string diskno = std::to_string(disk), tray = std::to_string(1 + rng() % 40);
    // make_records starts numbering at 1 on each call, so the number, tray, title and volume are
    // overwritten with those of this diskette.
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

// What a table gathers besides its timed rows, printed beneath them.
struct TableNotes {
  std::vector<std::string> counts;
  std::vector<std::string> syncs;
  std::string commits;
};

// After `done` rounds, the last of which began at `started`.
bool another_round(int done, double started) { return done < g_runs && wall_seconds() - started < kLongRound; }

// Each time the median of the runs; the counts, the same in every run, of the last.
Times median_times(const std::vector<Times>& runs) {
  Times t = runs.back();
  // Each part gets its own median, so the figures of one row may come from different runs. The
  // pointers to members let one loop treat them all alike; a new timed field has to be listed
  // here, or it keeps the last run's value.
  for (double Times::*part : {&Times::add, &Times::find, &Times::walk, &Times::remove, &Times::rebuild,
                              &Times::add_syncs, &Times::remove_syncs}) {
    std::vector<double> v;
    for (const Times& r : runs) v.push_back(r.*part);
    t.*part = median(v);
  }
  return t;
}

void run_bulk_rows(bool safe, int n, bool ascending, bool engine_only, const std::string& dir, TableNotes& notes) {
  // The fixed seed gives the same records to both key orders and both tables, and on every run of
  // the program.
  std::mt19937 rng(1991);
  std::vector<Record> records = make_records(n, rng);
  if (ascending) {
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
      // The separator sorts below every character used in the names, so a shorter name comes
      // before a longer one that begins with it, and rec_type decides only between equal names.
      // This is the order of Idex4.
      return a[kFilename] + '\x01' + a[kRecType] < b[kFilename] + '\x01' + b[kRecType];
    });
  } else {
    std::shuffle(records.begin(), records.end(), rng);
  }
  // Probes: n / 10 distinct entry records.
  std::vector<int> probes;
  // Probes are positions in records, so they are collected only after the sort or shuffle has
  // settled the order.
  for (int i = 0; i < n; ++i)
    if (records[i][kRecType] == "R") probes.push_back(i);
  std::shuffle(probes.begin(), probes.end(), rng);
  // Full diskettes hold at least 15 entries to a header, so there are always enough entry records
  // and this only shortens the list. Growing it would add zeros, which are repeated probes.
  probes.resize(static_cast<size_t>(n / 10));
  std::vector<Times> runs[4];
  double started = 0;
  // The first round always runs. Later ones need both fewer than g_runs rounds done and a last
  // round shorter than the limit, so a single slow round is also the only one.
  for (int run = 0; run == 0 || another_round(run, started); ++run) {
    started = wall_seconds();
    runs[0].push_back(run_engine(records, probes, dir, kProgramBuffers, safe));
    runs[1].push_back(run_engine(records, probes, dir, kEqualBuffers, safe));
    runs[2].push_back(engine_only ? Times{} : run_sqlite(records, probes, dir, true, safe));
    runs[3].push_back(engine_only ? Times{} : run_sqlite(records, probes, dir, false, safe));
  }
  Times e = median_times(runs[0]), q = median_times(runs[1]), m = median_times(runs[2]), s = median_times(runs[3]);
  const char* order = ascending ? "ascending" : "random";
  // Picks one stage from all four sides, in the order Row expects: engine, engine=, sqlite512,
  // sqlite.
  auto row = [&](double Times::*part) { return Row{e.*part, q.*part, m.*part, s.*part}; };
  print_row("bulk add", n, order, row(&Times::add));
  print_row("exact finds (N/10)", n, order, row(&Times::find));
  print_row("walk of Idex4", n, order, row(&Times::walk));
  print_row("deletes (N/10)", n, order, row(&Times::remove));
  print_row("rebuild 12 indexes", n, order, row(&Times::rebuild));
  // The order differs from that of Row: here each engine stands beside the SQLite it is compared
  // with, matching the headings print_notes prints.
  const Counts adds[4] = {e.add_counts, m.add_counts, q.add_counts, s.add_counts};
  const Counts deletes[4] = {e.remove_counts, m.remove_counts, q.remove_counts, s.remove_counts};
  notes.counts.push_back(counts_line(n, order, "add", adds));
  notes.counts.push_back(counts_line(n, order, "delete", deletes));
  if (!safe) return;
  char line[240];
  std::snprintf(line, sizeof line,
                "| %7d | %-9s | syncs: adds %.3f s of %.3f (engine), %.3f s of %.3f (engine=); deletes %.3f s of "
                "%.3f, %.3f s of %.3f",
                n, order, e.add_syncs, e.add, q.add_syncs, q.add, e.remove_syncs, e.remove, q.remove_syncs, q.remove);
  notes.syncs.push_back(line);
}

// SQLite in WAL mode with synchronous=NORMAL syncs at checkpoints, not at
// commits; the engine syncs at each, as its durability point asks.
std::string commit_lines(const Commits (&k)[2], const Row& r) {
  std::string lines;
  const char* who[2] = {"engine", "engine="};
  for (int i = 0; i < 2; ++i) {
    // Cannot be zero, because these lines are made only for the safe table, where every diskette
    // ends in a flush.
    double n = static_cast<double>(k[i].count);
    char part[200];
    std::snprintf(part, sizeof part,
                  "%-7s: %lld commits, each %.1f syncs and %.1f host calls in %.2f ms, of them %.2f ms "
                  "in the syncs; commits %.0f%%, syncs %.0f%% of the row\n",
                  who[i], static_cast<long long>(k[i].count), static_cast<double>(k[i].syncs) / n,
                  static_cast<double>(k[i].calls) / n, 1000 * k[i].seconds / n, 1000 * k[i].sync_seconds / n,
                  100 * k[i].seconds / (i ? r.engine_equal : r.engine),
                  100 * k[i].sync_seconds / (i ? r.engine_equal : r.engine));
    lines += part;
  }
  return lines;
}

void run_catalogue_row(bool safe, int disks, bool engine_only, const std::string& dir, TableNotes& notes) {
  std::mt19937 rng(1991);
  constexpr int kEntries = 224;
  std::vector<Record> records = make_catalogue(disks, kEntries, rng);
  // Indexed in the order of the counts table, not of runs: 0 engine, 1 sqlite512, 2 engine=, 3
  // sqlite. That is why the calls below pass c[2] for the second side and c[1] for the third.
  Counts c[4];
  Commits k[2];
  std::vector<double> runs[4];
  double started = 0;
  for (int run = 0; run == 0 || another_round(run, started); ++run) {
    started = wall_seconds();
    runs[0].push_back(engine_catalogue(records, dir, kProgramBuffers, safe, c[0], k[0]));
    runs[1].push_back(engine_catalogue(records, dir, kEqualBuffers, safe, c[2], k[1]));
    runs[2].push_back(engine_only ? 0 : sqlite_catalogue(records, dir, true, safe, c[1]));
    runs[3].push_back(engine_only ? 0 : sqlite_catalogue(records, dir, false, safe, c[3]));
  }
  Row r{median(runs[0]), median(runs[1]), median(runs[2]), median(runs[3])};
  // The commits' shares are of the last run's own time.
  Row last{runs[0].back(), runs[1].back(), runs[2].back(), runs[3].back()};
  char what[32];
  std::snprintf(what, sizeof what, "catalogue %dx%d", disks, kEntries);
  print_row(what, static_cast<int>(records.size()), "diskettes", r);
  notes.counts.push_back(counts_line(static_cast<int>(records.size()), "diskettes", "add", c));
  if (safe) notes.commits = commit_lines(k, last);
}

void print_notes(const TableNotes& notes) {
  std::printf("\nPer add and per delete, counted: blocks read / written / host file calls / of them syncs\n"
              "(engine: index blocks of the pool, calls of its file layer; SQLite: pages, calls of its OS layer)\n\n");
  std::printf("| %7s | %-9s | %-6s | %-28s | %-28s | %-28s | %-28s |\n", "N", "key order", "op", "engine", "sqlite512",
              "engine=", "sqlite");
  for (const std::string& line : notes.counts) std::printf("%s\n", line.c_str());
  if (!notes.syncs.empty()) {
    std::printf("\nTime of the engine's rows in the host's syncs (SQLite's WAL syncs at checkpoints only):\n");
    for (const std::string& line : notes.syncs) std::printf("%s\n", line.c_str());
  }
  if (!notes.commits.empty()) std::printf("\nCommits of the cataloguing row (one per diskette):\n%s", notes.commits.c_str());
}

void run_table(bool safe, const std::vector<int>& sizes, int disks, bool engine_only, const std::string& dir) {
  std::printf("\n%s table: %s\n\n", safe ? "Safe" : "Fast",
              safe ? "both crash-safe; SQLite in WAL mode, synchronous=NORMAL; commits per 224 records, per diskette"
                   : "nothing made durable; SQLite without journal or syncs, the engine without flushes");
  print_head();
  TableNotes notes;
  for (int n : sizes)
    for (bool ascending : {false, true}) run_bulk_rows(safe, n, ascending, engine_only, dir, notes);
  // --disks 0 leaves the cataloguing row out.
  if (disks > 0) run_catalogue_row(safe, disks, engine_only, dir, notes);
  print_notes(notes);
  // Pushes the finished table out before the next one starts, which matters when the output goes
  // to a pipe or a file and is buffered.
  std::fflush(stdout);
}

}  // namespace
}  // namespace kiv

extern "C" int __real__ZN3kiv8dos_syncEi(int handle);
// Works with the linker's --wrap option: calls to kiv::dos_sync from other object files arrive
// here, and the __real_ name reaches the function itself. The mangled name holds the signature, so
// renaming dos_sync or changing its parameter means changing both names and the link option.
extern "C" int __wrap__ZN3kiv8dos_syncEi(int handle) {
  double start = kiv::wall_seconds();
  int r = __real__ZN3kiv8dos_syncEi(handle);
  kiv::g_sync_seconds += kiv::wall_seconds() - start;
  return r;
}
extern "C" int __real__ZN3kiv21dos_sync_directory_ofEPKc(const char* path);
// The same wrapping for the sync of a directory, added to the same total, so g_sync_seconds covers
// both kinds.
extern "C" int __wrap__ZN3kiv21dos_sync_directory_ofEPKc(const char* path) {
  double start = kiv::wall_seconds();
  int r = __real__ZN3kiv21dos_sync_directory_ofEPKc(path);
  kiv::g_sync_seconds += kiv::wall_seconds() - start;
  return r;
}

int main(int argc, char** argv) {
  using namespace kiv;
  std::vector<int> sizes;
  int disks = 1000;
  bool engine_only = false;
  bool fast = true, safe = true;
  for (int i = 1; i < argc; ++i) {
    // An option that takes a value but stands last fails this test, falls through to the number
    // test, where atoi gives 0, and ends in the usage message.
    if (std::strcmp(argv[i], "--disks") == 0 && i + 1 < argc) {
      disks = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      g_runs = std::atoi(argv[++i]);
      if (g_runs < 1) die("--runs takes a count of 1 or more");
    } else if (std::strcmp(argv[i], "--engine") == 0) {
      engine_only = true;
    } else if (std::strcmp(argv[i], "--cpu") == 0) {
      g_cpu_time = true;
    } else if (std::strcmp(argv[i], "--table") == 0 && i + 1 < argc) {
      std::string which = argv[++i];
      if (which != "fast" && which != "safe") die("--table takes fast or safe");
      fast = which == "fast";
      safe = which == "safe";
    } else if (std::atoi(argv[i]) > 0) {
      sizes.push_back(std::atoi(argv[i]));
    } else {
      die(std::string("usage: kiv_bench [N...] [--disks D] [--table fast|safe] [--runs R] [--engine] [--cpu]; not understood: ") +
          argv[i]);
    }
  }
  if (sizes.empty()) sizes = {10000, 100000};
  // Done once, before any SQLite database is opened, so g_lite is being kept when the first
  // Counter reads it.
  count_sqlite_calls();
  // The random suffix keeps runs going on at the same time out of each other's files. The engine's
  // drive B: and the SQLite file both live in this directory.
  std::string dir = (std::filesystem::temp_directory_path() / ("kiv_bench." + std::to_string(std::random_device{}()))).string();
  std::filesystem::create_directories(dir);
  std::printf("Catalogue engine against SQLite %s; seconds%s; median of up to %d runs\n"
              "(one where a run of the four sides takes over %.0f s)\n"
              "engine: %d x 512-byte buffers; engine=: %d x 512-byte buffers (SQLite's default cache)\n"
              "sqlite512: page_size=512, cache_size=%d; sqlite: defaults\n"
              "r512 = engine / sqlite512; requal = engine= / sqlite\n",
              sqlite3_libversion(), g_cpu_time ? " of processor time" : "", g_runs, kLongRound, kProgramBuffers,
              kEqualBuffers, kProgramBuffers);
  if (fast) run_table(false, sizes, disks, engine_only, dir);
  if (safe) run_table(true, sizes, disks, engine_only, dir);
  std::filesystem::remove_all(dir);
  return 0;
}
