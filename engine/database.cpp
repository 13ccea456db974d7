#include "engine/database.h"

#include "engine/btree.h"
#include "engine/datafile.h"
#include "engine/fileio.h"
#include "engine/names.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace kiv {
namespace {

constexpr int kDefaultBuffers = 5;
constexpr int kDefaultBlockSize = 512;

bool make_names(const char* name, std::string& data_name, std::string& index_name) {
  if (!name || !data_file_name(std::string(name), data_name) || !index_file_name(std::string(name), index_name)) {
    set_error(kDbBadName);
    return false;
  }
  return true;
}

Database* find_open(const std::string& data_name) {
  for (auto& db : engine().open)
    if (db->data_file_name == data_name) return db.get();
  return nullptr;
}

void unlink_database(Database* db) {
  auto& open = engine().open;
  open.erase(std::remove_if(open.begin(), open.end(),
                            [db](const std::unique_ptr<Database>& p) { return p.get() == db; }),
             open.end());
}

std::unique_ptr<Index> physical_index(Database& db) {
  auto ix = std::make_unique<Index>();
  ix->number = 0;
  ix->name = kPhysicalIndexName;
  ix->database = &db;
  for (int i = 0; i < db.field_count; ++i) ix->key_fields.push_back(i);
  return ix;
}

// Index definition as stored: 0x00, name, NUL, then each key field name and NUL.
bool load_definition(Database& db, const uint8_t* key, int length, int32_t number) {
  if (length < 2 || number < 0 || number > kMaxIndexNumber) return false;
  const char* text = reinterpret_cast<const char*>(key + 1);
  int size = length - 1;
  std::vector<std::string> parts;
  int at = 0;
  while (at < size) {
    int end = at;
    while (end < size && text[end] != '\0') ++end;
    if (end == size) return false;  // unterminated
    parts.emplace_back(text + at, end - at);
    at = end + 1;
  }
  if (parts.empty() || parts[0].empty()) return false;
  for (auto& ix : db.indexes)
    if (ix->number == number || names_equal(ix->name.c_str(), parts[0].c_str())) return false;
  auto ix = std::make_unique<Index>();
  ix->number = number;
  ix->name = parts[0];
  ix->database = &db;
  if (number == 0) {
    for (int i = 0; i < db.field_count; ++i) ix->key_fields.push_back(i);
  } else {
    for (size_t p = 1; p < parts.size(); ++p) {
      int field = db_field_number(db, parts[p].c_str());
      if (field < 0) return false;
      ix->key_fields.push_back(field);
    }
    ix->cursor = bt_open(db.index_file_name.c_str(), engine_compare);
    if (!ix->cursor) return false;
  }
  db.indexes.insert(db.indexes.begin(), std::move(ix));
  return true;
}

// Writes a new index file holding only the physical index's definition.
int create_index_file(const std::string& path, int block_size) {
  if (block_size == 0) block_size = kDefaultBlockSize;
  if (block_size > bt_pool_block_size()) return fail(kDbBlockTooBig);
  bt_cursor* c = bt_create(path.c_str(), engine_compare, block_size);
  if (!c) {
    (void)file_delete(path.c_str());  // undoing a half-made file; its error is reported
    return fail(tree_error());
  }
  std::vector<uint8_t> key(1, 0);
  key.insert(key.end(), kPhysicalIndexName, kPhysicalIndexName + std::strlen(kPhysicalIndexName) + 1);
  int code = 0;
  if (bt_insert(c, key.data(), static_cast<int>(key.size()), 0, 0) != 1) code = kDbTree;
  if (bt_close(c) != 1 && code == 0) code = kDbTree;
  if (code) {
    (void)file_delete(path.c_str());  // undoing a half-made file; its error is reported
    return fail(code);
  }
  return 1;
}

int close_database(Database* db) {
  int code = 0;
  for (auto& ix : db->indexes)
    if (ix->cursor && bt_flush(ix->cursor) != 1 && !code) code = kDbTree;
  int released = release_index_part(*db);
  if (released && !code) code = released;
  if (db->data_handle >= 0 && file_close(db->data_handle) != 0 && !code) code = kDbIo;
  db->data_handle = -1;
  unlink_database(db);
  if (code) return fail(code);
  return 1;
}

void at_exit_terminate() { db_terminate(); }

}  // namespace

// ---- Engine state ----------------------------------------------------------------

EngineState& engine() {
  static EngineState state;
  return state;
}

void EngineState::reset() {
  open.clear();
  key_buffer.clear();
  key_length = 0;
  progress = nullptr;
  error = 0;
}

void db_reset() {
  db_terminate();
  // A reset forgets everything: a failure to write back is of no interest.
  if (bt_pool_block_size() > 0) (void)bt_terminate();
  bool hook = engine().exit_hook;
  engine().reset();
  engine().exit_hook = hook;
}

