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

enum class [[nodiscard]] DeleteAnswer {
  kDone,       // marked to be replaced
  kRefused,    // "N", or the header could not be had
  kCancelled,  // Esc at "This entry IS currently on file!"
};
// Asks whether the diskette in diskno/disktray is to be catalogued anew and,
// when so, marks it to be replaced: its records go when the new reading is
// stored (remove_replaced_diskette, inside that diskette's unit).
DeleteAnswer delete_diskette_catalog();
// Whether the form names the diskette marked to be replaced.
bool replacing_this_diskette();
// Deletes the marked diskette's header and entry records, when the form
// still names it; the field buffers stay. False with the engine's error.
[[nodiscard]] bool remove_replaced_diskette();

// One diskette's records as one unit of the catalogue: begun before the
// first is stored, committed before COMPLETE shows, so that a failure, an
// Esc or a kill leaves the diskette whole or not at all. False (the error
// shown) when the unit cannot begin or its commit failed and undid it all.
[[nodiscard]] bool diskette_unit_begin();
[[nodiscard]] bool diskette_unit_commit();
// A failure inside the unit: the unit is undone at its end.
void diskette_unit_failed();
// Commits a unit still open, or undoes a failed one.
void diskette_unit_end();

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
