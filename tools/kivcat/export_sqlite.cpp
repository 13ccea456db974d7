/*
 * Builds the SQLite export in one transaction: tables first, then the rows, then the indexes and
 * the view. Two column lists drive everything, since create_table, insert_sql and Writer::insert
 * walk the same list and so agree on the order and number of columns. Each diskette goes in before
 * its entries, which carry its row id. Writer keeps the text of the last error, and write_sqlite
 * hands it to the caller.
 */
#include <sqlite3.h>

#include <memory>

#include "tools/kivcat/export.h"

namespace kiv::kivcat {

namespace {

// A column of a table: the field it holds and whether the field is a count
// or a number, stored as an integer where its text is a decimal number with
// the text itself beside it in <field>_text; a date or time gets its ISO 8601
// form beside it in <field>_iso.
struct Column {
  Field field;
  bool number;
  bool iso;
};

// Reordering or adding a column here changes the table, the insert and the bindings together. The
// names used in kSchemaTail are written out by hand and have to be kept in step.
constexpr Column kDiskColumns[] = {
    {.field = kDiskno, .number = true, .iso = false},     {.field = kDisktray, .number = true, .iso = false},
    {.field = kDisktitle, .number = false, .iso = false}, {.field = kDiskCat, .number = false, .iso = false},
    {.field = kDiskSub, .number = false, .iso = false},   {.field = kDatemo, .number = false, .iso = false},
    {.field = kDateda, .number = false, .iso = false},    {.field = kDateyr, .number = false, .iso = true},
    {.field = kVolumeid, .number = false, .iso = false},  {.field = kNoFiles, .number = true, .iso = false},
    {.field = kNoDir, .number = true, .iso = false},      {.field = kUsed, .number = true, .iso = false},
    {.field = kAvail, .number = true, .iso = false},      {.field = kLabeldate, .number = false, .iso = true},
    {.field = kComment1, .number = false, .iso = false},  {.field = kHeader, .number = false, .iso = false},
    {.field = kRecType, .number = false, .iso = false},
};

constexpr Column kEntryColumns[] = {
    {.field = kDiskno, .number = true, .iso = false},    {.field = kDisktray, .number = true, .iso = false},
    {.field = kFilename, .number = false, .iso = false}, {.field = kType, .number = false, .iso = false},
    {.field = kDate, .number = false, .iso = true}, {.field = kTime, .number = false, .iso = true},
    {.field = kSize, .number = true, .iso = false},      {.field = kRead, .number = false, .iso = false},
    {.field = kHidden, .number = false, .iso = false},   {.field = kSystem, .number = false, .iso = false},
    {.field = kArchive, .number = false, .iso = false},  {.field = kComment2, .number = false, .iso = false},
    {.field = kRecType, .number = false, .iso = false},
};

// Run after all rows are in, so each index is built once instead of being updated with every
// insert. The LEFT JOIN keeps entries whose disk_id is NULL; their title, category and subject are
// then NULL.
constexpr const char* kSchemaTail =
    "CREATE INDEX entries_by_filename ON entries(filename);"
    "CREATE INDEX entries_by_disk ON entries(disktray, diskno);"
    "CREATE INDEX disks_by_disk ON disks(disktray, diskno);"
    "CREATE VIEW catalogue AS SELECT e.disktray AS tray, e.diskno AS diskette,"
    " e.disktray_text AS tray_text, e.diskno_text AS diskette_text, d.disktitle AS title,"
    " d.disk_cat AS category, d.disk_sub AS subject, d.labeldate AS catalogued,"
    " d.labeldate_iso AS catalogued_iso,"
    " e.filename, e.type, e.size, e.size_text, e.date, e.time, e.date_iso, e.time_iso, e.read, e.hidden,"
    " e.system, e.archive, e.comment2 AS comment"
    " FROM entries e LEFT JOIN disks d ON d.id = e.disk_id;";

// sqlite3_close refuses to close while a prepared statement is still alive, so each Stmt has to go
// before its database.
struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// The volume label's date is kept in three fields; its ISO form goes beside
// the last of them.
std::string iso_column(Field f) { return f == kDateyr ? "volume_date_iso" : std::string(kFieldNames[f]) + "_iso"; }

// The year field alone is not a date, so it takes the whole record, from which iso_volume_date
// reads the month and day too.
std::string iso_of(Field f, const Record& rec) {
  if (f == kDateyr) return iso_volume_date(rec);
  if (f == kTime) return iso_time(rec[f]);
  return iso_date(rec[f]);
}

// A number such as size becomes "size INTEGER, size_text TEXT NOT NULL". The extra text lands
// right after id, which makes disk_id the second column of entries. NOCASE lets a search for
// readme.txt find README.TXT, and the index on filename takes over that collation.
template <size_t N>
std::string create_table(const char* name, const Column (&columns)[N], const char* extra) {
  std::string sql = std::string("CREATE TABLE ") + name + " (id INTEGER PRIMARY KEY" + extra;
  for (const Column& c : columns) {
    std::string field = kFieldNames[c.field];
    if (c.number)
      sql += ", " + field + " INTEGER, " + field + "_text TEXT NOT NULL";
    else
      sql += ", " + field +
             (c.field == kFilename ? " TEXT NOT NULL COLLATE NOCASE" : " TEXT NOT NULL");
    if (c.iso) sql += ", " + iso_column(c.field) + " TEXT";
  }
  return sql + ");";
}

// The NULL in front makes SQLite choose the id. A plain field takes one parameter and a number
// two, with one more for an ISO form: size gives ", ?, ?", and so does date. With with_disk,
// parameter 1 is disk_id and the fields start at 2.
template <size_t N>
std::string insert_sql(const char* name, const Column (&columns)[N], bool with_disk) {
  std::string sql = std::string("INSERT INTO ") + name + " VALUES (NULL";
  if (with_disk) sql += ", ?";
  for (const Column& c : columns) sql += std::string(c.number ? ", ?, ?" : ", ?") + (c.iso ? ", ?" : "");
  return sql + ");";
}

// Runs statements on a connection it borrows and does not close. A call that fails returns false
// and leaves its reason in message().
class Writer {
 public:
  explicit Writer(sqlite3* db) : db_(db) {}