int16_t db_error() { return engine().error; }

int engine_compare(const uint8_t* a, int a_length, const uint8_t* b, int b_length) {
  bool free_space = (a_length > 0 && a[0] >= 0xFE) || (b_length > 0 && b[0] >= 0xFE);
  return free_space ? bt_compare_bytes(a, a_length, b, b_length) : bt_compare_folded(a, a_length, b, b_length);
}

int tree_error() { return bt_error() == kBtBlockTooBig ? kDbBlockTooBig : kDbTree; }

Database* live_database(db_handle db) {
  for (auto& p : engine().open)
    if (p.get() == db) return db;
  set_error(kDbBadHandle);
  return nullptr;
}

Index* live_index(Database* db, index_handle ix) {
  for (auto& p : db->indexes)
    if (p.get() == ix) return ix;
  set_error(kDbBadIndex);
  return nullptr;
}

bool names_equal(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = bt_fold(static_cast<unsigned char>(*a)), cb = bt_fold(static_cast<unsigned char>(*b));
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

int db_field_number(const Database& db, const char* name) {
  for (int i = 0; i < db.field_count; ++i)
    if (names_equal(db.field_names[i], name)) return i;
  return -1;
}

bool ensure_initialized() {
  if (bt_pool_block_size() > 0) return true;
  if (bt_initialize(kDefaultBuffers, kDefaultBlockSize) != 1) {
    set_error(kDbTree);
    return false;
  }
  return true;
}

int release_index_part(Database& db) {
  int code = 0;
  for (auto& ix : db.indexes)
    if (ix->cursor && bt_close(ix->cursor) != 1 && !code) code = kDbTree;
  db.indexes.clear();
  if (db.directory_cursor && bt_close(db.directory_cursor) != 1 && !code) code = kDbTree;
  if (db.free_cursor && bt_close(db.free_cursor) != 1 && !code) code = kDbTree;
  db.directory_cursor = nullptr;
  db.free_cursor = nullptr;
  db.index_file_name.clear();
  return code;
}

bool open_index_part(Database& db) {
  db.directory_cursor = bt_open(db.index_file_name.c_str(), engine_compare);
  db.free_cursor = db.directory_cursor ? bt_open(db.index_file_name.c_str(), engine_compare) : nullptr;
  db.no_free_blocks = false;
  if (!db.directory_cursor || !db.free_cursor) {
    set_error(kDbBadIndexFile);
    return false;
  }
  std::vector<uint8_t>& key = engine().key_buffer;
  int32_t number = 0;
  for (;;) {
    int r = bt_next(db.directory_cursor, &number);
    if (r == -3) break;
    int length = 0;
    if (r != 1 || bt_key_length(db.directory_cursor, &length) != 1 ||
        length > static_cast<int>(key.size()) ||
        bt_key(db.directory_cursor, key.data(), static_cast<int>(key.size())) != 1) {
      set_error(kDbBadIndexFile);
      return false;
    }
    engine().key_length = static_cast<size_t>(length);
    if (length == 0 || key[0] != 0) break;
    if (!load_definition(db, key.data(), length, number)) {
      set_error(kDbBadIndexFile);
      return false;
    }
  }
  return true;
}

// ---- Engine -----------------------------------------------------------------------

int db_initialize(int buffer_count, int block_size) {
  set_error(0);
  if (bt_pool_block_size() > 0) return fail(kDbAlreadyInitialized);
  if (bt_initialize(buffer_count, block_size) != 1) return fail(kDbTree);
  if (!engine().exit_hook) {
    engine().exit_hook = true;
    std::atexit(at_exit_terminate);
  }
  return 1;
}

int db_terminate() {
  set_error(0);
  int code = 0;
  while (!engine().open.empty()) {
    if (close_database(engine().open.front().get()) != 1 && !code) code = db_error();
  }
  engine().key_buffer.clear();
  engine().key_length = 0;
  if (bt_pool_block_size() > 0 && bt_terminate() != 1 && !code) code = kDbTree;
  if (code) return fail(code);
  set_error(0);
  return 1;
}

void db_set_progress(db_progress_fn callback) { engine().progress = callback; }

// ---- Databases ----------------------------------------------------------------------

db_handle db_open(const char* name) {
  set_error(0);
  if (!ensure_initialized()) return nullptr;
  std::string data_name, index_name;
  if (!make_names(name, data_name, index_name)) return nullptr;
  if (find_open(data_name)) {
    set_error(kDbInUse);
    return nullptr;
  }
  if (engine().key_buffer.empty())
    engine().key_buffer.assign(static_cast<size_t>(bt_pool_block_size()), 0);
  auto owned = std::make_unique<Database>();
  Database* db = owned.get();
  db->data_file_name = data_name;
  db->data_handle = file_open(data_name.c_str());
  if (db->data_handle < 0) {
    set_error(kDbNotFound);
    return nullptr;
  }
  if (df_read_header(*db) != 1) {
    (void)file_close(db->data_handle);  // read only so far
    return nullptr;
  }
  engine().open.insert(engine().open.begin(), std::move(owned));
  db->index_file_name = index_name;
  if (!open_index_part(*db)) {
    int code = db_error();
    release_index_part(*db);
    db->indexes.push_back(physical_index(*db));
    set_error(code);
  }
  return db;
}

db_handle db_create(const char* name, int block_size, const char* const* field_names) {
  set_error(0);
  if (!ensure_initialized()) return nullptr;
  std::string data_name, index_name;
  if (!make_names(name, data_name, index_name)) return nullptr;
  if (find_open(data_name)) {
    set_error(kDbInUse);
    return nullptr;
  }
  if (df_write_header(data_name, field_names) != 1) return nullptr;
  if (create_index_file(index_name, block_size) != 1) {
    int code = db_error();
    (void)file_delete(data_name.c_str());  // undoing a half-made database; its error is reported
    set_error(code);
    return nullptr;
  }
  return db_open(name);
}

int db_close(db_handle handle) {
  set_error(0);
  Database* db = live_database(handle);
  if (!db) return -1;
  return close_database(db);
}

int db_destroy(const char* name) {
  set_error(0);
  std::string data_name, index_name;
  if (!make_names(name, data_name, index_name)) return -1;
  if (find_open(data_name)) return fail(kDbInUse);
  int result = 1;
  if (file_delete(data_name.c_str()) != 0) result = fail(kDbNotFound);
  if (file_delete(index_name.c_str()) != 0) result = fail(kDbNotFound);
  return result;
}

int db_rename(const char* old_name, const char* new_name) {
  set_error(0);
  std::string old_data, old_index, new_data, new_index;
  if (!make_names(old_name, old_data, old_index) || !make_names(new_name, new_data, new_index))
    return -1;
  if (find_open(old_data) || find_open(new_data)) return fail(kDbInUse);
  // A rename never replaces another database's files.
  if (file_exists(new_data.c_str()) || file_exists(new_index.c_str())) return fail(kDbCannotRename);
  if (file_rename(old_data.c_str(), new_data.c_str()) != 0) return fail(kDbCannotRename);
  if (file_rename(old_index.c_str(), new_index.c_str()) != 0) {
    (void)file_rename(new_data.c_str(), old_data.c_str());  // best effort; error 15 is reported
    return fail(kDbCannotRename);
  }
  return 1;
}

int db_recreate_index_file(db_handle handle, int block_size, int replace) {
  set_error(0);
  Database* db = live_database(handle);
  if (!db) return -1;
  std::string data_name, index_name;
  if (!make_names(db->data_file_name.c_str(), data_name, index_name)) return -1;
  int code = release_index_part(*db);
  if (code) {
    // The old tree could not be let go cleanly; the new file replaces it anyway.
    set_error(0);
  }
  if (file_exists(index_name.c_str()) && replace != 1) {
    db->indexes.push_back(physical_index(*db));
    return fail(kDbIndexExists);
  }
  if (create_index_file(index_name, block_size) != 1) {
    int failed = db_error();
    db->indexes.push_back(physical_index(*db));
    return fail(failed);
  }
  db->index_file_name = index_name;
  if (!open_index_part(*db)) {
    int failed = db_error();
    release_index_part(*db);
    db->indexes.push_back(physical_index(*db));
    return fail(failed);
  }
  return 1;
}

int db_field_count(db_handle handle) {
  set_error(0);
  Database* db = live_database(handle);
  return db ? db->field_count : -1;
}

const char* const* db_field_names(db_handle handle) {
  set_error(0);
  Database* db = live_database(handle);
  return db ? db->field_names.data() : nullptr;
}

const char* db_index_name(db_handle handle, int i) {
  set_error(0);
  Database* db = live_database(handle);
  if (!db || i < 0 || i >= static_cast<int>(db->indexes.size())) return nullptr;
  std::vector<const Index*> by_number;
  for (auto& ix : db->indexes) by_number.push_back(ix.get());
  std::sort(by_number.begin(), by_number.end(),
            [](const Index* a, const Index* b) { return a->number < b->number; });
  return by_number[static_cast<size_t>(i)]->name.c_str();
}

const char* db_index_key_field(db_handle handle, index_handle ix, int i) {
  set_error(0);
  Database* db = live_database(handle);
  Index* index = db ? live_index(db, ix) : nullptr;
  if (!index || index->physical() || i < 0 || i >= static_cast<int>(index->key_fields.size()))
    return nullptr;
  return db->field_names[index->key_fields[i]];
}

}  // namespace kiv
