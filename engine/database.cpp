/*
 * Opens, creates, closes, renames and replaces databases, each a data file and an index file with
 * a journal beside them for a writer. The public calls clear the error, turn a name into the two
 * file names and hand over to helpers that work on explicit file names. An open locks the data
 * file, undoes an interrupted change, reads the header and then loads the index definitions from
 * the start of the index tree; a close runs the other way, committing first and freeing the
 * Database last. The open databases, the error and the key buffer live in the one engine() state,
 * against whose list handles are checked before use. The tree layer's block pool must be running
 * before a database is opened or created.
 */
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
constexpr int kDefaultBlockSize = 512;

Database* find_open(const std::string& data_name) { return find_open_database(data_name); }

}  // namespace

bool make_names(const char* name, std::string& data_name, std::string& index_name) {
  // The null test has to come first, because a std::string cannot be built from a null pointer.
  if (!name || !data_file_name(std::string(name), data_name) || !index_file_name(std::string(name), index_name)) {
    set_error(kDbBadName);
    return false;
  }
  return true;
}

// The callers, a read-only open and a rename, come here only when a journal file exists. The lock
// belongs to the handle opened here and ends with it, so a reader that goes on to open the file
// must take its own.
bool recover_interrupted(const std::string& data_name, const std::string& index_name) {
  int handle = file_open(data_name.c_str());
  if (handle < 0) {
    // The comma operator sets the error and then yields false. Returning fail_because() or
    // db_fail() directly would give -1, which converts to true.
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

// Probes by taking a writer's lock on a handle of its own and dropping it at once. Callers ask
// find_open first: if this program had the file open, closing the second handle here would drop
// the lock of the first.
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

// Erasing the owning pointer frees the Database together with its live and retired indexes and its
// journal, so db must not be touched after this call.
void unlink_database(Database* db) {
  auto& open = engine().open;
  open.erase(std::remove_if(open.begin(), open.end(),
                            [db](const std::unique_ptr<Database>& p) { return p.get() == db; }),
             open.end());
}

bool load_definition(Database& db, const uint8_t* key, int length, int32_t number) {
  StoredDefinition definition;
  if (!definition_fault(db, key, length, number, definition).empty()) return false;
  // A number or name already loaded makes the definition unusable, as both must identify one
  // index. Names are compared without regard to case, so "Name" and "NAME" collide.
  for (auto& ix : db.indexes)
    if (ix->number == number || names_equal(ix->name.c_str(), definition.name.c_str())) return false;
  auto ix = std::make_unique<Index>();
  ix->number = number;
  ix->name = definition.name;
  ix->database = &db;
  ix->key_fields = definition.key_fields;
  // definition_fault() leaves key_fields empty for number 0, so this loop gives exactly the fields
  // 0 to field_count - 1. A keyed index gets a cursor of its own on the shared index file instead.
  if (number == 0) {
    for (int i = 0; i < db.field_count; ++i) ix->key_fields.push_back(i);
  } else {
    ix->cursor = bt_open(db.index_file_name.c_str(), engine_compare);
    if (!ix->cursor) return false;
  }
  // Inserting at the front keeps the list newest first, so the definition read last from the
  // directory stands first.
  db.indexes.insert(db.indexes.begin(), std::move(ix));
  return true;
}

// Failures do not stop the close: the first code is kept, the remaining steps still run and the
// Database is freed in the end. A handle is therefore dead after this even when the result is a
// failure, which is also what lets db_terminate() loop until no database is left.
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
  // With discarding already on, this skips its own sync and leaves the flag on when it returns, so
  // closing the cursors cannot add changes after the last commit.
  int released = release_index_part(*db);
  if (released && !code) code = released;
  // A new index file never committed goes; the old one was left as it was.
  if (db->building_index_file()) {
    // replaced_index_name holds the real file's name. The file under construction is found by
    // deriving its temporary name again, so temporary_name() must give the same result here as
    // when the build began.
    std::string temp = temporary_name(db->replaced_index_name);
    if (file_exists(temp.c_str())) (void)file_delete(temp.c_str());  // the old index file stands either way
    db->replaced_index_name.clear();
  }
  if (db->journal) db->journal->detach_all();
  if (db->data_handle >= 0 && file_close(db->data_handle) != 0 && !code) code = kDbIo;
  db->data_handle = -1;
  unlink_database(db);
  if (code) return db_fail(code);
  return kDbSuccess;
}

// At exit nobody is left to tell of a failure.
void at_exit_terminate() { (void)db_terminate(); }

}  // namespace

