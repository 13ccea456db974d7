#include "catalog/records.h"

#include <array>
#include <cstring>

#include "catalog/errors.h"
#include "catalog/indexes.h"
#include "catalog/schema.h"
#include "catalog/session.h"

namespace kiv {

namespace {

// One byte more than the loader takes: a record that reaches it is refused.
constexpr int kReadBufferSize = kMaxRecordSize + 1;

}  // namespace

int open_catalog_indexes(db_handle db) {
  using I = CatalogIndexes;
  // The order decides which missing index the error names.
  constexpr index_handle I::*kOpenOrder[] = {
      &I::by_label_date, &I::by_title,    &I::by_tray,         &I::headers,
      &I::entries_by_subject, &I::by_subject, &I::entries_by_category, &I::by_category,
      &I::entries_by_disk, &I::by_disk,   &I::by_filename,
  };
  for (index_handle I::*member : kOpenOrder) {
    index_handle& handle = session.ix.*member;
    handle = db_get_index(db, catalog_index_name(member));
    if (!handle) return -1;
  }
  return 0;
}

void clear_field_buffers() {
  char* const* buffers = field_buffers();
  for (int i = 0; i < kFieldCount; ++i) buffers[i][0] = '\0';
}

LoadedRecord read_current_record(db_handle db, index_handle ix, EngineErrors errors) {
  LoadedRecord out;
  const int fields = db_field_count(db);
  if (fields < 0 || fields > kFieldCount) {
    out.refused = true;
    return out;
  }
  // One read per record, which reports walk for every line they print: the
  // reader ends what it copies with a NUL in the last byte only when the
  // record is at least that long.
  std::array<char, kReadBufferSize> buffer;
  buffer[kMaxRecordSize] = 1;
  std::array<char*, kFieldCount + 1> ptrs{};
  out.rc = db_read(db, ix, ptrs.data(), buffer.data(), kReadBufferSize);
  if (out.rc == kDbFailure) {
    if (errors == EngineErrors::kShow) engine_error_window();
    return out;
  }
  if (out.rc != kDbSuccess) return out;
  // A record the buffers cannot hold never comes from this program; it is
  // refused rather than shown half-read.
  if (buffer[kMaxRecordSize] == '\0') {
    out.rc = kDbFailure;
    out.refused = true;
    return out;
  }
  const std::array<char*, kFieldCount + 1> into = record_buffers(out.record);
  for (int i = 0; i < fields; ++i) {
    const char* value = ptrs[static_cast<std::size_t>(i)];
    if (!value) continue;
    const std::size_t cap = field_capacity(i);
    const void* end = std::memchr(value, '\0', cap - 1);
    const std::size_t n = end ? static_cast<std::size_t>(static_cast<const char*>(end) - value) : cap - 1;
    std::memcpy(into[static_cast<std::size_t>(i)], value, n);
    into[static_cast<std::size_t>(i)][n] = '\0';
  }
  return out;
}

int load_current_record(db_handle db, index_handle ix) {
  const LoadedRecord loaded = read_current_record(db, ix);
  if (loaded.ok() || loaded.refused) catalog_fields() = loaded.record;
  return loaded.rc;
}

}  // namespace kiv
