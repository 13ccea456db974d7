/*
 * Takes a report from question to printout. An item opens the catalogue, clears the field buffers,
 * asks for one or two values through session.input_buf, copies them into the matching catalogue
 * fields and passes those fields to a report run as the search key. Leaving a prompt ends the item
 * before anything is printed, and the catalogue is closed when the item returns.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "catalog/catalog_db.h"
#include "catalog/prompts.h"
#include "catalog/records.h"
#include "catalog/session.h"
#include "reports/reports.h"
#include "screen/screen.h"

namespace kiv {
namespace {

// The catalogue for one report: proved to exist and opened, closed again on
// every way out.
class OpenCatalog {
 public:
  OpenCatalog() {
    // A failed check leaves open_ false, so the caller must test the object before using the
    // catalogue.
    if (catalog_check() < 0) {
      error_beep();
      return;
    }
    open_ = catalog_open_read_only() == 0;
  }
  // Runs after a failed opening too: blinking is set to 0 either way, but only an opened catalogue
  // is closed.
  ~OpenCatalog() {
    if (open_) catalog_close();
    vid_set_blink(0);
  }
  // A copy would close the same catalogue a second time.
  OpenCatalog(const OpenCatalog&) = delete;
  OpenCatalog& operator=(const OpenCatalog&) = delete;
  explicit operator bool() const { return open_; }

 private:
  bool open_ = false;
};

// N counts the terminator, so a 13-byte field takes 12 characters. Call it before the next prompt,
// which reuses session.input_buf.
template <size_t N>
void take_input(char (&field)[N]) {
  // The prompts fill no more than the field takes; the cut only guards.
  const size_t n = std::min(std::strlen(session.input_buf), N - 1);
  std::memcpy(field, session.input_buf, n);
  field[n] = '\0';
}

void set_title(const char* title) {
  std::snprintf(session.report_title, sizeof session.report_title, "%s", title);
}

void refuse(const char* text) {
  error_beep();
  notice_over(session.windows.msgline.win, text);
}

using Prompt = int (*)(char* buffer);

// Items 2 to 5: one prompt, the value cut to the index's first key field, a
// listing of the records whose value begins with it.
template <size_t N>
void prefix_listing(Prompt prompt, char (&field)[N], const char* title, index_handle CatalogIndexes::*ix,
                    const char* marker, int layout) {
  // Lives until the report has returned. The single member pointer ix picks both the index handle
  // and its key fields, so the two cannot disagree.
  OpenCatalog catalog;
  if (!catalog) return;
  clear_field_buffers();
  // A negative answer leaves without a report; an empty one goes on and lists all records with the
  // marker.
  if (prompt(session.input_buf) < 0) return;
  take_input(field);
  set_title(title);
  (void)report_prefix_key(session.catalog_db, session.ix.*ix, key_fields(ix), field, marker, layout);
}

}  // namespace

void report_menu_diskette_detail() {
  OpenCatalog catalog;
  if (!catalog) return;
  CatalogFields& f = catalog_fields();
  for (;;) {
    // Both refusals come back here, so a missing disk number means asking for the tray again, with
    // the fields cleared.
    clear_field_buffers();
    if (ask_tray(session.input_buf, "Enter tray number ... ") < 0) return;
    if (!session.input_buf[0]) {
      refuse("You must enter a tray number ... Press any key");
      continue;
    }
    take_input(f.disktray);
    if (ask_start_disk(session.input_buf) < 0) return;
    if (!session.input_buf[0]) {
      refuse("You must enter a disk number ... Press any key");
      continue;
    }
    take_input(f.diskno);
    break;
  }
  set_title("Detail Catalog Index Listing");
  const CatalogIndexes& ix = session.ix;
  (void)report_diskette_detail(session.catalog_db, ix.by_disk, ix.entries_by_disk, f.diskno, f.disktray);
}

void report_menu_tray_summary() {
  OpenCatalog catalog;
  if (!catalog) return;
  clear_field_buffers();
  if (ask_tray(session.input_buf, "Enter starting tray number ...") < 0) return;
  CatalogFields& f = catalog_fields();
  // The tray must match as a whole, unlike the prefix listings; left blank, it lists the diskettes
  // of all trays.
  take_input(f.disktray);
  set_title("Tray Index Listing Summary");
  (void)report_equal_key(session.catalog_db, session.ix.by_tray, key_fields(&CatalogIndexes::by_tray), f.disktray,
                         "H", kLayoutDisks);
}

// Marker and layout belong together: "R" goes with a line per file here, "H" with a line per
// diskette in the other listings.
void report_menu_filename() {
  prefix_listing(ask_filename, catalog_fields().filename, "Index Listing by 'FILENAME'",
                 &CatalogIndexes::by_filename, "R", kLayoutFiles);
}

void report_menu_category() {
  prefix_listing(ask_category, catalog_fields().disk_cat, "Index Listing by 'CATEGORY'",
                 &CatalogIndexes::by_category, "H", kLayoutDisks);
}

void report_menu_subject() {
  prefix_listing(ask_subject, catalog_fields().disk_sub, "Index Listing by 'SUBJECT'",
                 &CatalogIndexes::by_subject, "H", kLayoutDisks);
}

void report_menu_title() {
  prefix_listing(ask_title, catalog_fields().disktitle, "Index Listing by 'DISK TITLE'",
                 &CatalogIndexes::by_title, "H", kLayoutDisks);
}

}  // namespace kiv
