// The engine's own records behind db_handle and index_handle, and the
// engine-wide state. Only engine/ and its tests include this.
#pragma once

#include "engine/btree.h"
#include "engine/engine.h"
#include "engine/journal.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

struct bt_cursor;

inline constexpr int kMaxIndexNumber = 63;  // key bytes from 0x41 on would fold as letters
// An index stands on a record; its other states are kDbBeforeFirst and kDbAfterLast.
inline constexpr int kDbOnRecord = 1;

struct Index {
  int number = 0;  // 0 = the physical index, else 1..63
  std::string name;
  bt_cursor* cursor = nullptr;  // null for the physical index
  Database* database = nullptr;
  std::vector<int> key_fields;
  int state = kDbBeforeFirst;
  uint32_t position = 0;  // physical index: offset of the current record
  bool physical() const { return number == 0; }
};

// The data file's side of an update unit: the writes waiting for its end,
// and what those done so far overwrote.
struct DataUndo {
  struct Piece {
    uint32_t offset = 0;
    std::vector<uint8_t> bytes;
  };
  bool active = false;
  int32_t length = 0;         // the file's length when the unit began
  uint32_t pending_end = 0;   // end of the furthest waiting write
  std::vector<Piece> pending;
  std::vector<Piece> done;    // original bytes of the writes done
  // An undo that could not be written, tried again before the next change,
  // a rebuild and the close: the disk may take writes again by then.
  std::vector<Piece> unwritten;
  int32_t unwritten_length = -1;  // the length to cut the file back to
  void clear() {
    active = false;
    pending_end = 0;
    pending.clear();
    done.clear();
  }
};

// The live records as an index build last read them, for the next build
// while the data file is unchanged: a rebuild defines every index in a row,
// and each would read and split the whole file again.
struct ScannedRecords {
  struct Record {
    uint32_t offset = 0;  // in the data file
    size_t at = 0;        // in bytes
    int length = 0;
  };
  // Where each field's value ends in its record (a record is shorter than
  // this mark), so that a build finds its key fields without splitting again.
  static constexpr uint16_t kNoField = 0xFFFF;
  uint64_t stamp = 0;            // the data file's write stamp when read; 0 = nothing kept
  std::vector<char> bytes;       // each record's bytes and a NUL
  std::vector<Record> records;   // in physical order
  std::vector<uint16_t> field_ends;  // field_count per record, kNoField past its last field
  void clear() { *this = ScannedRecords{}; }
};

struct Database {
  std::string data_file_name;
  int data_handle = -1;
  int field_count = 0;
  std::vector<char> name_block;
  std::vector<const char*> field_names;  // field_count + 1, the last null
  uint32_t first_record = 0;
  std::string index_file_name;  // "" when the index file could not be opened
  bt_cursor* directory_cursor = nullptr;
  bt_cursor* free_cursor = nullptr;
  std::vector<std::unique_ptr<Index>> indexes;  // newest first
  // Released indexes stay allocated while the database is open, so that a
  // stale handle is never mistaken for a new index at the same address.
  std::vector<std::unique_ptr<Index>> retired_indexes;
  // Only this database's free cursor writes free-space entries, so once the
  // tree is seen to hold none, appends need not look again until a free.
  bool no_free_blocks = false;
  DataUndo data_undo;
  ScannedRecords scanned;
  bool read_only = false;  // opened for reading: every change is refused
  // While a new index file is built under a temporary name: the real one's.
  std::string replaced_index_name;
  int key_limit = 0;       // longest key the index file's pages take
  // A length the data file is known to have at least: it only grows while
  // the lock keeps other programs out, so a block inside it is whole.
  mutable uint32_t known_length = 0;

  // The write-ahead log of a database open for writing, and whether a
  // change could not be undone: then no change is taken until the next open.
  std::unique_ptr<Journal> journal;
  bool journal_stuck = false;
  // An open db_begin_unit and the data file's side of it: what its changes
  // overwrote and the length it began with.
  int unit_depth = 0;
  bool unit_failed = false;
  int32_t unit_length = 0;
  std::vector<DataUndo::Piece> unit_done;

  bool has_index_file() const { return !index_file_name.empty(); }
  bool building_index_file() const { return !replaced_index_name.empty(); }
};

// A record's keys, one per index in the order of db.indexes (the physical
// index's empty), as an add's check that they fit built them.
struct RecordKeys {
  std::vector<uint8_t> bytes;
  std::vector<size_t> ends;
  const uint8_t* key(size_t i) const { return bytes.data() + (i ? ends[i - 1] : 0); }
  size_t length(size_t i) const { return ends[i] - (i ? ends[i - 1] : 0); }
};

