// The catalogue as a whole: proving it exists, creating it with its indexes,
// opening it for a command.
#pragma once

#include "engine/engine.h"

namespace kiv {

// Opens and closes the catalogue. When it cannot be opened: the engine error
// window, then the offer to create it. 0, or -1 when it was not created.
[[nodiscard]] int catalog_check();
// "<name>.db does not exist." / "Do you wish to create? <Y/N>". 0 created (or
// no window could be made), -1 declined or failed.
[[nodiscard]] int catalog_create_dialog();
// Makes the data directory and a new empty catalogue with its 27 fields and
// 12 indexes, then closes it. 0 or -1 (after the engine error window).
[[nodiscard]] int catalog_create();
// Opens the catalogue into session.catalog_db with its index handles. 0 with
// it open, or -1 after the engine error window.
[[nodiscard]] int catalog_open();
// The same for a command that only reads (reports, labels): it works on a
// read-only catalogue and beside another program that reads it.
[[nodiscard]] int catalog_open_read_only();
// Closes the open catalogue, if any, and forgets its handles.
void catalog_close();
// Defines and builds the twelve indexes on an open catalogue, showing "Making
// Index n" in the index-building window. 0, or -1 at the first that fails.
[[nodiscard]] int catalog_create_indexes(db_handle db);

}  // namespace kiv
