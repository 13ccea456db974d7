#include "engine/datafile.h"

#include "engine/btree.h"
#include "engine/fileio.h"

#include <cstring>

namespace kiv {
namespace {

constexpr const char* kTooLongCause = "a record holds at most 32,767 bytes";

void put_le16(uint8_t* at, int value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

int get_le16(const uint8_t* at) { return static_cast<int16_t>(at[0] | (at[1] << 8)); }

bool write_at(int handle, const void* bytes, uint32_t count, uint32_t offset) {
  return file_write_at(handle, bytes, count, offset) == static_cast<int32_t>(count);
}

bool read_at(int handle, void* bytes, uint32_t count, uint32_t offset) {
  return file_read_at(handle, bytes, count, offset) == static_cast<int32_t>(count);
}

// Inside an update unit the data file's writes wait for the unit's end, when
// the index file's side has succeeded; the unit then does them in order.
// `owned` (may be null) holds the bytes, to be kept without a copy.
bool logged_write(Database& db, const void* bytes, uint32_t count, uint32_t offset,
                  std::vector<uint8_t>* owned = nullptr) {
  DataUndo& u = db.data_undo;
  if (!u.active) return write_at(db.data_handle, bytes, count, offset);
  auto* b = static_cast<const uint8_t*>(bytes);
  if (offset + count > u.pending_end) u.pending_end = offset + count;
  // A write touching the one before it joins it: one write either happens
  // or not, where a second one failing after the first would leave half.
  if (!u.pending.empty()) {
    DataUndo::Piece& last = u.pending.back();
    uint32_t last_end = last.offset + static_cast<uint32_t>(last.bytes.size());
    if (offset <= last_end && offset + count >= last.offset) {
      uint32_t start = offset < last.offset ? offset : last.offset;
      uint32_t end = offset + count > last_end ? offset + count : last_end;
      std::vector<uint8_t> joined(end - start);
      std::memcpy(joined.data() + (last.offset - start), last.bytes.data(), last.bytes.size());
      std::memcpy(joined.data() + (offset - start), b, count);
      last = DataUndo::Piece{start, std::move(joined)};
      return true;
    }
  }
  if (owned) u.pending.push_back(DataUndo::Piece{offset, std::move(*owned)});
  else u.pending.push_back(DataUndo::Piece{offset, std::vector<uint8_t>(b, b + count)});
  return true;
}

bool write_length_word(Database& db, uint32_t offset, int value) {
  uint8_t word[2];
  put_le16(word, value);
  return logged_write(db, word, 2, offset);
}

// ---- Free-space entries -----------------------------------------------------

struct SizeKey {
  uint8_t bytes[3];
  explicit SizeKey(int size)
      : bytes{kFreeBySize, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)} {}
};

struct AddressKey {
  uint8_t bytes[5];
  explicit AddressKey(uint32_t offset)
      : bytes{kFreeByAddress, static_cast<uint8_t>(offset >> 24), static_cast<uint8_t>(offset >> 16),
              static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset)} {}
};

struct FreeBlock {
  uint32_t offset = 0;
  int size = 0;
  bool found = false;
};

// The free block by address under the cursor, if the cursor is on one.
FreeBlock address_entry_here(bt_cursor* cursor, int32_t data) {
  FreeBlock block;
  uint8_t key[8];
  int length = 0;
  if (bt_key_length(cursor, &length) != kBtOnEntry || length != 5) return block;
  if (bt_key(cursor, key, sizeof key) != kBtOnEntry || key[0] != kFreeByAddress) return block;
  block.offset = (uint32_t{key[1]} << 24) | (uint32_t{key[2]} << 16) | (uint32_t{key[3]} << 8) | key[4];
  block.size = data;
  block.found = true;
  return block;
}

bool insert_entries(bt_cursor* fc, uint32_t offset, int size) {
  SizeKey by_size(size);
  AddressKey by_address(offset);
  return bt_insert(fc, by_size.bytes, 3, static_cast<int32_t>(offset), true) == kBtSuccess &&
         bt_insert(fc, by_address.bytes, 5, size, false) == kBtSuccess;
}

bool delete_entries(bt_cursor* fc, uint32_t offset, int size) {
  SizeKey by_size(size);
  AddressKey by_address(offset);
  return bt_delete(fc, by_size.bytes, 3, static_cast<int32_t>(offset)) == kBtSuccess &&
         bt_delete(fc, by_address.bytes, 5, size) == kBtSuccess;
}

bool replace_entries(bt_cursor* fc, uint32_t old_offset, int old_size, uint32_t new_offset,
                     int new_size) {
  SizeKey old_by_size(old_size), new_by_size(new_size);
  AddressKey old_by_address(old_offset), new_by_address(new_offset);
  return bt_replace(fc, old_by_size.bytes, 3, static_cast<int32_t>(old_offset), new_by_size.bytes,
                    3, static_cast<int32_t>(new_offset), true) == kBtSuccess &&
         bt_replace(fc, old_by_address.bytes, 5, old_size, new_by_address.bytes, 5, new_size,
                    true) == kBtSuccess;
}

// Worst fit: the last entry of the whole tree is the largest free block.
// size may grow by up to 2 bytes of slack when a block is taken whole.
int allocate(Database& db, int& size, uint32_t& offset) {
  if (db.free_cursor && !db.no_free_blocks) {
    int32_t data = 0;
    int r = bt_last(db.free_cursor, &data);
    if (r == kBtFailed) return db_fail(kDbTree);
    uint8_t key[4];
    int length = 0;
    if (r == kBtOnEntry && bt_key_length(db.free_cursor, &length) == kBtOnEntry && length == 3 &&
        bt_key(db.free_cursor, key, sizeof key) == kBtOnEntry && key[0] == kFreeBySize) {
      int free_size = (key[1] << 8) | key[2];
      uint32_t at = static_cast<uint32_t>(data);
      if (size <= free_size) {
        if (size + 2 >= free_size) {
          if (!delete_entries(db.free_cursor, at, free_size)) return db_fail(kDbTree);
          size = free_size;
        } else {
          int rest = free_size - size - 2;
          uint32_t rest_at = at + static_cast<uint32_t>(size) + 2;
          // The rest's length word goes first, so a walk never meets stale bytes.
          if (!write_length_word(db, rest_at, -rest)) return db_fail(kDbIo);
          if (!replace_entries(db.free_cursor, at, free_size, rest_at, rest)) return db_fail(kDbTree);
        }
        offset = at;
        return kDbSuccess;
      }
    } else {
      db.no_free_blocks = true;
    }
  }
  int32_t end = file_length(db.data_handle);
  if (end < 0) return db_fail(kDbIo);
  offset = static_cast<uint32_t>(end);
  // An append waiting in the update unit already has that place.
  if (db.data_undo.active && db.data_undo.pending_end > offset) offset = db.data_undo.pending_end;
  return kDbSuccess;
}

// The record's image as one buffer: length word, fields, and optionally the
// length word of a free tail, so that one write puts it all in place.
std::vector<uint8_t> record_bytes(const Database& db, const char* const* values, int stored_length,
                                  int tail_length) {
  size_t total = 2 + (tail_length > 0 ? 2 : 0);
  bool ended = false;
  for (int i = 0; i < db.field_count; ++i) {
    const char* v = ended ? nullptr : values[i];
    if (!v) ended = true;
    total += (v ? std::strlen(v) : 0) + 1;
  }
  std::vector<uint8_t> out(total);
  put_le16(out.data(), stored_length);
  uint8_t* at = out.data() + 2;
  ended = false;
  for (int i = 0; i < db.field_count; ++i) {
    const char* v = ended ? nullptr : values[i];
    if (!v) ended = true;
    size_t n = v ? std::strlen(v) : 0;
    if (n) std::memcpy(at, v, n);
    at += n + 1;  // the terminating zero is there already
  }
  if (tail_length > 0) put_le16(at, -tail_length);
  return out;
}

bool write_record(Database& db, uint32_t offset, const char* const* values, int stored_length,
                  int tail_length = 0) {
  std::vector<uint8_t> bytes = record_bytes(db, values, stored_length, tail_length);
  return logged_write(db, bytes.data(), static_cast<uint32_t>(bytes.size()), offset, &bytes);
}

}  // namespace

