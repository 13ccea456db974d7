#include "engine/indexes.h"

#include "engine/btree.h"
#include "engine/datafile.h"
#include "engine/fileio.h"
#include "engine/keys.h"
#include "engine/update_unit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

namespace kiv {
namespace {

// Looks up both handles; null with error 1 or 2.
Index* checked(db_handle db, index_handle ix) {
  Database* d = live_database(db);
  return d ? live_index(d, ix) : nullptr;
}

int lowest_free_number(const Database& db) {
  for (int n = 1; n <= kMaxIndexNumber; ++n) {
    bool used = false;
    for (auto& ix : db.indexes) used = used || ix->number == n;
    if (!used) return n;
  }
  return -1;
}

// Searches for the one-byte key that opens index number n's run.
int search_run_start(bt_cursor* cursor, int n) {
  uint8_t key = static_cast<uint8_t>(n);
  int32_t data = 0;
  return bt_search(cursor, &key, 1, &data);
}

// The state a keyed index takes on the cursor's entry: kDbOnRecord when the
// entry is one of this index, else the given end state.
int state_here(Index& ix, int outside) {
  Belongs belongs = entry_belongs(ix);
  if (belongs == Belongs::kFailed) return kDbFailure;
  ix.state = belongs == Belongs::kOwn ? kDbOnRecord : outside;
  return ix.state;
}

int keyed_first(Index& ix) {
  int r = search_run_start(ix.cursor, ix.number);
  if (r == kBtFailed) return db_fail(kDbTree);
  if (r == kBtAfterLast) return ix.state = kDbAfterLast;
  return state_here(ix, kDbAfterLast);
}

int keyed_last(Index& ix) {
  int r = search_run_start(ix.cursor, ix.number + 1);
  if (r == kBtFailed) return db_fail(kDbTree);
  int32_t data = 0;
  r = bt_prev(ix.cursor, &data);
  if (r == kBtFailed) return db_fail(kDbTree);
  if (r == kBtBeforeFirst) return ix.state = kDbBeforeFirst;
  return state_here(ix, kDbBeforeFirst);
}

// Larger scans are read for each build rather than kept.
constexpr size_t kMaxKeptScan = size_t{32} << 20;

// Notes where each field of a scanned record ends, from the scan's split.
void keep_field_ends(ScannedRecords& s, const RecordImage& image, int field_count) {
  const char* bytes = image.bytes.data();
  for (int i = 0; i < field_count; ++i) {
    const char* value = image.fields[static_cast<size_t>(i)];
    uint16_t end = ScannedRecords::kNoField;
    if (value) {
      const char* next = image.fields[static_cast<size_t>(i) + 1];
      end = static_cast<uint16_t>(next ? next - 1 - bytes : value + std::strlen(value) - bytes);
    }
    s.field_ends.push_back(end);
  }
}

// Fills db.scanned with the live records unless it holds them from a scan
// of the unchanged file. kDbFailure when a read fails.
int scan_records(Database& db) {
  ScannedRecords& s = db.scanned;
  uint64_t stamp = file_write_stamp(db.data_handle);
  if (stamp != 0 && s.stamp == stamp) return kDbSuccess;
  s.clear();
  EngineState& e = engine();
  size_t warnings = e.warnings.size();
  int64_t dropped = e.warnings_dropped;
  DataScanner scan(db);
  RecordImage image;
  int r;
  while ((r = scan.next(image)) == kDbSuccess) {
    s.records.push_back({scan.offset(), s.bytes.size(), image.length});
    s.bytes.insert(s.bytes.end(), image.bytes.begin(), image.bytes.begin() + image.length + 1);
    keep_field_ends(s, image, db.field_count);
  }
  if (r == kDbFailure) {
    s.clear();
    return kDbFailure;
  }
  // A scan that warned (a cut-off last block) is read again, so that every
  // build says so.
  bool warned = e.warnings.size() != warnings || e.warnings_dropped != dropped;
  if (!warned && s.bytes.size() <= kMaxKeptScan) s.stamp = stamp;
  return kDbSuccess;
}

// A key in the build's arena. The sort orders on the folded bytes after the
// index number eight at a time (`lead`, big-endian, zero-padded) before it
// looks at keys themselves.
struct BuildEntry {
  uint64_t lead;
  uint32_t at;  // in the key arena
  int32_t length;
  int32_t offset;
};

constexpr int kLeadBytes = 8;

// The lead of a key, folded eight bytes at once; the arena has room for a
// whole word after every key.
uint64_t folded_lead(const uint8_t* key, int length) {
  uint64_t word;
  std::memcpy(&word, key + 1, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  if (length - 1 < kLeadBytes) word &= (uint64_t{1} << (8 * (length - 1))) - 1;
  constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = kOnes * 0x80;
  uint64_t low7 = word & ~kHigh;
  uint64_t upper = (low7 + kOnes * (0x80 - 'A')) & ~(low7 + kOnes * (0x80 - 'Z' - 1)) & ~word & kHigh;
  return __builtin_bswap64(word | upper >> 2);
}

// The key of a scanned record as build_record_key makes it, into the end of
// the arena; false when it is longer than the limit.
bool append_record_key(const Index& ix, const ScannedRecords& s, size_t record, size_t field_count, size_t limit,
                       std::vector<uint8_t>& arena) {
  const char* bytes = s.bytes.data() + s.records[record].at;
  const uint16_t* ends = s.field_ends.data() + record * field_count;
  size_t length = 1;
  for (int field : ix.key_fields) {
    uint16_t end = ends[field];
    if (end == ScannedRecords::kNoField) break;
    length += end - (field ? ends[field - 1] + 1u : 0u) + 1;
  }
  if (length > limit) return false;
  arena.push_back(static_cast<uint8_t>(ix.number));
  for (int field : ix.key_fields) {
    uint16_t end = ends[field];
    if (end == ScannedRecords::kNoField) break;
    size_t start = field ? ends[field - 1] + 1u : 0u;
    arena.insert(arena.end(), bytes + start, bytes + end + 1);
  }
  return true;
}

// Each scanned record's key, in physical order. A record whose key the tree
// cannot take is left out of this index and said; the build goes on, and the
// index stays defined. It still counts as visited. Gives how many were left out.
int32_t gather_keys(Database& db, const Index& ix, std::vector<uint8_t>& arena, std::vector<BuildEntry>& entries) {
  const ScannedRecords& scanned = db.scanned;
  EngineState& e = engine();
  size_t limit = std::min(e.key_buffer.size(), static_cast<size_t>(std::max(db.key_limit, 0)));
  size_t field_count = static_cast<size_t>(db.field_count);
  entries.reserve(scanned.records.size());
  int32_t left_out = 0;
  for (size_t i = 0; i < scanned.records.size(); ++i) {
    size_t at = arena.size();
    if (!append_record_key(ix, scanned, i, field_count, limit, arena)) {
      add_warning(db.data_file_name + ": the record at " + std::to_string(scanned.records[i].offset) +
                  " is left out of index " + ix.name + ": its key is too long");
      ++left_out;
      continue;
    }
    auto length = static_cast<int32_t>(arena.size() - at);
    entries.push_back({0, static_cast<uint32_t>(at), length, static_cast<int32_t>(scanned.records[i].offset)});
  }
  arena.resize(arena.size() + sizeof(uint64_t));
  for (BuildEntry& entry : entries) entry.lead = folded_lead(arena.data() + entry.at, entry.length);
  return left_out;
}

// Stable on the leads, a byte at a time from the lowest; a byte that every
// lead has alike takes no pass.
void sort_on_leads(std::vector<BuildEntry>& entries) {
  std::array<std::array<uint32_t, 257>, kLeadBytes> counts{};
  for (const BuildEntry& e : entries) {
    uint64_t lead = e.lead;
    for (auto& count : counts) {
      ++count[(lead & 0xFF) + 1];
      lead >>= 8;
    }
  }
  std::vector<BuildEntry> spare(entries.size());
  for (int b = 0; b < kLeadBytes; ++b) {
    std::array<uint32_t, 257>& count = counts[static_cast<size_t>(b)];
    int shift = 8 * b;
    if (count[((entries[0].lead >> shift) & 0xFF) + 1] == entries.size()) continue;
    for (size_t v = 0; v < 256; ++v) count[v + 1] += count[v];
    for (const BuildEntry& e : entries) spare[count[(e.lead >> shift) & 0xFF]++] = e;
    entries.swap(spare);
  }
}

// The engine's order of the keys, equal keys in physical order. Entries with
// one lead stay in physical order from the stable pass; only where their keys
// run past the lead or differ in length do the whole keys decide.
void sort_entries(std::vector<BuildEntry>& entries, const std::vector<uint8_t>& arena) {
  if (entries.empty()) return;
  sort_on_leads(entries);
  const uint8_t* keys = arena.data();
  auto whole = [keys](const BuildEntry& a, const BuildEntry& b) {
    int c = engine_compare(keys + a.at, a.length, keys + b.at, b.length);
    return c != 0 ? c < 0 : a.offset < b.offset;
  };
  for (auto run = entries.begin(); run != entries.end();) {
    auto end = run + 1;
    bool equal = run->length <= kLeadBytes + 1;  // keys of one length that fit in one lead
    for (; end != entries.end() && end->lead == run->lead; ++end) equal = equal && end->length == run->length;
    if (!equal && end - run > 1) std::sort(run, end, whole);
    run = end;
  }
}

// Builds the index over every record present. The keys are gathered in
// physical order, sorted, and put into the tree as one run of fresh pages.
// A failing read or tree update fails the build.
int build_index(Database& db, Index& ix) {
  if (scan_records(db) != kDbSuccess) return kDbFailure;  // the unit takes the half index away
  std::vector<uint8_t> arena;
  std::vector<BuildEntry> entries;
  int32_t left_out = gather_keys(db, ix, arena, entries);
  if (!db.scanned.stamp) db.scanned.clear();
  sort_entries(entries, arena);
  struct Progress {
    db_progress_fn fn;
    int32_t count = 0;
    void step() {
      if (fn) fn(++count);
    }
  } progress{engine().progress};
  for (int32_t i = 0; i < left_out; ++i) progress.step();  // left out, but visited
  std::vector<BtPair> pairs;
  pairs.reserve(entries.size());
  for (const BuildEntry& entry : entries) pairs.push_back(BtPair{arena.data() + entry.at, entry.length, entry.offset});
  auto placed = [](void* context) { static_cast<Progress*>(context)->step(); };
  if (bt_insert_run(ix.cursor, pairs.data(), pairs.size(), placed, &progress) != kBtSuccess) return db_fail(kDbTree);
  return kDbSuccess;
}

}  // namespace

Belongs entry_belongs(Index& ix) {
  uint8_t first[2];
  int r = bt_key(ix.cursor, first, sizeof first);
  if (r == kBtBeforeFirst || r == kBtAfterLast) return db_fail(kDbNoCurrent), Belongs::kFailed;
  if (r != kBtOnEntry) return db_fail(kDbTree), Belongs::kFailed;
  int length = 0;
  if (bt_key_length(ix.cursor, &length) != kBtOnEntry) return db_fail(kDbTree), Belongs::kFailed;
  return length > 0 && first[0] == ix.number ? Belongs::kOwn : Belongs::kOther;
}

int current_offset(Index& ix, uint32_t& offset) {
  if (ix.physical()) {
    if (ix.position == 0) return db_fail(kDbNoCurrent);
    offset = ix.position;
    return kDbSuccess;
  }
  int32_t data = 0;
  int r = bt_data(ix.cursor, &data);
  if (r == kBtBeforeFirst || r == kBtAfterLast) return r;
  if (r != kBtOnEntry) return db_fail(kDbTree);
  offset = static_cast<uint32_t>(data);
  return kDbSuccess;
}

// ---- Definitions -------------------------------------------------------------------

int db_create_index(db_handle handle, const char* index_name, const char* const* key_field_names) {
  set_error(0);
  Database* db = live_database(handle);
  if (!db) return kDbFailure;
  if (db->read_only) return fail_because(kDbNotForIndex, "the database is open for reading only");
  if (!db->has_index_file()) return db_fail(kDbBadIndexFile);
  if (!index_name || !*index_name) return db_fail(kDbNoSuchIndex);
  for (auto& ix : db->indexes)
    if (names_equal(ix->name.c_str(), index_name)) return db_fail(kDbDuplicateIndex);
  auto ix = std::make_unique<Index>();
  ix->name = index_name;
  ix->database = db;
  for (int i = 0; key_field_names && key_field_names[i]; ++i) {
    int field = db_field_number(*db, key_field_names[i]);
    if (field < 0) return db_fail(kDbNotAField);
    ix->key_fields.push_back(field);
  }
  EngineState& e = engine();
  std::vector<uint8_t>& key = e.key_buffer;
  size_t length = 0;
  auto append = [&](const char* text) {
    size_t n = std::strlen(text) + 1;
    if (length + n > key.size()) return false;
    std::memcpy(key.data() + length, text, n);
    length += n;
    return true;
  };
  key[length++] = 0;
  bool fits = append(index_name);
  for (size_t i = 0; i < ix->key_fields.size(); ++i) fits = fits && append(key_field_names[i]);
  if (!fits) return db_fail(kDbKeyTooLong);
  e.key_length = length;
  ix->number = lowest_free_number(*db);
  if (ix->number < 0) return db_fail(kDbTooManyIndexes);
  // The definition and every entry as one unit: a failure leaves no half
  // index behind.
  UpdateUnit unit(*db);
  if (!unit.begin()) return kDbFailure;
  if (bt_insert(db->directory_cursor, key.data(), static_cast<int>(length), ix->number, false) != kBtSuccess)
    return set_error(kDbTree), unit.fail();
  ix->cursor = bt_open(db->index_file_name.c_str(), engine_compare);
  if (!ix->cursor) return set_error(kDbTree), unit.fail();
  // Placed on its first record inside the unit, so that a failing read
  // there takes the new index away as well.
  bool built = build_index(*db, *ix) == kDbSuccess && keyed_first(*ix) != kDbFailure;
  if (!built) unit.rollback();
  if (!built || !unit.commit()) {
    int16_t code = db_error();
    // Only this cursor goes; a flush failing here is the database's to
    // report at its own close.
    (void)bt_close(ix->cursor);
    return db_fail(code);
  }
  db->indexes.insert(db->indexes.begin(), std::move(ix));
  set_error(0);
  return kDbSuccess;
}

index_handle db_get_index(db_handle handle, const char* index_name) {
  set_error(0);
  Database* db = live_database(handle);
  if (!db) return nullptr;
  for (auto& ix : db->indexes)
    if (index_name && names_equal(ix->name.c_str(), index_name)) return ix.get();
  set_error(db->has_index_file() ? kDbNoSuchIndex : kDbBadIndexFile);
  return nullptr;
}

// ---- Navigation ------------------------------------------------------------------

int db_first(db_handle db, index_handle handle) {
  set_error(0);
  Index* ix = checked(db, handle);
  if (!ix) return kDbFailure;
  if (ix->physical()) return df_first_live(*ix->database, *ix);
  return keyed_first(*ix);
}

int db_last(db_handle db, index_handle handle) {
  set_error(0);
  Index* ix = checked(db, handle);
  if (!ix) return kDbFailure;
  if (ix->physical()) return db_fail(kDbNotForIndex);
  return keyed_last(*ix);
}

int db_next(db_handle db, index_handle handle) {
  set_error(0);
  Index* ix = checked(db, handle);
  if (!ix) return kDbFailure;
  if (ix->physical()) return df_next_live(*ix->database, *ix);
  if (ix->state == kDbBeforeFirst) return keyed_first(*ix);
  if (ix->state == kDbAfterLast) return kDbAfterLast;
  int32_t data = 0;
  int r = bt_next(ix->cursor, &data);
  if (r == kBtFailed) return db_fail(kDbTree);
  if (r == kBtAfterLast) return ix->state = kDbAfterLast;
  return state_here(*ix, kDbAfterLast);
}

int db_prev(db_handle db, index_handle handle) {
  set_error(0);
  Index* ix = checked(db, handle);
  if (!ix) return kDbFailure;
  if (ix->physical()) return db_fail(kDbNotForIndex);
  if (ix->state == kDbBeforeFirst) return kDbBeforeFirst;
  if (ix->state == kDbAfterLast) return keyed_last(*ix);
  int32_t data = 0;
  int r = bt_prev(ix->cursor, &data);
  if (r == kBtFailed) return db_fail(kDbTree);
  if (r == kBtBeforeFirst) return ix->state = kDbBeforeFirst;
  return state_here(*ix, kDbBeforeFirst);
}

int db_find(db_handle db, index_handle handle, const char* const* key_values) {
  set_error(0);
  Index* ix = checked(db, handle);
  if (!ix) return kDbFailure;
  if (ix->physical()) return db_fail(kDbNotForIndex);
  if (!key_of_values(*ix, key_values)) return kDbFailure;
  EngineState& e = engine();
  int32_t data = 0;
  int r = bt_search(ix->cursor, e.key_buffer.data(), static_cast<int>(e.key_length), &data);
  if (r == kBtFailed) return db_fail(kDbTree);
  if (r == kBtFoundEqual) {
    ix->state = kDbOnRecord;
    return kDbExact;
  }
  if (r == kBtAfterLast) {
    ix->state = kDbAfterLast;
    return kDbGreater;
  }
  return state_here(*ix, kDbAfterLast) == kDbFailure ? kDbFailure : kDbGreater;
}

int db_key_equals(db_handle db, index_handle handle, const char* const* key_values) {
  set_error(0);
  Index* ix = checked(db, handle);
  if (!ix) return kDbFailure;
  if (ix->physical() || ix->state != kDbOnRecord) return db_fail(kDbNoCurrent);
  EngineState& e = engine();
  int length = 0;
  int r = bt_key_length(ix->cursor, &length);
  if (r == kBtBeforeFirst || r == kBtAfterLast) return db_fail(kDbNoCurrent);
  if (r != kBtOnEntry) return db_fail(kDbTree);
  r = bt_key(ix->cursor, e.key_buffer.data(), static_cast<int>(e.key_buffer.size()));
  if (r == kBtBeforeFirst || r == kBtAfterLast) return db_fail(kDbNoCurrent);
  if (r != kBtOnEntry) return db_fail(kDbTree);
  e.key_length = static_cast<size_t>(length) < e.key_buffer.size() ? length : e.key_buffer.size();
  return key_fields_equal(e.key_buffer.data(), e.key_length, *ix, key_values) ? kDbKeyEqual : kDbKeyDiffers;
}

int db_mark(db_handle db, index_handle handle) {
  set_error(0);
  Index* ix = checked(db, handle);
  if (!ix) return kDbFailure;
  if (ix->physical()) return db_fail(kDbNotForIndex);
  if (bt_mark(ix->cursor) != kBtSuccess) return db_fail(kDbTree);
  ix->state = kDbOnRecord;
  return kDbSuccess;
}

int db_goto_mark(db_handle db, index_handle handle) {
  set_error(0);
  Index* ix = checked(db, handle);
  if (!ix) return kDbFailure;
  if (ix->physical()) return db_fail(kDbNotForIndex);
  int32_t data = 0;
  int r = bt_goto_mark(ix->cursor, &data);
  if (r == kBtBeforeFirst || r == kBtAfterLast) return ix->state = r;
  if (r != kBtOnEntry) return db_fail(kDbTree);
  // The marked entry may have moved on past this index's run.
  return state_here(*ix, kDbAfterLast);
}

}  // namespace kiv