struct EngineState {
  std::vector<std::unique_ptr<Database>> open;  // newest first
  std::vector<uint8_t> key_buffer;              // pool block size, made by the first open
  size_t key_length = 0;
  RecordKeys record_keys;
  std::vector<char> read_buffer;                // db_read's record, before it is cut to size
  db_progress_fn progress = nullptr;
  int16_t error = 0;
  std::string cause;                  // said beside the error's message; "" = none
  std::string cause_shown;            // what db_error_cause() last gave
  std::vector<std::string> warnings;  // the first kMaxWarnings since db_clear_warnings()
  int64_t warnings_dropped = 0;
  std::string warnings_shown;
  bool exit_hook = false;
  JournalLimits journal_limits;  // of the databases opened from here on

  void reset();
};

inline constexpr size_t kMaxWarnings = 20;

EngineState& engine();
// Code 0 also forgets the cause and the host's reason of an earlier failure.
void set_error(int code);
// Sets the error and gives -1, for the common `return db_fail(kDbIo);`.
inline int db_fail(int code) {
  set_error(code);
  return kDbFailure;
}
// The same with the cause to show beside the message.
int fail_because(int code, const std::string& cause);
// Something skipped while the operation went on; the caller shows it.
void add_warning(const std::string& text);

// The comparison of every engine cursor: free-space keys (first byte 0xFE,
// 0xFF) by plain bytes, all others with letters folded. A cursor's comparison
// also decides which moved entries share key bytes, so one comparison for
// all families keeps size keys like 0x0153 and 0x0173 ('S', 's') apart.
inline constexpr bt_compare engine_compare = bt_compare_mixed;

// Handle checks: null (with error 1 or 2) unless the handle is live.
Database* live_database(db_handle db);
Index* live_index(Database* db, index_handle ix);

// Names of databases, indexes and fields compare without regard to case.
bool names_equal(const char* a, const char* b);
// Position of a field named without regard to case, or -1.
int db_field_number(const Database& db, const char* name);

// An index definition as the index file stores it.
struct StoredDefinition {
  int32_t number = 0;
  std::string name;
  std::vector<int> key_fields;  // empty for the physical index
};
// Why a stored definition (key and data number) cannot be loaded, or "" with
// `out` filled; the open and the check judge definitions alike.
std::string definition_fault(const Database& db, const uint8_t* key, int length, int32_t number,
                             StoredDefinition& out);

// Engine start on first use (5 buffers of 512 bytes); false with error set.
[[nodiscard]] bool ensure_initialized();
// Releases the index part of a database: cursors closed, indexes freed.
// Gives the first failure's error code, 0 when all went well.
[[nodiscard]] int release_index_part(Database& db);
// The durable point: changed blocks written and the journal committed
// (synced in the log; the files are synced when it starts again). False with the error set; nothing is lost, a later call
// tries again.
[[nodiscard]] bool sync_database(Database& db);
// Puts a file's contents on stable storage by name (not for a locked data
// file: closing another handle of it would drop the lock).
[[nodiscard]] bool sync_file_named(const std::string& path);
// Opens the index file named in db.index_file_name and loads its definitions.
[[nodiscard]] bool open_index_part(Database& db);
// Opens or creates a database of explicit file names (db_open, db_create).
db_handle open_database_files(const std::string& data_name, const std::string& index_name,
                              bool read_only);
db_handle create_database_files(const std::string& data_name, const std::string& index_name,
                                int block_size, const char* const* field_names);
Database* find_open_database(const std::string& data_name);
// Brings the files to an ended writer's last commit from its journal,
// under a lock of its own.
[[nodiscard]] bool recover_interrupted(const std::string& data_name, const std::string& index_name);
// Puts the open db_begin_unit's changes back (update_unit.cpp).
bool rollback_open_unit(Database& db);
// True, with error 3 and its cause, when another program has the database
// open: its files are then not to be truncated, deleted or renamed.
[[nodiscard]] bool held_elsewhere(const std::string& data_name);
// The name a file is built under before it replaces the real one: the same
// base name, the extension's first letter turned into '$' (".$DB", ".$DX").
std::string temporary_name(const std::string& file_name);
// Maps a tree-layer failure to the engine's code (20 for a too-large block).
[[nodiscard]] int tree_error();
// Both file names of a database name; false with error 16.
[[nodiscard]] bool make_names(const char* name, std::string& data_name, std::string& index_name);
// The built-in index in memory, for a database without a usable index file.
std::unique_ptr<Index> physical_index(Database& db);
// Writes a new index file holding only the physical index's definition.
[[nodiscard]] int create_index_file(const std::string& path, int block_size);
inline constexpr const char* kReadOnlyCause = "the database is open for reading only";

}  // namespace kiv
