/*
 * Lets the user search the catalogue by diskette and tray, category, subject or filename and look
 * through the matches. thumb_thru opens the catalogue, counts its records, runs one of two search
 * loops and closes it again. Each loop prompts for criteria, sets the record kind in the field
 * buffers and calls view, which passes the indexes and key lists of the mode's kModes row to
 * thumb_view. A loop goes round again only while the viewer answers kNewCriteria. The open
 * database, the index handles, the record count and the windows are shared through session.
 */
#include <cstring>
#include <string>

#include "browse/browse.h"
#include "catalog/catalog_db.h"
#include "catalog/diskette.h"
#include "catalog/form_fields.h"
#include "catalog/mode_line.h"
#include "catalog/records.h"
#include "catalog/session.h"
#include "print/print.h"
#include "screen/screen.h"

namespace kiv {

BrowseState browse_state;

void browse_reset() { browse_state.reset(); }

namespace {

// Criteria fields of the search form.
enum SearchField : int {
  kFieldDiskno = 0,
  kFieldDisktray = 1,
  kFieldCategory = 2,
  kFieldSubject = 3,
  kFieldFilename = 4,
};

constexpr int kDiskInfoRow = 4, kFileHeadingRow = 8, kCommentsRow = 16;
// The record line of the heading is 67 wide; the rule covers all of it.
constexpr int kHeadingRuleWidth = 67;

// What one search mode hands to thumb_view. The index members are pointers to members, so the
// handles are read from session.ix at the time of the call, when the catalogue is open.
struct ModeRow {
  index_handle CatalogIndexes::*ix;
  ValueList (*keys)();
  index_handle CatalogIndexes::*ix2;
  ValueList (*keys2)();
  // The letter that the key component at position must begin with: "H" for the header searches,
  // "R" for the filename search.
  const char* marker;
  int position;
};

const ModeRow kModes[] = {
    {.ix = &CatalogIndexes::by_disk, .keys = form_keys_by_disk, .ix2 = &CatalogIndexes::entries_by_disk,
     .keys2 = form_keys_entries_by_disk, .marker = "H", .position = 2},
    {.ix = &CatalogIndexes::by_category, .keys = form_keys_by_category, .ix2 = &CatalogIndexes::entries_by_disk,
     .keys2 = form_keys_entries_by_disk, .marker = "H", .position = 1},
    {.ix = &CatalogIndexes::by_subject, .keys = form_keys_by_subject, .ix2 = &CatalogIndexes::entries_by_disk,
     .keys2 = form_keys_entries_by_disk, .marker = "H", .position = 1},
    {.ix = &CatalogIndexes::by_filename, .keys = form_keys_by_filename, .ix2 = &CatalogIndexes::by_filename,
     .keys2 = form_keys_by_filename, .marker = "R", .position = 1},
};

ViewerStep view(int mode) {
  // Modes count from 1 and rows from 0, so mode 4 reads kModes[3], the filename row. The rows must
  // stay in the order of the mode numbers.
  const ModeRow& m = kModes[mode - 1];
  return thumb_view(session.catalog_db, session.ix.*m.ix, m.keys(), session.ix.*m.ix2, m.keys2(),
                    m.marker, m.position);
}

// Edits one criteria field until it is left forwards; false on Esc.
bool ask_forwards(int field, const char* message) {
  // Any answer but Esc or a move to the very next field asks the same field again. For the
  // category (2) only a move to 3 is accepted.
  for (;;) {
    msg_line(message);
    const FieldAnswer answer = prompt_search_field(field);
    if (answer.command == FieldCommand::kEsc) return false;
    // Ctrl-D's move to the fifth field leaves the subject field forwards.
    if (answer.moved() && answer.next == field + 1) return true;
  }
}

// Diskette number, then tray; Up in the tray field goes back to the number.
bool ask_disk_and_tray() {
  // Only Esc matters in the number field; every other way out leads on to the tray. A move from
  // the tray to either of the two fields starts again at the number.
  for (;;) {
    msg_line("Enter 'DISK NUMBER'...  <ESC> cancel");
    if (prompt_search_field(kFieldDiskno).command == FieldCommand::kEsc) return false;
    msg_line("Enter 'TRAY NUMBER' ... <ESC> cancel ");
    const FieldAnswer answer = prompt_search_field(kFieldDisktray);
    if (answer.command == FieldCommand::kEsc) return false;
    // Every other command, like a move on, takes the two numbers.
    if (!answer.moved() || (answer.next != kFieldDiskno && answer.next != kFieldDisktray)) return true;
  }
}

bool ask_criteria(int mode) {
  switch (mode) {
    case kThumbDiskTray: return ask_disk_and_tray();
    case kThumbCategory: return ask_forwards(kFieldCategory, "Enter 'CATEGORY'...  <ESC> to cancel");
    // Only the subject search gets here, since thumb_thru sends the filename mode to browse_files.
    default: return ask_forwards(kFieldSubject, "Enter 'SUBJECT'...     <ESC> to cancel");
  }
}

void show_empty_form() {
  clear_field_buffers();
  show_empty_disk_information();
  show_mode_line(session.record_count, "THUMB");
}

bool catalogue_empty() {
  if (session.record_count > 0) return false;
  error_beep();
  notice_until_esc("Database is EMPTY ... Cannot perform this service. <ESC> to continue", AfterNotice::kKeep);
  return true;
}

void browse_headers(int mode) {
  for (;;) {
    show_empty_form();
    if (catalogue_empty()) return;
    if (!ask_criteria(mode)) return;
    // Set after the prompts because show_empty_form clears the field buffers at the start of each
    // round, and the search needs the marker in its key.
    std::strcpy(catalog_fields().header, "H");
    if (view(mode) != ViewerStep::kNewCriteria) return;
  }
}

void redraw_file_headings(Window* heading) {
  win_puts(heading, 2, 1, clr_blue, clr_white,
           "   Filename      Size       Date       Time     RDO    HID    SYS    ARC ");
  win_puts(heading, 2, 2, clr_blue, clr_white,
           " ────────────  ─────────  ────────  ──────────  ───    ───    ───    ───");
  // The entry line may still hold the last entry the cataloguing read; only
  // the inside is blanked, the shadow and border stay.
  const int first = static_cast<int>((heading->client - heading->cells) % heading->width);
  // The offset of the first inside cell, modulo the row width, is its column: with a width of 80
  // and an offset of 82, blanking starts at column 2.
  win_puts(heading, first, 3, clr_blue, clr_white,
           std::string(static_cast<size_t>(heading->client_width), ' ').c_str());
}

void draw_heading_rule(Window* heading) {
  std::string rule;
  // The rule character takes several bytes in UTF-8, so it is appended as a string 67 times; a
  // fill by single char could not hold it.
  for (int i = 0; i < kHeadingRuleWidth; ++i) rule += "═";
  win_puts(heading, 5, 0, clr_blue, clr_white, rule.c_str());
}

void browse_files() {
  SharedWindows& w = session.windows;
  show_empty_form();
  if (catalogue_empty()) return;
  // The cataloguing leaves its progress in the heading's top line.
  draw_heading_rule(w.file_heading.win);
  win_show(w.file_heading.win, -1, kFileHeadingRow, 1);
  win_puts(w.comments.win, 1, 1, clr_black, clr_white,
           std::string(static_cast<size_t>(w.comments.win->width - 2), ' ').c_str());
  win_show(w.comments.win, -1, kCommentsRow, 1);
  // Stays 1 while the filename search runs. From here on the loop is left by break, so that the
  // windows are hidden and the flag is cleared below.
  browse_state.file_mode = 1;
  for (;;) {
    // Only the filename is emptied between rounds; the whole form was cleared once, before the
    // loop.
    catalog_fields().filename[0] = '\0';
    redraw_file_headings(w.file_heading.win);
    if (!ask_forwards(kFieldFilename, "Enter 'FILENAME'...     <ESC> cancel")) break;
    std::strcpy(catalog_fields().rec_type, "R");
    const ViewerStep r = view(kThumbFilename);
    draw_heading_rule(w.file_heading.win);
    if (r != ViewerStep::kNewCriteria) break;
  }
  win_hide(w.file_heading.win);
  win_hide(w.comments.win);
  browse_state.file_mode = 0;
}

}  // namespace

// Returns 0 after a normal run and also for a mode out of range, or -1 when the catalogue cannot
// be checked or opened.
int thumb_thru(int mode) {
  if (mode < kThumbDiskTray || mode > kThumbFilename) return 0;
  browse_state.file_mode = 0;
  if (catalog_check() != 0) {
    error_beep();
    return -1;
  }
  if (catalog_open() != 0) return -1;

  // Once the catalogue is open there is no early return: every path runs down to catalog_close and
  // the restoring of the message window.
  SharedWindows& w = session.windows;
  form_windows().search_first = w.disk_info.win;
  form_windows().search_second = w.file_heading.win;
  if (mode != kThumbFilename) win_show(w.disk_info.win, -1, kDiskInfoRow, 1);
  win_hide(w.msgline.win);
  msg_line("Checking Database ... Please wait ...");
  session.record_count = count_records_until_esc();

  if (session.record_count < 0)
    session.record_count = 0;
  else if (mode == kThumbFilename)
    browse_files();
  else
    browse_headers(mode);

  if (mode != kThumbFilename) win_hide(w.disk_info.win);
  show_printer_status();
  win_show(w.msgline.win, 0, kMsgLineTop, 1);
  catalog_close();
  return 0;
}

}  // namespace kiv