// ---- Header -------------------------------------------------------------------

int df_write_header(const std::string& path, const char* const* field_names) {
  std::vector<uint8_t> bytes(4);
  int count = 0;
  for (; field_names && field_names[count]; ++count) {
    const char* name = field_names[count];
    bytes.insert(bytes.end(), name, name + std::strlen(name) + 1);
  }
  size_t block = bytes.size() - 4;
  bool ok = count > 0 && block <= 0xFFFF;
  int handle = ok ? file_create(path.c_str()) : -1;
  if (handle >= 0) {
    (void)file_close(handle);  // nothing was written through it
    handle = file_open(path.c_str());
  }
  if (handle >= 0) {
    bytes[0] = static_cast<uint8_t>(block);
    bytes[1] = static_cast<uint8_t>(block >> 8);
    put_le16(bytes.data() + 2, count);
    // Names first, then the counts, so a torn header never claims names it lacks.
    ok = write_at(handle, bytes.data() + 4, static_cast<uint32_t>(block), 4) &&
         write_at(handle, bytes.data(), 4, 0);
    (void)file_close(handle);  // nothing was written through it
  } else {
    ok = false;
  }
  if (!ok) {
    (void)file_delete(path.c_str());  // the failure is reported; a torn header must not stay
    return db_fail(kDbIo);
  }
  return kDbSuccess;
}

