#include "engine/database.h"

#include "engine/btree.h"
#include "engine/datafile.h"
#include "engine/fileio.h"
#include "engine/names.h"
#include "engine/update_unit.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace kiv {
namespace {

constexpr int kDefaultBuffers = 5;
constexpr const char* kReadOnlyCause = "the database is open for reading only";
constexpr int kDefaultBlockSize = 512;

bool make_names(const char* name, std::string& data_name, std::string& index_name) {
  if (!name || !data_file_name(std::string(name), data_name) || !index_file_name(std::string(name), index_name)) {
    set_error(kDbBadName);
    return false;
  }
  return true;
}

Database* find_open(const std::string& data_name) { return find_open_database(data_name); }

}  // namespace

bool undo_interrupted(const std::string& data_name, const std::string& index_name) {
  int handle = file_open(data_name.c_str());
  if (handle < 0) {
    return fail_because(kDbIo, "an interrupted change is to be undone, which needs the catalogue writable"), false;
  }
  if (file_lock(handle, true) != 0) {
    (void)file_close(handle);  // only locked, nothing written
    return db_fail(kDbInUse), false;
  }
  bool ok = journal_recover(journal_file_name(data_name), handle, index_name);
  if (!ok) fail_because(kDbIo, "an interrupted change could not be undone: " + file_state().host_reason);
  (void)file_close(handle);  // synced by the undo
  return ok;
}

bool held_elsewhere(const std::string& data_name) {
  if (!file_exists(data_name.c_str())) return false;
  int handle = file_open(data_name.c_str());
  if (handle < 0) {
    file_clear_reason();  // a file that cannot be opened is no sign of a holder
    return false;
  }
  bool held = file_lock(handle, true) != 0;
  (void)file_close(handle);  // only locked, nothing written
  if (held) set_error(kDbInUse);
  return held;
}

