// The catalogue engine: databases of text records with any number of indexes
// kept in one B-tree file. Results: 1 success, -1 failure (the reason in
// db_error()); navigation also -2 (before the first record) and -3 (after the
// last); db_find 2 (exact key) or 3 (next greater key).
#pragma once

#include <cstdint>

namespace kiv {

struct Database;
struct Index;
using db_handle = Database*;
using index_handle = Index*;
using db_progress_fn = void (*)(int32_t count);

// Codes of db_error(); db_error_message() gives the text the user sees.
enum DbError : int16_t {
  kDbOk = 0,
  kDbBadHandle = 1,
  kDbBadIndex = 2,
  kDbInUse = 3,
  kDbNoCurrent = 4,
  kDbNoMemory = 5,
  kDbNotForIndex = 6,
  kDbIo = 7,
  kDbNoSuchIndex = 8,
  kDbTree = 9,
  kDbNotFound = 10,
  kDbKeyTooLong = 11,
  kDbBadIndexFile = 12,
  kDbTooManyIndexes = 13,
  kDbNoMark = 14,
  kDbCannotRename = 15,
  kDbBadName = 16,
  kDbDuplicateIndex = 17,
  kDbNotAField = 18,
  kDbCopyToSelf = 19,
  kDbBlockTooBig = 20,
  kDbIndexExists = 21,
  kDbAlreadyInitialized = 22,
};

// Results of engine operations, for callers to compare against.
inline constexpr int kDbSuccess = 1;
inline constexpr int kDbFailure = -1;
inline constexpr int kDbBeforeFirst = -2;  // stepped before the first record
inline constexpr int kDbAfterLast = -3;    // stepped past the last record
inline constexpr int kDbExact = 2;         // db_find: the key itself
inline constexpr int kDbGreater = 3;       // db_find: the next greater key
inline constexpr int kDbKeyEqual = 1;      // db_key_equals: the current key is the one given
inline constexpr int kDbKeyDiffers = 0;    // db_key_equals: it is another

inline constexpr const char* kPhysicalIndexName = "Physical Index";

// ---- Engine, errors ---------------------------------------------------------
[[nodiscard]] int db_initialize(int buffer_count, int block_size);
[[nodiscard]] int db_terminate();
void db_set_progress(db_progress_fn callback);
int16_t db_error();
const char* db_error_message(int code);
// What the latest damage found or made was ("page 12: empty leaf"), for the
// error window to show beside error 12; "" when none.
const char* db_damage_text();
// Terminates the engine and forgets every setting (tests call it between cases).
void db_reset();

// ---- Databases ----------------------------------------------------------------
// Names are DOS paths with or without extension; ".DB" and ".IDX" are put in
// place of any extension. field_names and value lists end with a null pointer.
[[nodiscard]] db_handle db_create(const char* name, int block_size, const char* const* field_names);
[[nodiscard]] db_handle db_open(const char* name);
[[nodiscard]] int db_close(db_handle db);
// Writes every changed block and the index file's header of an open database
// without closing it, so that another program may read it meanwhile.
[[nodiscard]] int db_flush(db_handle db);
[[nodiscard]] int db_destroy(const char* name);
[[nodiscard]] int db_rename(const char* old_name, const char* new_name);
// Puts the closed database source in place of target, both files at once
// as far as a crash can tell: one cut short is finished by the next open.
[[nodiscard]] int db_replace(const char* source_name, const char* target_name);
[[nodiscard]] int db_copy(const char* source_name, const char* target_name, const char* index_name,
            int block_size);
[[nodiscard]] int db_recreate_index_file(db_handle db, int block_size, int replace);
[[nodiscard]] int db_field_count(db_handle db);
// Field names in field order, followed by a null pointer; null for a bad handle.
const char* const* db_field_names(db_handle db);
// Name of the i-th index in the order of index numbers (0 is "Physical
// Index"); null past the last.
const char* db_index_name(db_handle db, int i);
// Name of the i-th key field of an index; null past the last.
const char* db_index_key_field(db_handle db, index_handle ix, int i);

// ---- Indexes and navigation -------------------------------------------------
[[nodiscard]] int db_create_index(db_handle db, const char* index_name, const char* const* key_field_names);
[[nodiscard]] index_handle db_get_index(db_handle db, const char* index_name);
[[nodiscard]] int db_first(db_handle db, index_handle ix);
[[nodiscard]] int db_last(db_handle db, index_handle ix);
[[nodiscard]] int db_next(db_handle db, index_handle ix);
[[nodiscard]] int db_prev(db_handle db, index_handle ix);
[[nodiscard]] int db_find(db_handle db, index_handle ix, const char* const* key_values);
// Whether the current entry's key has the given values, field by field with
// letters folded: kDbKeyEqual or kDbKeyDiffers. kDbFailure when the index
// stands on no entry or is the physical index (error 4), a handle is not live
// (1, 2) or the tree fails (9).
[[nodiscard]] int db_key_equals(db_handle db, index_handle ix, const char* const* key_values);
[[nodiscard]] int db_mark(db_handle db, index_handle ix);
[[nodiscard]] int db_goto_mark(db_handle db, index_handle ix);

// ---- Records ------------------------------------------------------------------
// A change that fails (db_add, db_modify, db_delete, db_create_index) leaves
// the database as it was before it. Only when even that cannot be written is
// the database marked damaged: reads go on, every change is refused with
// error 12 (db_error_cause() says why) until db_recreate_index_file and the
// index definitions rebuild it. An undo of the
// data file that the disk refused is tried again before the next change, a
// rebuild and the close, and once it is written the mark goes.
// field_values: one string per field, in field order. ix may be null.
[[nodiscard]] int db_add(db_handle db, index_handle ix, const char* const* field_values);
[[nodiscard]] int db_record_size(db_handle db, index_handle ix, int16_t* size);
// field_ptrs needs room for field_count + 1 pointers; they point into buffer.
[[nodiscard]] int db_read(db_handle db, index_handle ix, char** field_ptrs, char* buffer, int buffer_size);
[[nodiscard]] int db_modify(db_handle db, index_handle ix, const char* const* field_values);
[[nodiscard]] int db_delete(db_handle db, index_handle ix);

// ---- Units of several changes ----------------------------------------------------
// The changes between db_begin_unit and db_commit_unit are stored together
// or not at all, also across a kill or a power cut: the commit is the point
// from which they survive (the log beside the database, base name and
// extension .JNL, is synced with them), and until then nothing of them is in
// the files but what lengthens them. A change that fails inside a unit dooms it:
// later changes are refused and the commit undoes the whole (-1). Units
// nest; only the outermost takes effect. db_flush and db_close are durable
// points too; a unit still open at the close is undone.
[[nodiscard]] int db_begin_unit(db_handle db);
[[nodiscard]] int db_commit_unit(db_handle db);
[[nodiscard]] int db_rollback_unit(db_handle db);

// ---- Sharing, causes and warnings ----------------------------------------------
// Every open holds an advisory lock on the data file for as long as the
// database is open: db_open and db_create an exclusive one, db_open_read_only
// a shared one. A database another program holds is refused at once with
// error 3 and the cause "in use by another program (process N)".
// A database open for reading works on read-only files, never writes, and
// refuses every change with error 6.
[[nodiscard]] db_handle db_open_read_only(const char* name);
// Why the last failure happened, to be shown beside db_error_message(): the
// host's reason ("No space left on device", "in use by another program
// (process 1234)") or the engine's own ("key of 485 bytes; at most 484 fit");
// "" when there is none.
const char* db_error_cause();
// The message and its cause in one line, as the error window shows them.
const char* db_error_text(int code);
// Makes the index file anew with every index of the open database defined and
// built again. The new file is built under a temporary name beside the old one
// and renamed over it only when complete: a failure or a kill at any moment
// leaves the old index file.
[[nodiscard]] int db_rebuild_indexes(db_handle db, int block_size);
// The same in steps, for a caller that defines the indexes itself: begin
// starts a new index file (the physical index alone) under a temporary name
// beside the old one, the indexes then defined go into it, and commit puts it
// in place of the old one. Closing the database before the commit, a failed
// commit, or a kill leaves the old index file.
[[nodiscard]] int db_begin_index_file(db_handle db, int block_size);
[[nodiscard]] int db_commit_index_file(db_handle db);
// Records skipped by the operations since the last clear (a key too long for
// an index being built, a cut-off block at the end of the data file), one a
// line; "" when none.
const char* db_warnings();
void db_clear_warnings();

}  // namespace kiv