int df_read_header(Database& db) {
  uint8_t head[4];
  if (!read_at(db.data_handle, head, 4, 0)) return db_fail(kDbIo);
  uint32_t block = head[0] | (head[1] << 8);
  int count = get_le16(head + 2);
  if (count <= 0) return db_fail(kDbIo);
  db.name_block.assign(block + 1, '\0');
  if (block > 0 && !read_at(db.data_handle, db.name_block.data(), block, 4)) return db_fail(kDbIo);
  db.field_names.assign(static_cast<size_t>(count) + 1, nullptr);
  uint32_t at = 0;
  for (int i = 0; i < count; ++i) {
    // A damaged header may promise more names than its block holds.
    if (at >= block) return db_fail(kDbIo);
    db.field_names[i] = db.name_block.data() + at;
    while (at < block && db.name_block[at] != '\0') ++at;
    if (at == block) return db_fail(kDbIo);
    ++at;
  }
  db.field_count = count;
  db.first_record = block + 4;
  return kDbSuccess;
}

// ---- Records ------------------------------------------------------------------

int32_t df_record_bytes(const Database& db, const char* const* values) {
  int32_t total = 0;
  bool ended = false;
  for (int i = 0; i < db.field_count; ++i) {
    const char* v = ended ? nullptr : values[i];
    if (!v) ended = true;
    total += static_cast<int32_t>(v ? std::strlen(v) : 0) + 1;
    if (total > kMaxRecordBytes) return kDbFailure;
  }
  return total;
}

int df_write_new(Database& db, const char* const* values, uint32_t& offset) {
  int32_t bytes = df_record_bytes(db, values);
  if (bytes < 0) return fail_because(kDbIo, kTooLongCause);
  int size = bytes;
  int32_t end = file_length(db.data_handle);
  if (end < 0) return db_fail(kDbIo);
  if (allocate(db, size, offset) != kDbSuccess) return kDbFailure;
  if (!write_record(db, offset, values, size)) {
    // A short append (a full disk) would leave a block that runs past the
    // end, which every later walk would meet: the file goes back to its length.
    if (offset >= static_cast<uint32_t>(end) && file_set_length(db.data_handle, static_cast<uint32_t>(end)) == 0 &&
        db.known_length > static_cast<uint32_t>(end))
      db.known_length = static_cast<uint32_t>(end);
    return db_fail(kDbIo);
  }
  return kDbSuccess;
}

int df_rewrite(Database& db, uint32_t offset, int old_length, const char* const* values,
               uint32_t& new_offset) {
  int32_t bytes = df_record_bytes(db, values);
  if (bytes < 0) return fail_because(kDbIo, kTooLongCause);
  int size = bytes;
  if (old_length < size) {
    // Without free-space entries the old copy could not be freed, so leave it.
    if (!db.free_cursor) return db_fail(kDbTree);
    if (df_write_new(db, values, new_offset) != kDbSuccess) return kDbFailure;
    return df_free(db, offset, old_length);
  }
  new_offset = offset;
  if (size + 2 >= old_length) {
    if (!write_record(db, offset, values, old_length)) return db_fail(kDbIo);
    return kDbSuccess;
  }
  if (!db.free_cursor) return db_fail(kDbTree);
  int tail = old_length - size - 2;
  if (!write_record(db, offset, values, size, tail)) return db_fail(kDbIo);
  return df_free(db, offset + static_cast<uint32_t>(size) + 2, tail);
}

