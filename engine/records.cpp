#include "engine/btree.h"
#include "engine/datafile.h"
#include "engine/indexes.h"
#include "engine/keys.h"
#include "engine/update_unit.h"

#include <string>
#include <vector>

namespace kiv {
namespace {

struct Checked {
  Database* db = nullptr;
  Index* ix = nullptr;
};

// Both handles looked up; ix may be null when allowed.
bool check(db_handle db, index_handle ix, bool ix_optional, Checked& out) {
  out.db = live_database(db);
  if (!out.db) return false;
  if (!ix && ix_optional) return true;
  out.ix = live_index(out.db, ix);
  return out.ix != nullptr;
}

int insert_key(Index& ix, const uint8_t* key, size_t length, uint32_t offset) {
  if (bt_insert(ix.cursor, key, static_cast<int>(length), static_cast<int32_t>(offset), true) != kBtSuccess)
    return db_fail(kDbTree);
  return kDbSuccess;
}

// Puts the index's cursor on the record at offset by the key check_keys_fit
// built for it.
bool stand_on_new_key(const Database& db, Index& ix, uint32_t offset) {
  const RecordKeys& keys = engine().record_keys;
  size_t i = 0;
  while (db.indexes[i].get() != &ix) ++i;
  int32_t data = static_cast<int32_t>(offset);
  if (bt_search_entry(ix.cursor, keys.key(i), static_cast<int>(keys.length(i)), &data) == kBtFoundEqual) return true;
  set_error(kDbTree);
  return false;
}

// The caller's values as the record will hold them: missing ones empty.
std::vector<const char*> record_fields(const Database& db, const char* const* values) {
  std::vector<const char*> fields(static_cast<size_t>(db.field_count) + 1, nullptr);
  bool ended = !values;
  for (int i = 0; i < db.field_count; ++i) {
    if (!ended && !values[i]) ended = true;
    fields[i] = ended ? "" : values[i];
  }
  return fields;
}

// Every index's key of the record is built and measured before anything is
// written: a key the tree refuses after the record is in would leave a
// record that no index lists.
int check_keys_fit(const Database& db, const char* const* fields) {
  RecordKeys& keys = engine().record_keys;
  size_t capacity = engine().key_buffer.size();
  keys.ends.clear();
  size_t used = 0;
  for (auto& ix : db.indexes) {
    if (!ix->physical()) {
      if (keys.bytes.size() < used + capacity) keys.bytes.resize(used + capacity);
      size_t length = 0;
      bool built = build_record_key(*ix, fields, keys.bytes.data() + used, capacity, length);
      if (!built || static_cast<int>(length) > db.key_limit) {
        std::string size = built ? std::to_string(length) + " bytes" : "more bytes";
        return fail_because(kDbKeyTooLong, "the key for index " + ix->name + " takes " + size + "; at most " +
                                               std::to_string(db.key_limit) + " fit");
      }
      used += length;
    }
    keys.ends.push_back(used);
  }
  return kDbSuccess;
}

// Both handles checked and the data-file offset of the record the index
// stands on: kDbSuccess, the index's state when it stands on none, or
// kDbFailure.
int current_record(db_handle db, index_handle handle, Checked& c, uint32_t& offset) {
  if (!check(db, handle, false, c)) return kDbFailure;
  if (c.ix->state != kDbOnRecord) return c.ix->state;
  return current_offset(*c.ix, offset);
}

}  // namespace

int db_add(db_handle db, index_handle handle, const char* const* values) {
  set_error(0);
  Checked c;
  if (!check(db, handle, true, c)) return kDbFailure;
  if (c.db->read_only) return fail_because(kDbNotForIndex, kReadOnlyCause);
  std::vector<const char*> fields = record_fields(*c.db, values);
  if (check_keys_fit(*c.db, fields.data()) != kDbSuccess) return kDbFailure;
  UpdateUnit unit(*c.db);
  if (!unit.begin()) return kDbFailure;
  uint32_t offset = 0;
  if (df_write_new(*c.db, fields.data(), offset) != kDbSuccess) return unit.fail();
  const RecordKeys& keys = engine().record_keys;
  for (size_t i = 0; i < c.db->indexes.size(); ++i) {
    Index& ix = *c.db->indexes[i];
    if (ix.physical()) continue;
    if (insert_key(ix, keys.key(i), keys.length(i), offset) != kDbSuccess) return unit.fail();
  }
  if (c.ix && !c.ix->physical() && !stand_on_new_key(*c.db, *c.ix, offset)) return unit.fail();
  if (!unit.commit()) return kDbFailure;
  if (!c.ix) return kDbSuccess;
  if (c.ix->physical()) c.ix->position = offset;
  c.ix->state = kDbOnRecord;
  return kDbSuccess;
}

int db_record_size(db_handle db, index_handle handle, int16_t* size) {
  set_error(0);
  Checked c;
  uint32_t offset = 0;
  int r = current_record(db, handle, c, offset);
  if (r != kDbSuccess) return r;
  int length = 0;
  if (df_read_live_length(*c.db, offset, length) != kDbSuccess) return kDbFailure;
  if (size) *size = static_cast<int16_t>(length);
  return kDbSuccess;
}

int db_read(db_handle db, index_handle handle, char** field_ptrs, char* buffer, int buffer_size) {
  set_error(0);
  Checked c;
  uint32_t offset = 0;
  int r = current_record(db, handle, c, offset);
  if (r != kDbSuccess) return r;
  return df_read_record(*c.db, offset, buffer, buffer_size, field_ptrs);
}

int db_modify(db_handle db, index_handle handle, const char* const* values) {
  set_error(0);
  Checked c;
  uint32_t offset = 0;
  int r = current_record(db, handle, c, offset);
  if (r != kDbSuccess) return r;
  if (c.db->read_only) return fail_because(kDbNotForIndex, kReadOnlyCause);
  RecordImage old;
  if (df_read_image(*c.db, offset, old) != kDbSuccess) return kDbFailure;
  std::vector<const char*> fields = record_fields(*c.db, values);
  if (check_keys_fit(*c.db, fields.data()) != kDbSuccess) return kDbFailure;
  UpdateUnit unit(*c.db);
  if (!unit.begin()) return kDbFailure;
  // A record that grows moves: the new copy is written and the old one freed
  // in this unit, so a failure after the move takes the new copy away again.
  uint32_t new_offset = offset;
  if (df_rewrite(*c.db, offset, old.length, fields.data(), new_offset) != kDbSuccess) return unit.fail();
  EngineState& e = engine();
  const RecordKeys& keys = e.record_keys;
  for (size_t i = 0; i < c.db->indexes.size(); ++i) {
    Index& ix = *c.db->indexes[i];
    if (ix.physical()) continue;
    if (!key_of_record(ix, old.fields.data())) return unit.fail();
    if (bt_replace(ix.cursor, e.key_buffer.data(), static_cast<int>(e.key_length), static_cast<int32_t>(offset),
                   keys.key(i), static_cast<int>(keys.length(i)), static_cast<int32_t>(new_offset),
                   true) != kBtSuccess)
      return set_error(kDbTree), unit.fail();
  }
  // The rewritten record stays current in the index it was rewritten through.
  if (!c.ix->physical() && !stand_on_new_key(*c.db, *c.ix, new_offset)) return unit.fail();
  if (!unit.commit()) return kDbFailure;
  for (auto& ix : c.db->indexes) {
    if (!ix->physical()) continue;
    if (ix.get() == c.ix || (ix->state == kDbOnRecord && ix->position == offset)) {
      ix->position = new_offset;
      ix->state = kDbOnRecord;
    }
  }
  if (!c.ix->physical()) c.ix->state = kDbOnRecord;
  return kDbSuccess;
}

int db_delete(db_handle db, index_handle handle) {
  set_error(0);
  Checked c;
  if (!check(db, handle, false, c)) return kDbFailure;
  if (c.db->read_only) return fail_because(kDbNotForIndex, kReadOnlyCause);
  if (c.ix->state != kDbOnRecord) return db_fail(kDbNoCurrent);
  uint32_t offset = 0;
  int r = current_offset(*c.ix, offset);
  if (r == kDbBeforeFirst || r == kDbAfterLast) return db_fail(kDbNoCurrent);
  if (r != kDbSuccess) return kDbFailure;
  RecordImage old;
  if (df_read_image(*c.db, offset, old) != kDbSuccess) return kDbFailure;
  // Which indexes stand on the record, so they can be left on the one after.
  std::vector<Index*> on_record;
  for (auto& ix : c.db->indexes) {
    uint32_t at = 0;
    if (ix->state == kDbOnRecord && current_offset(*ix, at) == kDbSuccess && at == offset)
      on_record.push_back(ix.get());
  }
  UpdateUnit unit(*c.db);
  if (!unit.begin()) return kDbFailure;
  if (df_free(*c.db, offset, old.length) != kDbSuccess) return unit.fail();
  for (auto& ix : c.db->indexes) {
    if (ix->physical()) continue;
    EngineState& e = engine();
    if (!key_of_record(*ix, old.fields.data())) return unit.fail();
    if (bt_delete(ix->cursor, e.key_buffer.data(), static_cast<int>(e.key_length),
                  static_cast<int32_t>(offset)) != kBtSuccess)
      return set_error(kDbTree), unit.fail();
  }
  if (!unit.commit()) return kDbFailure;
  for (Index* ix : on_record) {
    if (ix->physical()) {
      // The record is gone either way; one that cannot step on stands after the last.
      if (df_next_live(*c.db, *ix) == kDbFailure) {
        ix->state = kDbAfterLast;
        ix->position = 0;
      }
    } else {
      int32_t data = 0;
      int s = bt_data(ix->cursor, &data);
      if (s == kBtOnEntry)
        ix->state = entry_belongs(*ix) == Belongs::kOwn ? kDbOnRecord : kDbAfterLast;
      else
        ix->state = kDbAfterLast;
    }
  }
  set_error(0);
  return kDbSuccess;
}

}  // namespace kiv
