#include "engine/update_unit.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/btree.h"
#include "engine/fileio.h"

namespace kiv {
namespace {

constexpr int kLengthWord = 2;

bt_cursor* tree_of(const Database& db) { return db.has_index_file() ? db.directory_cursor : nullptr; }

bool write_all(int handle, const void* bytes, uint32_t count, uint32_t offset) {
  return file_write_at(handle, bytes, count, offset) == static_cast<int32_t>(count);
}

bool read_all(int handle, void* bytes, uint32_t count, uint32_t offset) {
  return file_read_at(handle, bytes, count, offset) == static_cast<int32_t>(count);
}

// The waiting writes in order, each after keeping the bytes it overwrites.
bool do_pending(Database& db) {
  DataUndo& u = db.data_undo;
  uint32_t old_end = static_cast<uint32_t>(u.length);
  for (const DataUndo::Piece& w : u.pending) {
    uint32_t count = static_cast<uint32_t>(w.bytes.size());
    if (w.offset < old_end) {
      uint32_t n = old_end - w.offset < count ? old_end - w.offset : count;
      DataUndo::Piece original{w.offset, std::vector<uint8_t>(n)};
      if (!read_all(db.data_handle, original.bytes.data(), n, w.offset)) return false;
      u.done.push_back(std::move(original));
    }
    if (!write_all(db.data_handle, w.bytes.data(), count, w.offset)) return false;
  }
  return true;
}

// Puts the data file's overwritten bytes back, newest first, and cuts off
// what was appended. Where the file cannot be cut, the appended bytes become
// one free block: a length word of 0 would end the data there.
bool undo_data(Database& db, const std::vector<DataUndo::Piece>& done, int32_t old_length) {
  bool ok = true;
  std::vector<uint8_t> now;
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    // A write that failed may have left the bytes as they were: then there
    // is nothing to write, which matters when every write fails.
    uint32_t count = static_cast<uint32_t>(it->bytes.size());
    now.resize(count);
    if (read_all(db.data_handle, now.data(), count, it->offset) && now == it->bytes) continue;
    ok = write_all(db.data_handle, it->bytes.data(), count, it->offset) && ok;
  }
  int32_t end = file_length(db.data_handle);
  if (end < 0) return false;
  if (end <= old_length) return ok;
  uint32_t length = static_cast<uint32_t>(old_length);
  if (file_set_length(db.data_handle, length) == 0) {
    if (db.known_length > length) db.known_length = length;
    return ok;
  }
  int32_t span = end - old_length;
  uint32_t count = kLengthWord;
  if (span < kLengthWord + 1) {
    span = kLengthWord + 1;
    count = kLengthWord + 1;
  }
  int free_size = static_cast<int>(span) - kLengthWord;
  uint8_t word[kLengthWord + 1] = {static_cast<uint8_t>(-free_size & 0xFF),
                                   static_cast<uint8_t>((-free_size >> 8) & 0xFF), 0};
  return write_all(db.data_handle, word, count, length) && ok;
}

constexpr const char* kDataUndoDamage = "data file: a change could not be undone after a failed write";

}  // namespace

bool finish_data_undo(Database& db) {
  DataUndo& u = db.data_undo;
  if (u.unwritten_length < 0) return true;
  if (!undo_data(db, u.unwritten, u.unwritten_length)) return false;
  u.unwritten.clear();
  u.unwritten_length = -1;
  bt_cursor* tree = tree_of(db);
  if (tree && bt_damaged(tree) && tree->file->damage == kDataUndoDamage) bt_clear_damage(tree);
  return true;
}

const char* db_damage_text() { return bt_damage_text(); }

bool database_damaged(const Database& db) {
  bt_cursor* tree = tree_of(db);
  return tree && bt_damaged(tree);
}

constexpr const char* kStuckCause =
    "an interrupted change could not be undone; it will be at the next open of the catalogue";
constexpr const char* kUnitFailedCause = "an earlier change of this unit failed; none of it is stored";

bool UpdateUnit::begin() {
  if (db_.journal_stuck) return fail_because(kDbBadIndexFile, kStuckCause), false;
  if (db_.unit_depth > 0 && db_.unit_failed) return fail_because(kDbIo, kUnitFailedCause), false;
  (void)finish_data_undo(db_);  // when it fails, the damage mark refuses the change
  bt_cursor* tree = tree_of(db_);
  if (tree && bt_damaged(tree)) {
    fail_because(kDbBadIndexFile, std::string("marked damaged until rebuilt: ") + tree->file->damage);
    return false;
  }
  int32_t length = file_length(db_.data_handle);
  if (length < 0) {
    set_error(kDbIo);
    return false;
  }
  if (tree && bt_begin(tree) != kBtSuccess) {
    set_error(kDbTree);
    return false;
  }
  db_.data_undo.clear();
  db_.data_undo.length = length;
  db_.data_undo.active = true;
  open_ = true;
  return true;
}

