// The cataloguing command and its detail step: one diskette after another
// from the form to the stored header and entry records.
#pragma once

#include <cstdint>

#include "catalog/diskette.h"

namespace kiv {

// "Catalog a Diskette": -1 when the catalogue cannot be opened, otherwise 0
// once the user leaves with Esc.
int catalog_command();
// Asks for a tray and puts its first free diskette number into diskno:
// 1, or -1 when no tray was typed or its index cannot be had.
[[nodiscard]] int first_free_diskno();

// Results of delete_diskette_catalog.
enum : int { kDeleteDone = 0, kDeleteRefused = -1, kDeleteCancelled = 27 };
// Deletes the diskette in diskno/disktray: its header and, for a detail
// catalogue, its entry records. Asks first.
[[nodiscard]] int delete_diskette_catalog();

// The detail step: one entry record per entry the filter matches; answers
// the record count reached.
int32_t catalog_entries(int32_t count);
enum class Stored { kStored, kFailed };
// Adds or, when updating, rewrites the entry record in the field buffers. A
// failed rewrite has been shown and the run goes on; a failed add ends it.
[[nodiscard]] Stored store_entry();
// Deletes this diskette's entry records whose entries are gone (update).
void verify_entries();

}  // namespace kiv