// Works from field_count alone and touches no tree, so it can stand in after the index file has
// failed to load; the header must have been read by then. The caller has to put the result into
// db.indexes, since live_index() accepts only handles found there.
std::unique_ptr<Index> physical_index(Database& db) {
  auto ix = std::make_unique<Index>();
  ix->number = 0;
  ix->name = kPhysicalIndexName;
  ix->database = &db;
  for (int i = 0; i < db.field_count; ++i) ix->key_fields.push_back(i);
  return ix;
}

// Block size 0 selects the default. A block larger than the pool's is refused, because the pool's
// buffers could not hold it; this also means that the pool must be running.
int create_index_file(const std::string& path, int block_size) {
  if (block_size == 0) block_size = kDefaultBlockSize;
  if (block_size > bt_pool_block_size()) return db_fail(kDbBlockTooBig);
  bt_cursor* c = bt_create(path.c_str(), engine_compare, block_size);
  if (!c) {
    (void)file_delete(path.c_str());  // undoing a half-made file; its error is reported
    return db_fail(tree_error());
  }
  // Builds the stored form that definition_fault() reads: a zero byte, the name and its NUL, with
  // no key fields. The + 1 takes the NUL along, so a name of 4 letters would give a key of 6
  // bytes. The entry's data is the index number 0.
  std::vector<uint8_t> key(1, 0);
  key.insert(key.end(), kPhysicalIndexName, kPhysicalIndexName + std::strlen(kPhysicalIndexName) + 1);
  int code = 0;
  if (bt_insert(c, key.data(), static_cast<int>(key.size()), 0, false) != kBtSuccess) code = kDbTree;
  // The close is made even after a failed insert, so that no cursor is left on the file when it is
  // deleted below.
  if (bt_close(c) != kBtSuccess && code == 0) code = kDbTree;
  if (code) {
    (void)file_delete(path.c_str());  // undoing a half-made file; its error is reported
    return db_fail(code);
  }
  return kDbSuccess;
}

// ---- Engine state ----------------------------------------------------------------

EngineState& engine() {
  static EngineState state;
  return state;
}

// Clearing the list only frees the Database objects; their file handles and cursors are not closed
// by it. That is why db_reset() runs db_terminate() first.
void EngineState::reset() {
  open.clear();
  key_buffer.clear();
  key_length = 0;
  record_keys = {};
  progress = nullptr;
  error = 0;
  cause.clear();
  warnings.clear();
  warnings_dropped = 0;
  journal_limits = {};
}

// Compares byte for byte, unlike names_equal(), so the name passed must have been formed in the
// same way as the one stored at the open.
Database* find_open_database(const std::string& data_name) {
  for (auto& db : engine().open)
    if (db->data_file_name == data_name) return db.get();
  return nullptr;
}

// The search also stops at a backslash, so that a dot in a directory name is not taken for an
// extension. "A.KDB" becomes "A.$DB"; "data.v2\stock" has no extension and becomes
// "data.v2\stock.$"; "stock." has nothing after its dot and becomes "stock..$".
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
  // The atexit registration outlives a reset. If the flag were lost, the next db_initialize()
  // would register the handler a second time.
  bool hook = engine().exit_hook;
  engine().reset();
  engine().exit_hook = hook;
}

// The handle is only compared with the addresses of open databases and not dereferenced before it
// matches, so a null or closed handle ends in an error instead of a bad read.
Database* live_database(db_handle db) {
  for (auto& p : engine().open)
    if (p.get() == db) return db;
  set_error(kDbBadHandle);
  return nullptr;
}

// Needs a live db, so callers check that handle first. Retired indexes are not searched, which
// makes a handle from before an index release fail here.
Index* live_index(Database* db, index_handle ix) {
  for (auto& p : db->indexes)
    if (p.get() == ix) return ix;
  set_error(kDbBadIndex);
  return nullptr;
}

