// A new index file in place of the old one: built under a temporary name
// beside it with every index defined again, and renamed over it only when
// complete.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/datafile.h"
#include "engine/fileio.h"
#include "engine/update_unit.h"

namespace kiv {
namespace {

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
[[nodiscard]] int back_to_old_index_file(Database& db, int code, const std::string& cause) {
  std::string index_name = db.replaced_index_name.empty() ? db.index_file_name : db.replaced_index_name;
  std::string temp = temporary_name(index_name);
  (void)release_index_part(db);  // the new file is dropped; the failure that led here is reported
  if (file_exists(temp.c_str())) (void)file_delete(temp.c_str());  // the failure is reported
  db.replaced_index_name.clear();
  db.index_file_name = index_name;
  if (!file_exists(index_name.c_str()) || !open_index_part(db)) {
    (void)release_index_part(db);  // what a failed open left holds nothing to write
    db.indexes.push_back(physical_index(db));
  }
  return code ? fail_because(code, cause) : kDbSuccess;
}

// The new index file is built under a temporary name beside the old one,
// which stays untouched until commit_index_file renames the new one over it.
int begin_index_file(Database& db, int block_size, const std::string& index_name) {
  if (db.building_index_file()) (void)back_to_old_index_file(db, 0, "");  // an abandoned one gives way
  std::string temp = temporary_name(index_name);
  // The old tree's pages reach its file before anything else happens; a
  // failure here is what a rebuild is for, so it does not stop it.
  (void)release_index_part(db);
  db.index_file_name = index_name;
  auto give_up = [&](int code) { return back_to_old_index_file(db, code, db_error_cause()); };
  // What a killed rebuild left behind.
  if (file_exists(temp.c_str()) && file_delete(temp.c_str()) != 0) return give_up(kDbIo);
  if (create_index_file(temp, block_size) != kDbSuccess) return give_up(db_error());
  db.replaced_index_name = index_name;
  db.index_file_name = temp;
  if (!open_index_part(db)) return give_up(db_error());
  return kDbSuccess;
}

int commit_index_file(Database& db) {
  db.scanned.clear();
  if (!db.building_index_file()) return kDbSuccess;
  std::string index_name = db.replaced_index_name;
  if (int code = release_index_part(db)) return back_to_old_index_file(db, code, db_error_cause());
  std::string temp = temporary_name(index_name);
  if (!sync_file_named(temp) || file_replace(temp.c_str(), index_name.c_str()) != 0 ||
      file_sync_directory_of(index_name.c_str()) != 0)
    return back_to_old_index_file(db, kDbIo, db_error_cause());
  db.replaced_index_name.clear();
  db.index_file_name = index_name;
  if (!open_index_part(db)) {
    int code = db_error();
    (void)release_index_part(db);  // the open's failure is the one reported
    db.indexes.push_back(physical_index(db));
    return db_fail(code);
  }
  set_error(0);
  return kDbSuccess;
}

// A new index file with the given definitions in place of the old one, put
// there only when every index is defined and built and the file is closed.
int rebuild_index_file(Database& db, int block_size, const std::vector<Definition>& definitions,
                       const std::string& index_name) {
  if (begin_index_file(db, block_size, index_name) != kDbSuccess) return kDbFailure;
  for (const Definition& d : definitions) {
    std::vector<const char*> fields;
    for (auto& f : d.fields) fields.push_back(f.c_str());
    fields.push_back(nullptr);
    if (db_create_index(&db, d.name.c_str(), fields.data()) != kDbSuccess)
      return back_to_old_index_file(db, db_error(), db_error_cause());
  }
  return commit_index_file(db);
}

// The live, writable database of a handle and its index file's name; null
// with the error set otherwise.
Database* writable_database(db_handle handle, std::string& index_name) {
  Database* db = live_database(handle);
  if (!db) return nullptr;
  if (db->read_only) return fail_because(kDbNotForIndex, kReadOnlyCause), nullptr;
  std::string data_name;
  if (!make_names(db->data_file_name.c_str(), data_name, index_name)) return nullptr;
  return db;
}

}  // namespace

int db_recreate_index_file(db_handle handle, int block_size, int replace) {
  set_error(0);
  std::string index_name;
  Database* db = writable_database(handle, index_name);
  if (!db) return kDbFailure;
  if (file_exists(index_name.c_str()) && replace != 1) return db_fail(kDbIndexExists);
  // An undo left unwritten goes first, or the rebuild would count its record twice.
  if (!finish_data_undo(*db)) return db_fail(kDbIo);
  return rebuild_index_file(*db, block_size, {}, index_name);
}

int db_begin_index_file(db_handle handle, int block_size) {
  set_error(0);
  std::string index_name;
  Database* db = writable_database(handle, index_name);
  if (!db) return kDbFailure;
  return begin_index_file(*db, block_size, index_name);
}

int db_commit_index_file(db_handle handle) {
  set_error(0);
  Database* db = live_database(handle);
  if (!db) return kDbFailure;
  return commit_index_file(*db);
}

int db_rebuild_indexes(db_handle handle, int block_size) {
  set_error(0);
  std::string index_name;
  Database* db = writable_database(handle, index_name);
  if (!db) return kDbFailure;
  if (!finish_data_undo(*db)) return db_fail(kDbIo);
  return rebuild_index_file(*db, block_size, keyed_definitions(*db), index_name);
}

}  // namespace kiv