namespace {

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

bool load_definition(Database& db, const uint8_t* key, int length, int32_t number) {
  StoredDefinition definition;
  if (!definition_fault(db, key, length, number, definition).empty()) return false;
  for (auto& ix : db.indexes)
    if (ix->number == number || names_equal(ix->name.c_str(), definition.name.c_str())) return false;
  auto ix = std::make_unique<Index>();
  ix->number = number;
  ix->name = definition.name;
  ix->database = &db;
  ix->key_fields = definition.key_fields;
  if (number == 0) {
    for (int i = 0; i < db.field_count; ++i) ix->key_fields.push_back(i);
  } else {
    ix->cursor = bt_open(db.index_file_name.c_str(), engine_compare);
    if (!ix->cursor) return false;
  }
  db.indexes.insert(db.indexes.begin(), std::move(ix));
  return true;
}

// Writes a new index file holding only the physical index's definition.
int create_index_file(const std::string& path, int block_size) {
  if (block_size == 0) block_size = kDefaultBlockSize;
  if (block_size > bt_pool_block_size()) return db_fail(kDbBlockTooBig);
  bt_cursor* c = bt_create(path.c_str(), engine_compare, block_size);
  if (!c) {
    (void)file_delete(path.c_str());  // undoing a half-made file; its error is reported
    return db_fail(tree_error());
  }
  std::vector<uint8_t> key(1, 0);
  key.insert(key.end(), kPhysicalIndexName, kPhysicalIndexName + std::strlen(kPhysicalIndexName) + 1);
  int code = 0;
  if (bt_insert(c, key.data(), static_cast<int>(key.size()), 0, 0) != 1) code = kDbTree;
  if (bt_close(c) != 1 && code == 0) code = kDbTree;
  if (code) {
    (void)file_delete(path.c_str());  // undoing a half-made file; its error is reported
    return db_fail(code);
  }
  return 1;
}

int close_database(Database* db) {
  int code = 0;
  if (db->unit_depth > 0) {
    db->unit_depth = 1;
    (void)rollback_open_unit(*db);  // a unit never committed is undone
  }
  if (db->journal) db->journal->closing();
  if (!db->read_only && !sync_database(*db)) {
    code = db_error();
    // The files go back to the last commit; what cannot be undone now is by
    // the next open, from the journal.
    if (db->journal && !db->journal->abort()) db->journal_stuck = true;
  }
  // What the buffers hold now is committed or undone: nothing more may go.
  if (db->journal) db->journal->set_discarding(true);
  int released = release_index_part(*db);
  if (released && !code) code = released;
  // A new index file never committed goes; the old one was left as it was.
  if (db->building_index_file()) {
    std::string temp = temporary_name(db->replaced_index_name);
    if (file_exists(temp.c_str())) (void)file_delete(temp.c_str());  // the old index file stands either way
    db->replaced_index_name.clear();
  }
  if (db->journal) db->journal->detach_all();
  if (db->data_handle >= 0 && file_close(db->data_handle) != 0 && !code) code = kDbIo;
  db->data_handle = -1;
  unlink_database(db);
  if (code) return db_fail(code);
  return 1;
}

// At exit nobody is left to tell of a failure.
void at_exit_terminate() { (void)db_terminate(); }

struct Definition {
  std::string name;
  std::vector<std::string> fields;
};

// The keyed indexes lowest number first, so that a rebuild numbers them the same.
std::vector<Definition> keyed_definitions(const Database& db) {
  std::vector<const Index*> keyed;
  for (auto& ix : db.indexes)
    if (!ix->physical()) keyed.push_back(ix.get());
  std::sort(keyed.begin(), keyed.end(), [](const Index* a, const Index* b) { return a->number < b->number; });
  std::vector<Definition> out;
  for (const Index* ix : keyed) {
    Definition d{ix->name, {}};
    for (int f : ix->key_fields) d.fields.emplace_back(db.field_names[f]);
    out.push_back(std::move(d));
  }
  return out;
}

// Goes back to the old index file after a failed or abandoned new one.
int back_to_old_index_file(Database& db, int code, const std::string& cause) {
  std::string index_name = db.replaced_index_name.empty() ? db.index_file_name : db.replaced_index_name;
  std::string temp = temporary_name(index_name);
  release_index_part(db);
  if (file_exists(temp.c_str())) (void)file_delete(temp.c_str());  // the failure is reported
  db.replaced_index_name.clear();
  db.index_file_name = index_name;
  if (!file_exists(index_name.c_str()) || !open_index_part(db)) {
    release_index_part(db);
    db.indexes.push_back(physical_index(db));
  }
  return code ? fail_because(code, cause) : 1;
}

// The new index file is built under a temporary name beside the old one,
// which stays untouched until commit_index_file renames the new one over it.
int begin_index_file(Database& db, int block_size, const std::string& index_name) {
  if (db.building_index_file()) back_to_old_index_file(db, 0, "");
  std::string temp = temporary_name(index_name);
  // The old tree's pages reach its file before anything else happens; a
  // failure here is what a rebuild is for, so it does not stop it.
  release_index_part(db);
  db.index_file_name = index_name;
  auto give_up = [&](int code) { return back_to_old_index_file(db, code, db_error_cause()); };
  // What a killed rebuild left behind.
  if (file_exists(temp.c_str()) && file_delete(temp.c_str()) != 0) return give_up(kDbIo);
  if (create_index_file(temp, block_size) != 1) return give_up(db_error());
  db.replaced_index_name = index_name;
  db.index_file_name = temp;
  if (!open_index_part(db)) return give_up(db_error());
  return 1;
}

int commit_index_file(Database& db) {
  db.scanned.clear();
  if (!db.building_index_file()) return 1;
  std::string index_name = db.replaced_index_name;
  if (int code = release_index_part(db)) return back_to_old_index_file(db, code, db_error_cause());
  std::string temp = temporary_name(index_name);
  if (sync_file_named(temp) != 0 || file_replace(temp.c_str(), index_name.c_str()) != 0 ||
      file_sync_directory_of(index_name.c_str()) != 0)
    return back_to_old_index_file(db, kDbIo, db_error_cause());
  db.replaced_index_name.clear();
  db.index_file_name = index_name;
  if (!open_index_part(db)) {
    int code = db_error();
    release_index_part(db);
    db.indexes.push_back(physical_index(db));
    return db_fail(code);
  }
  set_error(0);
  return 1;
}

// A new index file with the given definitions in place of the old one, put
// there only when every index is defined and built and the file is closed.
int rebuild_index_file(Database& db, int block_size, const std::vector<Definition>& definitions,
                       const std::string& index_name) {
  if (begin_index_file(db, block_size, index_name) != 1) return -1;
  for (const Definition& d : definitions) {
    std::vector<const char*> fields;
    for (auto& f : d.fields) fields.push_back(f.c_str());
    fields.push_back(nullptr);
    if (db_create_index(&db, d.name.c_str(), fields.data()) != 1)
      return back_to_old_index_file(db, db_error(), db_error_cause());
  }
  return commit_index_file(db);
}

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
  cause.clear();
  warnings.clear();
  warnings_dropped = 0;
}

