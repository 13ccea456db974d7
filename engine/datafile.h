// The data file: a header with the field names, then blocks, each a signed
// 16-bit length word followed by a live record (L > 0) or free space (L < 0).
// Free blocks are remembered in the index file under two keys, by size (0xFF)
// and by address (0xFE), through the database's free cursor.
#pragma once

#include "engine/database.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

inline constexpr int kMaxRecordBytes = 32767;
inline constexpr uint8_t kFreeBySize = 0xFF;
inline constexpr uint8_t kFreeByAddress = 0xFE;

// A record read whole: its bytes and the field strings inside them.
struct RecordImage {
  std::vector<char> bytes;              // L bytes, and one NUL beyond
  int length = 0;                       // L
  std::vector<const char*> fields;      // field_count + 1, unfound fields null
};

// Creates the data file and writes its header; on failure nothing is left.
[[nodiscard]] int df_write_header(const std::string& path, const char* const* field_names);
[[nodiscard]] int df_read_header(Database& db);

// Bytes a record of these values takes without slack; -1 when too long.
[[nodiscard]] int32_t df_record_bytes(const Database& db, const char* const* values);
[[nodiscard]] int df_write_new(Database& db, const char* const* values, uint32_t& offset);
[[nodiscard]] int df_rewrite(Database& db, uint32_t offset, int old_length, const char* const* values,
               uint32_t& new_offset);
[[nodiscard]] int df_free(Database& db, uint32_t offset, int size);

[[nodiscard]] int df_read_length(const Database& db, uint32_t offset, int& length);
// The live record's length; a free or empty block is an I/O error here.
[[nodiscard]] int df_read_live_length(const Database& db, uint32_t offset, int& length);
[[nodiscard]] int df_read_record(const Database& db, uint32_t offset, char* buffer, int buffer_size,
                   char** field_ptrs);
[[nodiscard]] int df_read_image(const Database& db, uint32_t offset, RecordImage& image);

// Reads the data file front to back in large chunks: the live records in
// physical order, as the physical walk gives them. next() gives kDbSuccess
// with the record in image, kDbAfterLast at the end, kDbFailure when a record
// is cut off or a read fails.
class DataScanner {
 public:
  explicit DataScanner(const Database& db);
  int next(RecordImage& image);
  uint32_t offset() const { return offset_; }

 private:
  static constexpr uint32_t kChunk = 65536;
  bool fill(uint32_t offset, uint32_t need);
  int end();
  const Database& db_;
  std::vector<uint8_t> chunk_;
  uint32_t chunk_start_ = 0;
  uint32_t next_;
  uint32_t offset_ = 0;
  bool read_failed_ = false;
};

// The warning given where a walk or a scan stops at a cut-off last block.
std::string torn_block_warning(const Database& db, uint32_t offset);

// Physical walk over the live records; results as db_first / db_next.
[[nodiscard]] int df_first_live(const Database& db, Index& ix);
[[nodiscard]] int df_next_live(const Database& db, Index& ix);

// Splits NUL-terminated strings from bytes[0, size) into ptrs[0, count); the
// entries after the last string found, up to ptrs[count], become null.
template <typename Ptr>
void df_split_fields(char* bytes, int size, Ptr* ptrs, int count) {
  int i = 0;
  int at = 0;
  while (i < count && at < size) {
    ptrs[i++] = bytes + at;
    while (at < size && bytes[at] != '\0') ++at;
    ++at;
  }
  while (i <= count) ptrs[i++] = nullptr;
}

}  // namespace kiv
