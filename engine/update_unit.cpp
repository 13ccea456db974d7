#include "engine/update_unit.h"

#include <cstring>

#include "engine/btree.h"
#include "engine/fileio.h"

namespace kiv {
namespace {

constexpr int kLengthWord = 2;

bt_cursor* tree_of(const Database& db) { return db.has_index_file() ? db.directory_cursor : nullptr; }

bool write_all(int handle, const void* bytes, uint32_t count, uint32_t offset) {
  return file_write_at(handle, bytes, count, offset) == static_cast<int32_t>(count);
}

// Puts the data file's overwritten bytes back, newest first, and turns what
// was appended into one free block: the file cannot be cut short, and a
// length word of 0 would end the data there.
bool undo_data(Database& db) {
  DataUndo& u = db.data_undo;
  bool ok = true;
  for (auto it = u.pieces.rbegin(); it != u.pieces.rend(); ++it)
    ok = write_all(db.data_handle, it->bytes.data(), static_cast<uint32_t>(it->bytes.size()), it->offset) && ok;
  int32_t end = file_length(db.data_handle);
  if (end < 0) return false;
  if (end > u.length) {
    int32_t span = end - u.length;
    if (span < kLengthWord + 1) span = kLengthWord + 1;
    uint8_t word[kLengthWord + 1] = {0, 0, 0};
    int free_size = static_cast<int>(span) - kLengthWord;
    word[0] = static_cast<uint8_t>(-free_size & 0xFF);
    word[1] = static_cast<uint8_t>((-free_size >> 8) & 0xFF);
    uint32_t count = end - u.length < kLengthWord + 1 ? kLengthWord + 1 : kLengthWord;
    ok = write_all(db.data_handle, word, count, static_cast<uint32_t>(u.length)) && ok;
  }
  return ok;
}

}  // namespace

bool database_damaged(const Database& db) {
  bt_cursor* tree = tree_of(db);
  return tree && bt_damaged(tree);
}

bool UpdateUnit::begin() {
  bt_cursor* tree = tree_of(db_);
  if (tree && bt_damaged(tree)) {
    set_error(kDbBadIndexFile);
    return false;
  }
  int32_t length = file_length(db_.data_handle);
  if (length < 0) {
    set_error(kDbIo);
    return false;
  }
  if (tree && bt_begin(tree) != 1) {
    set_error(kDbTree);
    return false;
  }
  db_.data_undo.pieces.clear();
  db_.data_undo.length = length;
  db_.data_undo.active = true;
  open_ = true;
  return true;
}

void UpdateUnit::commit() {
  if (!open_) return;
  open_ = false;
  db_.data_undo.active = false;
  db_.data_undo.pieces.clear();
  if (bt_cursor* tree = tree_of(db_)) bt_commit(tree);
}

void UpdateUnit::rollback() {
  if (!open_) return;
  open_ = false;
  int16_t error = db_error();
  db_.data_undo.active = false;
  bool data_ok = undo_data(db_);
  db_.data_undo.pieces.clear();
  bt_cursor* tree = tree_of(db_);
  if (tree) {
    // A rollback that fails has marked the tree damaged with its reason.
    (void)bt_rollback(tree);
    if (!data_ok) bt_mark_damaged(tree, "data file: a change could not be undone after a failed write");
  }
  set_error(error);
}

}  // namespace kiv
