// The records of one diskette as the cataloguing stores them, without the
// screen: the interactive command and the command-line cataloguer share them.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace kiv {

// Sets labeldate to today, the day the diskette is catalogued.
void stamp_label_date();
// Marks the field buffers as the diskette's header of a summary ('S') or
// detail ('D') reading.
void mark_diskette_header(char kind);
// Empties the diskette's own fields so that entry records carry only the
// entry's values with diskno and disktray.
void begin_entry_records();
// Adds the entry in the field buffers as an entry record; false when the
// engine refused it.
[[nodiscard]] bool add_entry_record(db_handle db);
// Empties the entry's own fields for the next one.
void end_entry_record();

// The first diskette number of a tray that has no header (0 when all 999
// are taken); leaves diskno, disktray and header set for it.
int first_free_in_tray(db_handle db, index_handle tray_index, const char* tray);

}  // namespace kiv
