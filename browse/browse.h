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

// Results of the viewer and of its opening search.
inline constexpr int kViewerNewCriteria = 0;  // back to the criteria
inline constexpr int kViewerEnd = -1;         // the Thumb thru command ends
inline constexpr int kSearchKeyLoop = 1;      // search_start: the key loop follows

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
// holds the marker field. kViewerNewCriteria or kViewerEnd.
[[nodiscard]] int thumb_view(db_handle db, index_handle ix, ValueList keys, index_handle ix2,
                             ValueList keys2, const char* marker, int position);

// The opening search with the exact-or-closest-match question: kSearchKeyLoop,
// or the viewer's result when it ends here.
[[nodiscard]] int search_start(db_handle db, index_handle ix, ValueList keys, const char* marker,
                               int position);

// Writes the field buffers into the Disk Information window, or into the
// file heading and comments windows while browsing file names.
void show_record();

// The print key's menu: 1 "Entire Record", 2 "Cancel", -1 after a label or
// when printing was declined, -2 when the menu could not be built.
[[nodiscard]] int print_menu(db_handle db, index_handle ix, ValueList keys);

}  // namespace kiv
