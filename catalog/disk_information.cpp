// The two fillings of the Disk Information window: a diskette's values, and
// the blank form the record viewer starts from.
#include <cstdio>
#include <cstring>
#include <string>

#include "catalog/diskette.h"
#include "catalog/schema.h"
#include "catalog/session.h"
#include "platform/dos.h"
#include "screen/screen.h"

namespace kiv {

namespace {

constexpr int kClearLines = 10;
constexpr int kDescriptionDots = 55;

Window* info_window() { return session.windows.disk_info.win; }

void clear(Window* w) { win_scroll(w, kClearLines, clr_black, clr_white); }

void put(Window* w, int col, int row, const char* text) {
  win_puts(w, col, row, clr_black, clr_white, text);
}

// Asks DOS for the date only while session.today is empty and keeps the text there, so later calls
// return the same date even past midnight unless the buffer is emptied.
const char* today() {
  if (!session.today[0])
    std::snprintf(session.today, sizeof session.today, "%s", dos_date_text().c_str());
  return session.today;
}

}  // namespace

// Prints whatever the field buffers hold, so read_diskette runs read_disk_statistics first. It
// only draws; the caller raises the window with win_show if it is hidden.
void show_disk_information() {
  Window* w = info_window();
  CatalogFields& r = catalog_fields();
  clear(w);
  const int ink = clr_black, paper = clr_white;
  win_printf(w, 2, 1, ink, paper, "Disk# %3s", r.diskno);
  // Centres the title on column 32: 10 characters start at column 27, 30 characters at 17.
  put(w, 32 - static_cast<int>(std::strlen(r.disktitle)) / 2, 1, r.disktitle);
  win_printf(w, 54, 1, ink, paper, "Tray# %3s", r.disktray);
  // Without a volume label the date parts are empty, and %2s still prints two blanks for each, so
  // the slashes keep their columns.
  win_printf(w, 2, 2, ink, paper, "Volume Label:%-13s     Created on %2s/%2s/%2s", r.volumeid,
             r.datemo, r.dateda, r.dateyr);
  win_printf(w, 4, 3, ink, paper, "Bytes used: %8s", r.used);
  win_printf(w, 29, 3, ink, paper, "Free: %8s", r.avail);
  std::snprintf(r.labeldate, sizeof r.labeldate, "%s", today());
  win_printf(w, 49, 3, ink, paper, "Date: %s", r.labeldate);
  win_printf(w, 9, 4, ink, paper, "Files: %s", r.no_files);
  win_printf(w, 38, 4, ink, paper, "Sub-directories: %s", r.no_dir);
  win_printf(w, 6, 5, ink, paper, "Category: %-15s", r.disk_cat);
  win_printf(w, 39, 5, ink, paper, "Subject: %-15s", r.disk_sub);
  put(w, -1, 6, r.comment1);
}

// The reset comes first and discards the whole record, so a caller must copy out any value it
// wants to keep. The dots are fixed text, not read from the fields.
void show_empty_disk_information() {
  catalog_fields().reset();
  Window* w = info_window();
  clear(w);
  struct Text {
    int col, row;
    const char* text;
  };
  static const Text kBlank[] = {
      {.col = 2, .row = 1, .text = "#..."},
      {.col = 54, .row = 1, .text = "Tray:..."},
      {.col = 2, .row = 2, .text = "Volume Label:............"},
      {.col = 34, .row = 2, .text = "Created on../../.."},
      {.col = 4, .row = 3, .text = "Bytes used:........"},
      {.col = 29, .row = 3, .text = "Free:........"},
      {.col = 49, .row = 3, .text = "Date:........"},
      {.col = 9, .row = 4, .text = "Files:......"},
      {.col = 38, .row = 4, .text = "Sub-directories:......"},
      {.col = 6, .row = 5, .text = "Category:..............."},
      {.col = 39, .row = 5, .text = "Subject:..............."},
  };
  for (const Text& t : kBlank) put(w, t.col, t.row, t.text);
  // The temporary string lives until the end of this statement, so its pointer stays valid during
  // the call.
  put(w, -1, 6, std::string(kDescriptionDots, '.').c_str());
}

}  // namespace kiv