int df_free(Database& db, uint32_t offset, int size) {
  bt_cursor* fc = db.free_cursor;
  if (!fc) return db_fail(kDbTree);
  db.no_free_blocks = false;
  AddressKey key(offset);
  int32_t data = 0;
  int r = bt_search(fc, key.bytes, 5, &data);
  if (r == kBtFailed) return db_fail(kDbTree);
  FreeBlock next, prev;
  if (r == kBtFoundEqual) return db_fail(kDbTree);  // already free: the entries are not to be trusted
  if (r == kBtFoundGreater) next = address_entry_here(fc, data);
  int p = bt_prev(fc, &data);
  if (p == kBtFailed) return db_fail(kDbTree);
  if (p == kBtOnEntry) prev = address_entry_here(fc, data);

  bool after_prev = prev.found && prev.offset + static_cast<uint32_t>(prev.size) + 2 == offset;
  bool before_next = next.found && offset + static_cast<uint32_t>(size) + 2 == next.offset;
  // A joined block must still fit its 16-bit length word.
  int32_t all = int32_t{prev.size} + size + next.size + 4;
  int32_t with_prev = int32_t{prev.size} + size + 2;
  int32_t with_next = int32_t{size} + next.size + 2;
  if (after_prev && before_next && all <= kMaxRecordBytes) {
    if (!write_length_word(db, prev.offset, -all)) return db_fail(kDbIo);
    if (!replace_entries(fc, prev.offset, prev.size, prev.offset, all) ||
        !delete_entries(fc, next.offset, next.size))
      return db_fail(kDbTree);
  } else if (after_prev && with_prev <= kMaxRecordBytes) {
    if (!write_length_word(db, prev.offset, -with_prev)) return db_fail(kDbIo);
    if (!replace_entries(fc, prev.offset, prev.size, prev.offset, with_prev)) return db_fail(kDbTree);
  } else if (before_next && with_next <= kMaxRecordBytes) {
    if (!write_length_word(db, offset, -with_next)) return db_fail(kDbIo);
    if (!replace_entries(fc, next.offset, next.size, offset, with_next)) return db_fail(kDbTree);
  } else {
    if (!write_length_word(db, offset, -size)) return db_fail(kDbIo);
    if (!insert_entries(fc, offset, size)) return db_fail(kDbTree);
  }
  return kDbSuccess;
}

// ---- Reading ------------------------------------------------------------------

int df_read_length(const Database& db, uint32_t offset, int& length) {
  uint8_t word[2];
  if (!read_at(db.data_handle, word, 2, offset)) return db_fail(kDbIo);
  length = get_le16(word);
  return kDbSuccess;
}

int df_read_live_length(const Database& db, uint32_t offset, int& length) {
  if (offset < db.first_record) return db_fail(kDbIo);
  if (df_read_length(db, offset, length) != kDbSuccess) return kDbFailure;
  if (length <= 0) return db_fail(kDbIo);
  return kDbSuccess;
}

namespace {

// Most records are short: one read takes the length word and the record.
constexpr uint32_t kReadAhead = 510;

// Reads the live record at offset into out (its L bytes, then a NUL) with
// one call when it is short; gives L, or -1.
int read_live(const Database& db, uint32_t offset, std::vector<char>& out) {
  if (offset < db.first_record) return db_fail(kDbIo);
  out.resize(kReadAhead + 2);
  int32_t got = file_read_at(db.data_handle, out.data(), kReadAhead + 2, offset);
  if (got < 2) return db_fail(kDbIo);
  int length = get_le16(reinterpret_cast<const uint8_t*>(out.data()));
  if (length <= 0) return db_fail(kDbIo);
  uint32_t have = static_cast<uint32_t>(got) - 2;
  std::memmove(out.data(), out.data() + 2, have);
  out.resize(static_cast<size_t>(length) + 1);
  uint32_t want = static_cast<uint32_t>(length);
  if (have < want && !read_at(db.data_handle, out.data() + have, want - have, offset + 2 + have))
    return db_fail(kDbIo);
  out[static_cast<size_t>(length)] = '\0';
  return length;
}

}  // namespace

int df_read_record(const Database& db, uint32_t offset, char* buffer, int buffer_size,
                   char** field_ptrs) {
  if (buffer_size < 1) return db_fail(kDbIo);
  std::vector<char>& bytes = engine().read_buffer;
  int length = read_live(db, offset, bytes);
  if (length < 0) return kDbFailure;
  int count = length < buffer_size - 1 ? length : buffer_size - 1;
  std::memcpy(buffer, bytes.data(), static_cast<size_t>(count));
  buffer[count] = '\0';
  df_split_fields(buffer, count, field_ptrs, db.field_count);
  return kDbSuccess;
}