  bool exec(const std::string& sql) {
    char* text = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &text) == SQLITE_OK) return true;
    message_ = text ? text : sqlite3_errmsg(db_);
    // The error text was allocated by SQLite and has to be released with its own function; a null
    // pointer is harmless there.
    sqlite3_free(text);
    return false;
  }

  bool prepare(const std::string& sql, Stmt& out) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return failed();
    out.reset(s);
    return true;
  }

  // Binds the record's columns from parameter `at` on and runs the insert.
  template <size_t N>
  bool insert(sqlite3_stmt* s, const Column (&columns)[N], const Record& rec, int at) {
    // The position must advance exactly as insert_sql laid out the parameters: the integer or
    // NULL, then the text, then the ISO form.
    for (const Column& c : columns) {
      std::string text = utf8(rec[c.field]);
      if (c.number) {
        if (is_decimal(rec[c.field]))
          sqlite3_bind_int64(s, at, std::stoll(std::string(rec[c.field])));
        else
          sqlite3_bind_null(s, at);
        ++at;
      }
      // SQLITE_TRANSIENT makes SQLite copy the bytes, since text is gone after this pass of the
      // loop. Empty text is stored as an empty string, not NULL, which the NOT NULL columns
      // require.
      sqlite3_bind_text(s, at++, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      if (c.iso) {
        const std::string iso = iso_of(c.field, rec);
        if (iso.empty())
          sqlite3_bind_null(s, at++);
        else
          sqlite3_bind_text(s, at++, iso.data(), static_cast<int>(iso.size()), SQLITE_TRANSIENT);
      }
    }
    // The statement is reset for the next record whether or not the step succeeded. Clearing the
    // bindings also drops parameter 1, so the caller has to bind disk_id again before each entry.
    bool ok = sqlite3_step(s) == SQLITE_DONE;
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return ok || failed();
  }

  sqlite3_int64 last_id() const { return sqlite3_last_insert_rowid(db_); }
  const std::string& message() const { return message_; }

 private:
  bool failed() {
    message_ = sqlite3_errmsg(db_);
    return false;
  }
  sqlite3* db_;
  std::string message_;
};

}  // namespace

bool write_sqlite(const std::vector<Disk>& disks, const std::string& path, std::string& message) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Owned before the result is checked, because SQLite usually returns a handle even when opening
  // fails, and that handle must be closed too.
  std::unique_ptr<sqlite3, DbCloser> db(raw);
  if (rc != SQLITE_OK) {
    message = raw ? sqlite3_errmsg(raw) : "cannot open";
    return false;
  }
  Writer w(db.get());
  Stmt disk_insert, entry_insert;
  // The file is new and renamed into place only when complete, so it needs
  // no journal.
  bool ok =
      w.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;") &&
      w.exec(create_table("disks", kDiskColumns, "")) &&
      w.exec(create_table("entries", kEntryColumns, ", disk_id INTEGER REFERENCES disks(id)")) &&
      w.prepare(insert_sql("disks", kDiskColumns, false), disk_insert) &&
      w.prepare(insert_sql("entries", kEntryColumns, true), entry_insert);
  for (size_t i = 0; ok && i < disks.size(); ++i) {
    const Disk& d = disks[i];
    sqlite3_int64 disk_id = 0;
    if (d.has_header) {
      ok = w.insert(disk_insert.get(), kDiskColumns, d.header, 1);
      // Read before any entry is inserted, since each insert changes the last row id.
      disk_id = w.last_id();
    }
    // A failed insert clears ok, which ends both loops and skips the schema and the commit.
    for (size_t j = 0; ok && j < d.entries.size(); ++j) {
      if (d.has_header)
        sqlite3_bind_int64(entry_insert.get(), 1, disk_id);
      else
        sqlite3_bind_null(entry_insert.get(), 1);
      ok = w.insert(entry_insert.get(), kEntryColumns, d.entries[j], 2);
    }
  }
  ok = ok && w.exec(kSchemaTail) && w.exec("COMMIT;");
  // Both statements are finalized here so that the close below is not refused as busy.
  disk_insert.reset();
  entry_insert.reset();
  if (!ok) message = w.message();
  // release() gives up ownership so that the result of closing can be checked without a second
  // close. After a failure the short circuit leaves the handle to DbCloser.
  if (ok && sqlite3_close(db.release()) != SQLITE_OK) {
    message = "cannot close the database";
    return false;
  }
  return ok;
}

}  // namespace kiv::kivcat
