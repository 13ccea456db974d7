#include "engine/btree.h"
#include "engine/database.h"
#include "engine/fileio.h"
#include "engine/names.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kiv {
namespace {

constexpr int kDefaultBlockSize = 512;

// Defines on the target every keyed index of the source, lowest number first
// so that the numbers come out the same. Done after the records are in: each
// index is then built in key order instead of growing by random inserts.
int copy_index_definitions(Database& source, db_handle target) {
  std::vector<const Index*> keyed;
  for (auto& ix : source.indexes)
    if (!ix->physical()) keyed.push_back(ix.get());
  std::sort(keyed.begin(), keyed.end(),
            [](const Index* a, const Index* b) { return a->number < b->number; });
  db_progress_fn progress = engine().progress;
  engine().progress = nullptr;
  int result = kDbSuccess;
  for (const Index* ix : keyed) {
    std::vector<const char*> fields;
    for (int f : ix->key_fields) fields.push_back(source.field_names[f]);
    fields.push_back(nullptr);
    if (db_create_index(target, ix->name.c_str(), fields.data()) != kDbSuccess) {
      result = kDbFailure;
      break;
    }
  }
  engine().progress = progress;
  return result;
}

// Adds every record of the source, in the index's order, to the target.
int copy_records(db_handle source, index_handle ix, db_handle target) {
  int fields = db_field_count(source);
  std::vector<char*> field_ptrs(static_cast<size_t>(fields) + 1);
  std::vector<char> buffer;
  int32_t count = 0;
  int r = db_first(source, ix);
  for (; r == 1; r = db_next(source, ix)) {
    int16_t size = 0;
    if (db_record_size(source, ix, &size) != kDbSuccess) return kDbFailure;
    if (buffer.size() < static_cast<size_t>(size) + 1) buffer.resize(static_cast<size_t>(size) + 1);
    if (db_read(source, ix, field_ptrs.data(), buffer.data(), static_cast<int>(buffer.size())) != kDbSuccess)
      return kDbFailure;
    if (db_add(target, nullptr, field_ptrs.data()) != kDbSuccess) return kDbFailure;
    if (engine().progress) engine().progress(++count);
  }
  return r == kDbAfterLast ? kDbSuccess : kDbFailure;
}

}  // namespace

int db_copy(const char* source_name, const char* target_name, const char* index_name,
            int block_size) {
  set_error(0);
  std::string source_data, target_data, target_index;
  if (!source_name || !target_name || !data_file_name(std::string(source_name), source_data) ||
      !data_file_name(std::string(target_name), target_data) ||
      !index_file_name(std::string(target_name), target_index))
    return db_fail(kDbBadName);
  if (source_data == target_data) return db_fail(kDbCopyToSelf);
  if (find_open_database(target_data) || held_elsewhere(target_data)) return db_fail(kDbInUse);
  // The copy only reads its source, so it works on a read-only catalogue and
  // beside other readers.
  db_handle source = db_open_read_only(source_name);
  if (!source) return kDbFailure;
  index_handle ix = nullptr;
  if (index_name && db_error() == 0) {
    ix = db_get_index(source, index_name);
    if (!ix) {
      int code = db_error();
      (void)db_close(source);  // the lookup's error is the one to report
      return db_fail(code);
    }
  }
  if (!ix) ix = db_get_index(source, kPhysicalIndexName);
  if (!ix) {
    // Only a damaged index file lacks the physical index's definition.
    for (auto& p : source->indexes)
      if (p->physical()) ix = p.get();
  }
  if (block_size == 0) {
    int stored = source->has_index_file() ? bt_read_block_size(source->index_file_name.c_str()) : -1;
    block_size = stored > 0 ? stored : kDefaultBlockSize;
  }
  // The copy is made under temporary names and takes the target's names
  // only when complete, so a kill never leaves a half copy that opens.
  std::string temp_data = temporary_name(target_data), temp_index = temporary_name(target_index);
  for (const std::string& temp : {temp_data, temp_index})
    if (file_exists(temp.c_str())) (void)file_delete(temp.c_str());  // a leftover of an earlier copy
  int result = kDbFailure;
  int code = 0;
  std::string cause;
  auto note = [&] {
    code = db_error();
    cause = db_error_cause();
  };
  db_handle target = create_database_files(temp_data, temp_index, block_size, source->field_names.data());
  if (!target) {
    note();
  } else if (!ix) {
    code = kDbBadIndexFile;
  } else if (copy_records(source, ix, target) != kDbSuccess || copy_index_definitions(*source, target) != kDbSuccess) {
    note();
  } else {
    result = kDbSuccess;
  }
  if (target && db_close(target) != kDbSuccess && !code) note();
  if (db_close(source) != kDbSuccess && !code) note();
  if (!code && (file_replace(temp_index.c_str(), target_index.c_str()) != 0 ||
                file_replace(temp_data.c_str(), target_data.c_str()) != 0)) {
    set_error(kDbIo);
    note();
  }
  if (code) {
    for (const std::string& temp : {temp_data, temp_index})
      if (file_exists(temp.c_str())) (void)file_delete(temp.c_str());  // the failure is reported
    result = fail_because(code, cause);
    return result;
  }
  set_error(0);
  return result;
}

}  // namespace kiv