void set_error(int code) {
  engine().error = static_cast<int16_t>(code);
  if (code == 0) {
    engine().cause.clear();
    file_clear_reason();
    bt_clear_error();
  } else if (code == kDbTree && bt_error() == kBtDamaged && engine().cause.empty()) {
    // The tree met a broken page: the cause names the page and its rule.
    engine().cause = bt_damage_text();
  }
}

int fail_because(int code, const std::string& cause) {
  engine().error = static_cast<int16_t>(code);
  engine().cause = cause;
  return -1;
}

void add_warning(const std::string& text) {
  EngineState& e = engine();
  if (e.warnings.size() < kMaxWarnings)
    e.warnings.push_back(text);
  else
    ++e.warnings_dropped;
}

const char* db_error_cause() {
  EngineState& e = engine();
  if (e.error == 0)
    e.cause_shown.clear();
  else
    e.cause_shown = !e.cause.empty() ? e.cause : file_state().host_reason;
  return e.cause_shown.c_str();
}

const char* db_error_text(int code) {
  std::string cause = db_error_cause();
  EngineState& e = engine();
  e.cause_shown = db_error_message(code);
  if (!cause.empty()) e.cause_shown += " (" + cause + ")";
  return e.cause_shown.c_str();
}

const char* db_warnings() {
  EngineState& e = engine();
  e.warnings_shown.clear();
  for (auto& w : e.warnings) e.warnings_shown += w + "\n";
  if (e.warnings_dropped)
    e.warnings_shown += "and " + std::to_string(e.warnings_dropped) +
                        (e.warnings_dropped == 1 ? " more like it\n" : " more like these\n");
  return e.warnings_shown.c_str();
}

void db_clear_warnings() {
  engine().warnings.clear();
  engine().warnings_dropped = 0;
}

Database* find_open_database(const std::string& data_name) {
  for (auto& db : engine().open)
    if (db->data_file_name == data_name) return db.get();
  return nullptr;
}

std::string temporary_name(const std::string& file_name) {
  size_t dot = file_name.find_last_of(".\\");
  if (dot == std::string::npos || file_name[dot] != '.' || dot + 1 >= file_name.size()) return file_name + ".$";
  std::string out = file_name;
  out[dot + 1] = '$';
  return out;
}

void db_reset() {
  (void)db_terminate();  // a reset forgets everything
  // A reset forgets everything: a failure to write back is of no interest.
  if (bt_pool_block_size() > 0) (void)bt_terminate();
  bool hook = engine().exit_hook;
  engine().reset();
  engine().exit_hook = hook;
}

int16_t db_error() { return engine().error; }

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