bool names_equal(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // The casts keep bytes from 0x80 on from turning negative where char is signed. Neither
    // pointer is tested for null.
    int ca = bt_fold(static_cast<unsigned char>(*a)), cb = bt_fold(static_cast<unsigned char>(*b));
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

// Index definition as stored: 0x00, name, NUL, then each key field name and NUL.
std::string definition_fault(const Database& db, const uint8_t* key, int length, int32_t number,
                             StoredDefinition& out) {
  // The first key byte is skipped here, not checked: the caller must already know that the key is
  // a definition.
  if (number < 0 || number > kMaxIndexNumber) return "index number " + std::to_string(number) + " is out of range";
  if (length < 2) return "the definition is empty";
  const char* text = reinterpret_cast<const char*>(key + 1);
  int size = length - 1;
  std::vector<std::string> parts;
  int at = 0;
  // Splits at each NUL. The key 00 'I' 'X' 00 'N' 00 has length 6 and so size 5: the first pass
  // ends at 2 and gives "IX", the second runs from 3 to 4 and gives "N", and at = 5 stops the
  // loop. A key of 00 00 yields one empty part and is refused below for having no name.
  while (at < size) {
    int end = at;
    while (end < size && text[end] != '\0') ++end;
    if (end == size) return "the definition is not terminated";
    parts.emplace_back(text + at, end - at);
    at = end + 1;
  }
  if (parts.empty() || parts[0].empty()) return "the index has no name";
  // From here on out is being filled, so after an unknown key field it holds a partial result.
  // Only an empty return string makes it usable.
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

// A positive pool block size is the sign that the tree layer runs; there is no separate flag. If
// db_initialize() has already chosen other sizes, they stand.
bool ensure_initialized() {
  if (bt_pool_block_size() > 0) return true;
  if (bt_initialize(kDefaultBuffers, kDefaultBlockSize) != kBtSuccess) {
    set_error(kDbTree);
    return false;
  }
  return true;
}

// Runs in two settings. In a close, discarding is already on and the changes are dealt with.
// Otherwise the database lives on, so pending changes are committed first, discarding is switched
// on only while the cursors close, and it is switched off again at the end because the data file
// still needs its journal.
int release_index_part(Database& db) {
  int code = 0;
  // Without a directory cursor there is no open index file whose changes would need committing, so
  // the journal is left alone.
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
    if (ix->cursor && bt_close(ix->cursor) != kBtSuccess && !code) code = kDbTree;
  // A retired index keeps the pointer to its closed cursor, so nothing may follow that pointer
  // afterwards.
  for (auto& ix : db.indexes) db.retired_indexes.push_back(std::move(ix));
  db.indexes.clear();
  if (db.directory_cursor && bt_close(db.directory_cursor) != kBtSuccess && !code) code = kDbTree;
  if (db.free_cursor && bt_close(db.free_cursor) != kBtSuccess && !code) code = kDbTree;
  db.directory_cursor = nullptr;
  db.free_cursor = nullptr;
  // An empty name makes has_index_file() false. Code that wants the index part back must set the
  // name before calling open_index_part().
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
  // The tree is flushed before the commit, so that the commit covers the index blocks written
  // here. A failure at one step returns before the next, so nothing is committed on top of a
  // failed flush.
  if (db.directory_cursor && bt_flush(db.directory_cursor) != kBtSuccess) return db_fail(kDbTree), false;
  if (db.journal && !db.journal->commit()) return db_fail(kDbIo), false;
  return true;
}

bool sync_file_named(const std::string& path) {
  int handle = file_open(path.c_str());
  if (handle < 0) return false;
  bool synced = file_sync(handle) == 0;
  // The close stands first in the condition so that it runs even when the sync failed; the other
  // way round the handle would stay open.
  return file_close(handle) == 0 && synced;
}

namespace {

// Expects engine().key_buffer to have its size already. On failure the cursors and the definitions
// loaded so far stay in db, and the caller clears them with release_index_part().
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
    // Definition keys begin with a zero byte and so come before the other keys. The walk starts at
    // the first entry and ends at the first key of another kind, without reading the rest of the
    // tree.
    int r = bt_next(db.directory_cursor, &number);
    if (r == kBtAfterLast) break;
    int length = 0;
    if (r != kBtOnEntry || bt_key_length(db.directory_cursor, &length) != kBtOnEntry ||
        length > static_cast<int>(key.size()) ||
        bt_key(db.directory_cursor, key.data(), static_cast<int>(key.size())) != kBtOnEntry) {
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
  // With a pool of 1024-byte blocks and a file of 512-byte blocks the limit falls by 512. When the
  // file's block size cannot be read, or is not smaller than the pool's, the limit stays as the
  // tree gives it.
  int limit = bt_max_key_length();
  int pool = bt_pool_block_size();
  int own = bt_read_block_size(index_name.c_str());
  if (own > 0 && own < pool) limit -= pool - own;
  return limit;
}

}  // namespace

// bt_open() has no parameter for read-only access, so the mode goes through a switch in the shared
// file state. It stays set until the key limit, which reads the block size by file name, is worked
// out, and is put back on success and failure alike; otherwise later opens of other databases
// would inherit it.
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
  // An explicit start must come before the first open or create, since ensure_initialized() would
  // by then have started the pool with the defaults.
  if (bt_pool_block_size() > 0) return db_fail(kDbAlreadyInitialized);
  if (bt_initialize(buffer_count, block_size) != kBtSuccess) return db_fail(kDbTree);
  if (!engine().exit_hook) {
    // engine() has been called before the handler is registered, so its static state is already
    // constructed. Exit work runs in reverse order, so the handler still finds that state alive.
    engine().exit_hook = true;
    std::atexit(at_exit_terminate);
  }
  return kDbSuccess;
}

int db_terminate() {
  set_error(0);
  int code = 0;
  while (!engine().open.empty()) {
    // Taking the front each time is sound because close_database() removes the entry even when it
    // fails. The databases go before the pool, as closing their cursors still needs it.
    if (close_database(engine().open.front().get()) != kDbSuccess && !code) code = db_error();
  }
  // Emptied so that the next open sizes the buffer anew: a later start may choose another block
  // size.
  engine().key_buffer.clear();
  engine().key_length = 0;
  if (bt_pool_block_size() > 0 && bt_terminate() != kBtSuccess && !code) code = kDbTree;
  if (code) return db_fail(code);
  set_error(0);
  return kDbSuccess;
}

void db_set_progress(db_progress_fn callback) { engine().progress = callback; }

// ---- Databases ----------------------------------------------------------------------

db_handle open_database_files(const std::string& data_name, const std::string& index_name,
                              bool read_only) {
  // A database can be open only once in this program, whatever the mode of either open.
  if (find_open(data_name)) {
    set_error(kDbInUse);
    return nullptr;
  }
  // Renames of a rebuilt catalogue cut short are finished before anything is opened.
  if (!journal_finish_renames(journal_file_name(data_name)))
    return fail_because(kDbIo, "the renames of a rebuilt catalogue cannot be finished: " + file_state().host_reason),
           nullptr;
  // Readers cannot finish what an ended writer left: one open for writing does
  // it first, under its own lock.
  if (read_only && file_exists(journal_file_name(data_name).c_str()) && !recover_interrupted(data_name, index_name))
    return nullptr;
  if (engine().key_buffer.empty())
    engine().key_buffer.assign(static_cast<size_t>(bt_pool_block_size()), 0);
  // Until it moves into engine().open, the Database belongs to this function. Destroying it does
  // not close data_handle, so the failure paths after the file is opened close the handle
  // themselves.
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
  // Has to run under the lock and before the header is read or the index file opened, so that both
  // are seen in their last committed state.
  if (!read_only && !journal_recover(journal_name, db->data_handle, index_name)) {
    std::string why = "an interrupted change could not be undone: " + file_state().host_reason;
    (void)file_close(db->data_handle);  // the journal stays for the next open
    fail_because(kDbIo, why);
    return nullptr;
  }
  if (!read_only) {
    // Created only once the recovery above has dealt with an older journal of the same name. The
    // limits are copied now, so changing them later does not affect this database.
    db->journal = std::make_unique<Journal>(journal_name, engine().journal_limits);
    db->journal->attach(Journal::kData, db->data_handle);
  }
  // The lock keeps other programs from changing the length from here on.
  file_map_reads(db->data_handle);
  if (!read_only) file_hold_appends(db->data_handle);
  if (df_read_header(*db) != kDbSuccess) {
    (void)file_close(db->data_handle);  // read only so far
    return nullptr;
  }
  engine().open.insert(engine().open.begin(), std::move(owned));
  db->index_file_name = index_name;
  // A bad index file does not fail the open. The handle is returned with the error left set, no
  // index file name and the physical index alone, so the records can still be read. Callers
  // recognise this case by a non-null handle together with a nonzero db_error().
  if (!open_index_part(*db)) {
    int code = db_error();
    (void)release_index_part(*db);  // the open's failure is the one reported
    db->indexes.push_back(physical_index(*db));
    set_error(code);
  }
  return db;
}

db_handle create_database_files(const std::string& data_name, const std::string& index_name,
                                int block_size, const char* const* field_names) {
  // Both tests must pass before the header is written, because writing it replaces whatever data
  // file has this name.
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
  if (df_write_header(data_name, field_names) != kDbSuccess) return nullptr;
  if (create_index_file(index_name, block_size) != kDbSuccess) {
    int code = db_error();
    (void)file_delete(data_name.c_str());  // undoing a half-made database; its error is reported
    set_error(code);
    return nullptr;
  }
  // Syncing by name is allowed here because this program has not locked the data file yet. It must
  // stay ahead of the open below, whose lock the closing of another handle would drop. The
  // directory is synced too, since a file's own sync need not make its name durable.
  if (!sync_file_named(data_name) || !sync_file_named(index_name) ||
      file_sync_directory_of(data_name.c_str()) != 0) {
    set_error(kDbIo);
    return nullptr;
  }
  return open_database_files(data_name, index_name, false);
}

db_handle db_open(const char* name) {
  set_error(0);
  // Needed before the open, which sizes the key buffer from the pool's block size, and before a
  // create, which checks the new block size against it.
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
  if (!db) return kDbFailure;
  return close_database(db);
}

int db_flush(db_handle handle) {
  set_error(0);
  Database* db = live_database(handle);
  if (!db) return kDbFailure;
  if (db->read_only) return kDbSuccess;
  // Inside a unit its commit is the durable point.
  if (db->unit_depth > 0) return kDbSuccess;
  return sync_database(*db) ? kDbSuccess : kDbFailure;
}

int db_destroy(const char* name) {
  set_error(0);
  std::string data_name, index_name;
  if (!make_names(name, data_name, index_name)) return kDbFailure;
  if (find_open(data_name) || held_elsewhere(data_name)) return db_fail(kDbInUse);
  // Both deletes are tried whatever the first one gives, so a database with one file missing loses
  // the other as well and the call still reports kDbNotFound.
  int result = kDbSuccess;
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
    return kDbFailure;
  if (find_open(old_data) || find_open(new_data) || held_elsewhere(old_data)) return db_fail(kDbInUse);
  // The journal belongs to the old name: what it holds is undone first.
  if (file_exists(journal_file_name(old_data).c_str()) && !recover_interrupted(old_data, old_index)) return kDbFailure;
  // A rename never replaces another database's files.
  if (file_exists(new_data.c_str()) || file_exists(new_index.c_str())) return db_fail(kDbCannotRename);
  // The two renames are separate steps. If the second fails, the first is taken back so that the
  // data and index files keep matching names.
  if (file_rename(old_data.c_str(), new_data.c_str()) != 0) return db_fail(kDbCannotRename);
  if (file_rename(old_index.c_str(), new_index.c_str()) != 0) {
    (void)file_rename(new_data.c_str(), old_data.c_str());  // best effort; error 15 is reported
    return db_fail(kDbCannotRename);
  }
  return kDbSuccess;
}

// The source's files are moved, not copied, so after success the source name is gone. The target
// need not exist beforehand.
int db_replace(const char* source_name, const char* target_name) {
  set_error(0);
  std::string source_data, source_index, target_data, target_index;
  if (!make_names(source_name, source_data, source_index) || !make_names(target_name, target_data, target_index))
    return kDbFailure;
  if (find_open(source_data) || find_open(target_data) || held_elsewhere(target_data)) return db_fail(kDbInUse);
  if (!file_exists(source_data.c_str()) || !file_exists(source_index.c_str())) return db_fail(kDbNotFound);
  std::string journal_name = journal_file_name(target_data);
  // What an ended writer left in the target's journal is of no use now.
  if (file_exists(journal_name.c_str()) && file_delete(journal_name.c_str()) != 0) return db_fail(kDbCannotRename);
  // The new contents are made durable before they take the target's names. The renames go through
  // the target's journal, where the next open looks for a pair cut short and finishes it with
  // journal_finish_renames().
  if (!sync_file_named(source_data) || !sync_file_named(source_index) ||
      !journal_rename_all(journal_name, {{source_index, target_index}, {source_data, target_data}}))
    return db_fail(kDbCannotRename);
  return kDbSuccess;
}

int db_field_count(db_handle handle) {
  set_error(0);
  Database* db = live_database(handle);
  return db ? db->field_count : kDbFailure;
}

// The array ends with a null pointer and belongs to the database, so neither it nor its strings
// may be used after the close.
const char* const* db_field_names(db_handle handle) {
  set_error(0);
  Database* db = live_database(handle);
  return db ? db->field_names.data() : nullptr;
}

// i counts by ascending index number, not by the newest-first order of db.indexes: with the
// numbers 0, 1 and 3 present, i = 2 gives index 3. Past the end the result is null with the error
// still 0, so a caller can count up until null and tell the end from a bad handle.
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
  // Null without an error marks the end of the key fields, and comes at once for the physical
  // index. Only a bad database or index handle sets an error.
  if (!index || index->physical() || i < 0 || i >= static_cast<int>(index->key_fields.size()))
    return nullptr;
  return db->field_names[index->key_fields[i]];
}

}  // namespace kiv