bool UpdateUnit::commit() {
  if (!open_) return true;
  if (!do_pending(db_)) {
    set_error(kDbIo);
    rollback();
    return false;
  }
  open_ = false;
  // An outer unit keeps what this change overwrote, to undo the whole.
  if (db_.unit_depth > 0)
    db_.unit_done.insert(db_.unit_done.end(), std::make_move_iterator(db_.data_undo.done.begin()),
                         std::make_move_iterator(db_.data_undo.done.end()));
  db_.data_undo.clear();
  if (bt_cursor* tree = tree_of(db_)) bt_commit(tree);
  return true;
}

void UpdateUnit::rollback() {
  if (!open_) return;
  open_ = false;
  int16_t error = db_error();
  DataUndo& u = db_.data_undo;
  u.active = false;
  bool data_ok = undo_data(db_, u.done, u.length);
  if (!data_ok) {
    u.unwritten.insert(u.unwritten.end(), u.done.begin(), u.done.end());
    if (u.unwritten_length < 0) u.unwritten_length = u.length;
  }
  u.clear();
  bt_cursor* tree = tree_of(db_);
  if (tree) {
    // A rollback that fails has marked the tree damaged with its reason.
    (void)bt_rollback(tree);
    if (!data_ok) bt_mark_damaged(tree, kDataUndoDamage);
  }
  // Inside an outer unit the tree is put back only by the outer one: the
  // unit can no longer be committed.
  if (db_.unit_depth > 0) db_.unit_failed = true;
  set_error(error);
}

bool rollback_open_unit(Database& db) {
  if (db.unit_depth == 0) return true;
  db.unit_depth = 0;
  db.unit_failed = false;
  int16_t error = db_error();
  std::string cause = engine().cause;
  bool ok = undo_data(db, db.unit_done, db.unit_length);
  db.unit_done.clear();
  bt_cursor* tree = tree_of(db);
  if (tree && bt_rollback(tree) != kBtSuccess) ok = false;
  // The files hold the state the unit began with (its begin committed what
  // came before), so what waits in the journal can go.
  if (ok && db.journal && !db.journal->abort()) db.journal_stuck = true;
  // The journal may have cut the data file below what was known of it.
  int32_t end = file_length(db.data_handle);
  if (end >= 0 && db.known_length > static_cast<uint32_t>(end)) db.known_length = static_cast<uint32_t>(end);
  if (!ok) {
    // The buffers may not match the files any more: a new open undoes it all.
    db.journal_stuck = true;
    if (tree) bt_mark_damaged(tree, "a unit of changes could not be undone");
  }
  engine().error = error;
  engine().cause = cause;
  return ok && !db.journal_stuck;
}

namespace {

Database* writable(db_handle handle) {
  Database* db = live_database(handle);
  if (db && db->read_only) {
    fail_because(kDbNotForIndex, "the database is open for reading only");
    return nullptr;
  }
  return db;
}

}  // namespace

int db_begin_unit(db_handle handle) {
  set_error(0);
  Database* db = writable(handle);
  if (!db) return kDbFailure;
  if (db->unit_depth > 0) {
    ++db->unit_depth;
    return kDbSuccess;
  }
  if (db->journal_stuck) return fail_because(kDbBadIndexFile, kStuckCause);
  // What came before is committed first: an undo of the unit then goes back
  // to a state the files hold.
  if (!sync_database(*db)) return kDbFailure;
  bt_cursor* tree = tree_of(*db);
  if (tree && bt_damaged(tree))
    return fail_because(kDbBadIndexFile, std::string("marked damaged until rebuilt: ") + tree->file->damage);
  int32_t length = file_length(db->data_handle);
  if (length < 0) return db_fail(kDbIo);
  if (tree && bt_begin(tree) != kBtSuccess) return db_fail(kDbTree);
  db->unit_length = length;
  db->unit_done.clear();
  db->unit_failed = false;
  db->unit_depth = 1;
  return kDbSuccess;
}

namespace {

// The database of an open unit; null (error set) when there is none.
Database* unit_holder(db_handle handle) {
  set_error(0);
  Database* db = writable(handle);
  if (db && db->unit_depth == 0) {
    (void)fail_because(kDbNoCurrent, "no unit of changes is open");
    return nullptr;
  }
  return db;
}

}  // namespace

int db_commit_unit(db_handle handle) {
  Database* db = unit_holder(handle);
  if (!db) return kDbFailure;
  if (db->unit_depth > 1) {
    --db->unit_depth;
    return kDbSuccess;
  }
  if (db->unit_failed) {
    (void)rollback_open_unit(*db);
    return fail_because(kDbIo, kUnitFailedCause);
  }
  // The tree's unit stays open through the sync, so that a failure there
  // can still put every page back.
  if (!sync_database(*db)) {
    (void)rollback_open_unit(*db);
    return kDbFailure;
  }
  db->unit_depth = 0;
  db->unit_done.clear();
  if (bt_cursor* tree = tree_of(*db)) bt_commit(tree);
  return kDbSuccess;
}

int db_rollback_unit(db_handle handle) {
  Database* db = unit_holder(handle);
  if (!db) return kDbFailure;
  if (db->unit_depth > 1) {
    --db->unit_depth;
    db->unit_failed = true;
    return kDbSuccess;
  }
  if (!rollback_open_unit(*db)) return fail_because(kDbBadIndexFile, kStuckCause);
  return kDbSuccess;
}

}  // namespace kiv
