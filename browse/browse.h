// Thumb thru: finding diskettes by number and tray, category or subject and
// files by name, exactly or by the closest match, and the viewer that steps
// through the neighbours, edits, deletes and prints them.
#pragma once

#include "catalog/schema.h"
#include "engine/engine.h"

namespace kiv {

// Items of the Item Selection Criteria menu, as thumb_thru's modes.
enum ThumbMode : int {
  kThumbDiskTray = 1,
  kThumbCategory = 2,
  kThumbSubject = 3,
  kThumbFilename = 4,
};

// Where the viewer goes after its opening search or one of its actions.
enum class [[nodiscard]] ViewerStep {
  kNewCriteria,  // back to the criteria
  kEnd,          // the Thumb thru command ends
  kStay,         // on with the viewer's key loop
};

struct BrowseState {
  // 1 while file names are browsed: entry records are shown and edited.
  int file_mode = 0;
  // A record is on display; the field buffers and the index's position hold
  // that same record. Edit, Delete and Print need one.
  bool shown = false;
  // The record on display has been marked in its index.
  bool marked = false;

  void reset() { *this = BrowseState{}; }
};

extern BrowseState browse_state;

void browse_reset();

// The Thumb thru command for one of the four modes; -1 when the catalogue
// could not be opened, else 0.
[[nodiscard]] int thumb_thru(int mode);

// The viewer over ix, searching with the criteria in keys' buffers. ix2 and
// keys2 find a detail diskette's entries when it is deleted. marker ("H" or
// "R") is the kind of record shown; position is the component of keys that
// holds the marker field. kNewCriteria or kEnd.
ViewerStep thumb_view(db_handle db, index_handle ix, ValueList keys, index_handle ix2,
                             ValueList keys2, const char* marker, int position);

// The opening search with the exact-or-closest-match question: kStay when
// the key loop follows, else how the viewer ends here.
ViewerStep search_start(db_handle db, index_handle ix, ValueList keys, const char* marker,
                               int position);

// Writes the field buffers into the Disk Information window, or into the
// file heading and comments windows while browsing file names.
void show_record();

// The print key's menu: "Entire Record", "Cancel", a label printed or
// printing declined, or no menu for want of memory.
enum class [[nodiscard]] PrintChoice { kEntireRecord, kCancel, kLabelOrDeclined, kNoMenu };
PrintChoice print_menu(db_handle db, index_handle ix, ValueList keys);

}  // namespace kiv