// Index definition as stored: 0x00, name, NUL, then each key field name and NUL.
std::string definition_fault(const Database& db, const uint8_t* key, int length, int32_t number,
                             StoredDefinition& out) {
  if (number < 0 || number > kMaxIndexNumber) return "index number " + std::to_string(number) + " is out of range";
  if (length < 2) return "the definition is empty";
  const char* text = reinterpret_cast<const char*>(key + 1);
  int size = length - 1;
  std::vector<std::string> parts;
  int at = 0;
  while (at < size) {
    int end = at;
    while (end < size && text[end] != '\0') ++end;
    if (end == size) return "the definition is not terminated";
    parts.emplace_back(text + at, end - at);
    at = end + 1;
  }
  if (parts.empty() || parts[0].empty()) return "the index has no name";
  out.number = number;
  out.name = parts[0];
  out.key_fields.clear();
  // The physical index keys on every field whatever its definition lists.
  if (number == 0) return "";
  for (size_t p = 1; p < parts.size(); ++p) {
    int field = db_field_number(db, parts[p].c_str());
    if (field < 0) return "key field \"" + parts[p] + "\" is no field of the database";
    out.key_fields.push_back(field);
  }
  return "";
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
  Journal* journal = db.journal && db.directory_cursor ? db.journal.get() : nullptr;
  bool closing = journal && journal->discarding();
  if (journal && !closing) {
    if (!sync_database(db)) {
      code = db_error();
      if (!journal->abort()) db.journal_stuck = true;
    }
    // What the closes write now is either committed already or to be lost.
    journal->set_discarding(true);
  }
  for (auto& ix : db.indexes)
    if (ix->cursor && bt_close(ix->cursor) != 1 && !code) code = kDbTree;
  for (auto& ix : db.indexes) db.retired_indexes.push_back(std::move(ix));
  db.indexes.clear();
  if (db.directory_cursor && bt_close(db.directory_cursor) != 1 && !code) code = kDbTree;
  if (db.free_cursor && bt_close(db.free_cursor) != 1 && !code) code = kDbTree;
  db.directory_cursor = nullptr;
  db.free_cursor = nullptr;
  db.index_file_name.clear();
  if (journal) {
    journal->attach(Journal::kIndex, -1);
    journal->set_discarding(closing);
  }
  return code;
}

bool sync_database(Database& db) {
  if (db.read_only) return true;
  // An undo the disk refused may go through now; else the mark stays.
  if (!finish_data_undo(db)) return db_fail(kDbIo), false;
  if (db.directory_cursor && bt_flush(db.directory_cursor) != 1) return db_fail(kDbTree), false;
  if (db.journal && !db.journal->commit()) return db_fail(kDbIo), false;
  return true;
}

int sync_file_named(const std::string& path) {
  int handle = file_open(path.c_str());
  if (handle < 0) return -1;
  int r = file_sync(handle);
  if (file_close(handle) != 0) r = -1;
  return r;
}

