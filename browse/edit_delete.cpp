#include <cctype>
#include <cstring>

#include "browse/viewer_internal.h"
#include "catalog/errors.h"
#include "catalog/form_fields.h"
#include "catalog/mode_line.h"
#include "catalog/records.h"
#include "catalog/session.h"
#include "screen/screen.h"

namespace kiv {

namespace {

constexpr int kHeaderFields = 4;  // title, category, subject, description

bool ends_edit(const FieldAnswer& a) {
  return a.command == FieldCommand::kEsc || a.command == FieldCommand::kCtrlP ||
         a.command == FieldCommand::kCtrlW;
}

void edit_header_fields() {
  int i = 0;
  for (;;) {
    if (i >= kHeaderFields) i = 0;
    const FieldAnswer a = prompt_modify_field(i);
    if (ends_edit(a)) return;
    if (a.command == FieldCommand::kHelp) {
      error_beep();
      i = 0;
      continue;
    }
    // Up from the first field leaves; past the last field (Ctrl-D's move
    // included) the fields start over.
    if (a.next > kHeaderFields) return;
    i = a.next;
  }
}

void edit_entry_comment() {
  for (;;) {
    const FieldAnswer a = prompt_record_field(0);
    if (a.command == FieldCommand::kHelp) continue;
    // Enter and Tab stay on the comment; Up and Ctrl-D leave it.
    if (ends_edit(a) || a.next > 1) return;
  }
}

// After a rewrite the key may have changed and other records may share it:
// find the one with this diskette's number and tray again.
bool find_modified(const ViewerArgs& v, const char* diskno, const char* disktray) {
  int r = db_find(v.db, v.ix, v.keys);
  if (r != kDbExact) return false;
  for (;;) {
    if (load_current_record(v.db, v.ix) != kDbSuccess) {
      error_beep();
      engine_error_window();
      return false;
    }
    const CatalogFields& f = catalog_fields();
    if (std::strcmp(f.diskno, diskno) == 0 && std::strcmp(f.disktray, disktray) == 0)
      return show_if_matching(v);
    r = db_next(v.db, v.ix);
    if (r != kDbSuccess || db_key_equals(v.db, v.ix, v.keys) != 1) return false;
  }
}

ViewerStep modify(const ViewerArgs& v) {
  msg_line("Modifying this record");
  const CatalogFields& f = catalog_fields();
  char diskno[sizeof f.diskno], disktray[sizeof f.disktray];
  std::memcpy(diskno, f.diskno, sizeof diskno);
  std::memcpy(disktray, f.disktray, sizeof disktray);

  if (db_modify(v.db, v.ix, field_buffers()) != kDbSuccess) {
    error_beep();
    notice("Error in modifying this record ...Press any key");
    // The edits were not stored: show what the catalogue holds.
    back_to_mark(v);
    return ViewerStep::kStay;
  }
  browse_state.shown = false;
  (void)find_modified(v, diskno, disktray);
  return ViewerStep::kStay;
}

}  // namespace

ViewerStep viewer_edit(const ViewerArgs& v) {
  if (!browse_state.shown) {
    error_beep();
    return ViewerStep::kStay;
  }
  mark_position(v);
  msg_line("Enter NEW field data ... <ESC> when done");
  if (browse_state.file_mode)
    edit_entry_comment();
  else
    edit_header_fields();

  beep();
  msg_line("<M>odify this record ... ESC> to cnacel");
  for (;;) {
    const int key = key_wait();
    if (key == 'M' || key == 'm') return modify(v);
    if (key == kKeyEsc) return ViewerStep::kEnd;
    error_beep();
  }
}

ViewerStep viewer_delete(const ViewerArgs& v) {
  if (!browse_state.shown) {
    error_beep();
    return ViewerStep::kStay;
  }
  msg_line("Confirm DELETE this record ... <Y/N>");
  beep();
  if (ask_yes_no() == YesNo::kNo) {
    msg_line("Aborting DELETE record request ...");
    return ViewerStep::kNewCriteria;
  }

  msg_line("Removing records from database ... Please wait");
  if (db_delete(v.db, v.ix) != kDbSuccess) {
    error_beep();
    engine_error_window();
    return ViewerStep::kNewCriteria;
  }
  browse_state.shown = false;
  show_mode_line(--session.record_count, "THUMB");

  // A detail diskette takes its entry records with it.
  CatalogFields& f = catalog_fields();
  if (std::toupper(static_cast<unsigned char>(f.rec_type[0])) != 'D') return ViewerStep::kNewCriteria;
  std::strcpy(f.rec_type, "R");
  while (session.record_count > 0 && db_find(v.db, v.ix2, v.keys2) == kDbExact) {
    if (db_delete(v.db, v.ix2) != kDbSuccess) {
      error_beep();
      engine_error_window();
      break;
    }
    show_mode_line(--session.record_count, "THUMB");
  }
  return ViewerStep::kNewCriteria;
}

}  // namespace kiv
