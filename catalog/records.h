// The open catalogue's index handles and its one current record in the field
// buffers.
#pragma once

#include "engine/engine.h"

namespace kiv {

// Longest record the loader takes; every record the program writes is shorter.
constexpr int kMaxRecordSize = 376;

// Fetches the eleven index handles the commands use into session.ix (Idex9
// stays with the cataloguing). 0, or -1 at the first index that is missing.
[[nodiscard]] int open_catalog_indexes(db_handle db);
// Reads the record at the index's position into the field buffers. 1; -3 past
// the last record; -1 after the engine error window (or, for a record too
// large for the buffers, with them left empty); other results of db_read as
// they come.
[[nodiscard]] int load_current_record(db_handle db, index_handle ix);
// Empties all 27 field buffers.
void clear_field_buffers();

}  // namespace kiv