int df_read_image(const Database& db, uint32_t offset, RecordImage& image) {
  int length = read_live(db, offset, image.bytes);
  if (length < 0) return kDbFailure;
  image.length = length;
  image.fields.assign(static_cast<size_t>(db.field_count) + 1, nullptr);
  df_split_fields(image.bytes.data(), length, image.fields.data(), db.field_count);
  return kDbSuccess;
}

// ---- Sequential scan ---------------------------------------------------------------

std::string torn_block_warning(const Database& db, uint32_t offset) {
  return db.data_file_name + ": the last block, at " + std::to_string(offset) +
         ", runs past the end of the file; the records before it are used";
}

DataScanner::DataScanner(const Database& db) : db_(db), next_(db.first_record) {}

bool DataScanner::fill(uint32_t offset, uint32_t need) {
  if (offset >= chunk_start_ && offset + need <= chunk_start_ + chunk_.size()) return true;
  chunk_.resize(kChunk);
  int32_t got = file_read_at(db_.data_handle, chunk_.data(), kChunk, offset);
  if (got < 0) {
    chunk_.clear();
    read_failed_ = true;
    return false;
  }
  chunk_.resize(static_cast<size_t>(got));
  chunk_start_ = offset;
  return chunk_.size() >= need;
}

int DataScanner::next(RecordImage& image) {
  for (;;) {
    uint32_t at = next_;
    if (!fill(at, 2)) {
      // A failing read is no end of the data: the records behind it would be lost.
      if (!read_failed_) return end();
      set_error(kDbIo);
      return kDbFailure;
    }
    const uint8_t* word = chunk_.data() + (at - chunk_start_);
    int length = get_le16(word);
    if (length == 0) return end();
    uint32_t size = static_cast<uint32_t>(length < 0 ? -length : length);
    next_ = at + size + 2;
    if (length < 0) continue;
    offset_ = at;
    if (!fill(at, size + 2)) {
      if (read_failed_) {
        set_error(kDbIo);
        return kDbFailure;
      }
      // Only the last block can run past the end (an append cut short):
      // what lies before it is whole and is given.
      add_warning(torn_block_warning(db_, at));
      return end();
    }
    const char* bytes = reinterpret_cast<const char*>(chunk_.data() + (at - chunk_start_) + 2);
    image.bytes.assign(bytes, bytes + size);
    image.bytes.push_back('\0');
    image.length = length;
    image.fields.assign(static_cast<size_t>(db_.field_count) + 1, nullptr);
    df_split_fields(image.bytes.data(), length, image.fields.data(), db_.field_count);
    return kDbSuccess;
  }
}

int DataScanner::end() {
  set_error(kDbIo);
  return kDbAfterLast;
}

// ---- Physical walk --------------------------------------------------------------

namespace {

// From a block start, skips free blocks to the next live record. A length
// word of 0 can only be damage (or zeros after a crash): the data ends there.
int settle_on_live(const Database& db, Index& ix, uint32_t at) {
  for (;;) {
    int length = 0;
    if (df_read_length(db, at, length) != kDbSuccess || length == 0) {
      set_error(kDbIo);
      ix.state = kDbAfterLast;
      ix.position = 0;
      return kDbAfterLast;
    }
    if (length > 0) {
      uint64_t block_end = uint64_t{at} + 2 + static_cast<uint64_t>(length);
      int32_t end = -1;
      if (block_end > db.known_length && (end = file_length(db.data_handle)) >= 0)
        db.known_length = static_cast<uint32_t>(end);
      if (end >= 0 && block_end > static_cast<uint64_t>(end)) {
        add_warning(torn_block_warning(db, at));
        set_error(kDbIo);
        ix.state = kDbAfterLast;
        ix.position = 0;
        return kDbAfterLast;
      }
      ix.state = kDbOnRecord;
      ix.position = at;
      return kDbSuccess;
    }
    at += static_cast<uint32_t>(-length) + 2;
  }
}

}  // namespace

int df_first_live(const Database& db, Index& ix) { return settle_on_live(db, ix, db.first_record); }

int df_next_live(const Database& db, Index& ix) {
  if (ix.state == kDbBeforeFirst) return df_first_live(db, ix);
  if (ix.state == kDbAfterLast) return kDbAfterLast;
  int length = 0;
  if (ix.position < db.first_record) return db_fail(kDbNoCurrent);
  if (df_read_length(db, ix.position, length) != kDbSuccess) return kDbFailure;
  int32_t step = length < 0 ? -int32_t{length} : length;
  return settle_on_live(db, ix, ix.position + static_cast<uint32_t>(step) + 2);
}

}  // namespace kiv