namespace {

bool load_index_part(Database& db) {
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

// The tree takes keys up to its limit for the pool's blocks, less where the
// file's own blocks are smaller.
int key_limit_of(const std::string& index_name) {
  int limit = bt_max_key_length();
  int pool = bt_pool_block_size();
  int own = bt_read_block_size(index_name.c_str());
  if (own > 0 && own < pool) limit -= pool - own;
  return limit;
}

}  // namespace

bool open_index_part(Database& db) {
  FileState& files = file_state();
  bool was_read_only = files.open_read_only;
  files.open_read_only = db.read_only;
  bool ok = load_index_part(db);
  // A new index file built under a temporary name needs no journal: until
  // it is renamed into place, the old one stands.
  if (db.journal && db.directory_cursor && !db.building_index_file())
    db.journal->attach(Journal::kIndex, db.directory_cursor->file->pool_file->handle);
  db.key_limit = key_limit_of(db.index_file_name);
  files.open_read_only = was_read_only;
  return ok;
}

// ---- Engine -----------------------------------------------------------------------

int db_initialize(int buffer_count, int block_size) {
  set_error(0);
  if (bt_pool_block_size() > 0) return db_fail(kDbAlreadyInitialized);
  if (bt_initialize(buffer_count, block_size) != 1) return db_fail(kDbTree);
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
  if (code) return db_fail(code);
  set_error(0);
  return 1;
}

void db_set_progress(db_progress_fn callback) { engine().progress = callback; }

// ---- Databases ----------------------------------------------------------------------

db_handle open_database_files(const std::string& data_name, const std::string& index_name,
                              bool read_only) {
  if (find_open(data_name)) {
    set_error(kDbInUse);
    return nullptr;
  }
  // Renames of a rebuilt catalogue cut short are finished before anything is opened.
  if (!journal_finish_renames(journal_file_name(data_name)))
    return fail_because(kDbIo, "the renames of a rebuilt catalogue cannot be finished: " + file_state().host_reason),
           nullptr;
  // Readers cannot undo what an ended writer left: one open for writing does
  // it first, under its own lock.
  if (read_only && file_exists(journal_file_name(data_name).c_str()) && !undo_interrupted(data_name, index_name))
    return nullptr;
  if (engine().key_buffer.empty())
    engine().key_buffer.assign(static_cast<size_t>(bt_pool_block_size()), 0);
  auto owned = std::make_unique<Database>();
  Database* db = owned.get();
  db->data_file_name = data_name;
  db->read_only = read_only;
  db->data_handle = read_only ? file_open_read(data_name.c_str()) : file_open(data_name.c_str());
  if (db->data_handle < 0) {
    // A file that is there but cannot be opened is no missing one.
    set_error(file_exists(data_name.c_str()) ? kDbIo : kDbNotFound);
    return nullptr;
  }
  if (file_lock(db->data_handle, !read_only) != 0) {
    (void)file_close(db->data_handle);  // nothing written yet
    set_error(kDbInUse);
    return nullptr;
  }
  std::string journal_name = journal_file_name(data_name);
  if (!read_only && !journal_recover(journal_name, db->data_handle, index_name)) {
    std::string why = "an interrupted change could not be undone: " + file_state().host_reason;
    (void)file_close(db->data_handle);  // the journal stays for the next open
    fail_because(kDbIo, why);
    return nullptr;
  }
  if (!read_only) {
    db->journal = std::make_unique<Journal>(journal_name);
    db->journal->attach(Journal::kData, db->data_handle);
  }
  // The lock keeps other programs from changing the length from here on.
  file_map_reads(db->data_handle);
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

db_handle create_database_files(const std::string& data_name, const std::string& index_name,
                                int block_size, const char* const* field_names) {
  if (find_open(data_name) || held_elsewhere(data_name)) {
    set_error(kDbInUse);
    return nullptr;
  }
  // A journal left by an earlier database of this name is not this one's.
  std::string journal_name = journal_file_name(data_name);
  if (file_exists(journal_name.c_str()) && file_delete(journal_name.c_str()) != 0) {
    set_error(kDbIo);
    return nullptr;
  }
  if (df_write_header(data_name, field_names) != 1) return nullptr;
  if (create_index_file(index_name, block_size) != 1) {
    int code = db_error();
    (void)file_delete(data_name.c_str());  // undoing a half-made database; its error is reported
    set_error(code);
    return nullptr;
  }
  if (sync_file_named(data_name) != 0 || sync_file_named(index_name) != 0 ||
      file_sync_directory_of(data_name.c_str()) != 0) {
    set_error(kDbIo);
    return nullptr;
  }
  return open_database_files(data_name, index_name, false);
}

db_handle db_open(const char* name) {
  set_error(0);
  if (!ensure_initialized()) return nullptr;
  std::string data_name, index_name;
  if (!make_names(name, data_name, index_name)) return nullptr;
  return open_database_files(data_name, index_name, false);
}

db_handle db_open_read_only(const char* name) {
  set_error(0);
  if (!ensure_initialized()) return nullptr;
  std::string data_name, index_name;
  if (!make_names(name, data_name, index_name)) return nullptr;
  return open_database_files(data_name, index_name, true);
}

db_handle db_create(const char* name, int block_size, const char* const* field_names) {
  set_error(0);
  if (!ensure_initialized()) return nullptr;
  std::string data_name, index_name;
  if (!make_names(name, data_name, index_name)) return nullptr;
  return create_database_files(data_name, index_name, block_size, field_names);
}

int db_close(db_handle handle) {
  set_error(0);
  Database* db = live_database(handle);
  if (!db) return -1;
  return close_database(db);
}

int db_flush(db_handle handle) {
  set_error(0);
  Database* db = live_database(handle);
  if (!db) return -1;
  if (db->read_only) return 1;
  // Inside a unit its commit is the durable point.
  if (db->unit_depth > 0) return 1;
  return sync_database(*db) ? 1 : -1;
}

int db_destroy(const char* name) {
  set_error(0);
  std::string data_name, index_name;
  if (!make_names(name, data_name, index_name)) return -1;
  if (find_open(data_name) || held_elsewhere(data_name)) return db_fail(kDbInUse);
  int result = 1;
  if (file_delete(data_name.c_str()) != 0) result = db_fail(kDbNotFound);
  if (file_delete(index_name.c_str()) != 0) result = db_fail(kDbNotFound);
  std::string journal_name = journal_file_name(data_name);
  if (file_exists(journal_name.c_str())) (void)file_delete(journal_name.c_str());  // of no use without the files
  return result;
}

int db_rename(const char* old_name, const char* new_name) {
  set_error(0);
  std::string old_data, old_index, new_data, new_index;
  if (!make_names(old_name, old_data, old_index) || !make_names(new_name, new_data, new_index))
    return -1;
  if (find_open(old_data) || find_open(new_data) || held_elsewhere(old_data)) return db_fail(kDbInUse);
  // The journal belongs to the old name: what it holds is undone first.
  if (file_exists(journal_file_name(old_data).c_str()) && !undo_interrupted(old_data, old_index)) return -1;
  // A rename never replaces another database's files.
  if (file_exists(new_data.c_str()) || file_exists(new_index.c_str())) return db_fail(kDbCannotRename);
  if (file_rename(old_data.c_str(), new_data.c_str()) != 0) return db_fail(kDbCannotRename);
  if (file_rename(old_index.c_str(), new_index.c_str()) != 0) {
    (void)file_rename(new_data.c_str(), old_data.c_str());  // best effort; error 15 is reported
    return db_fail(kDbCannotRename);
  }
  return 1;
}

int db_replace(const char* source_name, const char* target_name) {
  set_error(0);
  std::string source_data, source_index, target_data, target_index;
  if (!make_names(source_name, source_data, source_index) || !make_names(target_name, target_data, target_index))
    return -1;
  if (find_open(source_data) || find_open(target_data) || held_elsewhere(target_data)) return db_fail(kDbInUse);
  if (!file_exists(source_data.c_str()) || !file_exists(source_index.c_str())) return db_fail(kDbNotFound);
  std::string journal_name = journal_file_name(target_data);
  // What an ended writer left in the target's journal is of no use now.
  if (file_exists(journal_name.c_str()) && file_delete(journal_name.c_str()) != 0) return db_fail(kDbCannotRename);
  if (sync_file_named(source_data) != 0 || sync_file_named(source_index) != 0 ||
      !journal_rename_all(journal_name, {{source_index, target_index}, {source_data, target_data}}))
    return db_fail(kDbCannotRename);
  return 1;
}

int db_recreate_index_file(db_handle handle, int block_size, int replace) {
  set_error(0);
  Database* db = live_database(handle);
  if (!db) return -1;
  if (db->read_only) return fail_because(kDbNotForIndex, kReadOnlyCause);
  std::string data_name, index_name;
  if (!make_names(db->data_file_name.c_str(), data_name, index_name)) return -1;
  if (file_exists(index_name.c_str()) && replace != 1) return db_fail(kDbIndexExists);
  // An undo left unwritten goes first, or the rebuild would count its record twice.
  if (!finish_data_undo(*db)) return db_fail(kDbIo);
  return rebuild_index_file(*db, block_size, {}, index_name);
}

int db_begin_index_file(db_handle handle, int block_size) {
  set_error(0);
  Database* db = live_database(handle);
  if (!db) return -1;
  if (db->read_only) return fail_because(kDbNotForIndex, kReadOnlyCause);
  std::string data_name, index_name;
  if (!make_names(db->data_file_name.c_str(), data_name, index_name)) return -1;
  return begin_index_file(*db, block_size, index_name);
}

int db_commit_index_file(db_handle handle) {
  set_error(0);
  Database* db = live_database(handle);
  if (!db) return -1;
  return commit_index_file(*db);
}

int db_rebuild_indexes(db_handle handle, int block_size) {
  set_error(0);
  Database* db = live_database(handle);
  if (!db) return -1;
  if (db->read_only) return fail_because(kDbNotForIndex, kReadOnlyCause);
  std::string data_name, index_name;
  if (!make_names(db->data_file_name.c_str(), data_name, index_name)) return -1;
  if (!finish_data_undo(*db)) return db_fail(kDbIo);
  return rebuild_index_file(*db, block_size, keyed_definitions(*db), index_name);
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
