// The open catalogue's index handles and its one current record in the field
// buffers.
#pragma once

#include "catalog/schema.h"
#include "engine/engine.h"

namespace kiv {

// Longest record the loader takes; every record the program writes is shorter.
constexpr int kMaxRecordSize = 376;

// Fetches the eleven index handles the commands use into session.ix (Idex9
// stays with the cataloguing). 0, or -1 at the first index that is missing.
[[nodiscard]] int open_catalog_indexes(db_handle db);
// A record read at an index's position. rc is 1 with the record; -3 past the
// last record; -1 after the engine error window, or for a record too large
// for the buffers or of another catalogue (refused); other results of db_read
// as they come. The record is empty unless rc is 1.
struct LoadedRecord {
  int rc = kDbFailure;
  bool refused = false;
  CatalogFields record{};

  bool ok() const { return rc == kDbSuccess; }
};
enum class EngineErrors { kShow, kQuiet };
[[nodiscard]] LoadedRecord read_current_record(db_handle db, index_handle ix,
                                               EngineErrors errors = EngineErrors::kShow);
// The same record into the form's field buffers, which keep what they held
// when nothing was read and are emptied for a refused record; its rc.
[[nodiscard]] int load_current_record(db_handle db, index_handle ix);
// Empties all 27 field buffers.
void clear_field_buffers();

}  // namespace kiv
