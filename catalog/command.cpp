// "Catalog a Diskette": the form, the existing-diskette choice, the reading
// and the store, one diskette after another until Esc.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalog/catalog_db.h"
#include "catalog/cataloging.h"
#include "catalog/errors.h"
#include "catalog/form_fields.h"
#include "catalog/medium_records.h"
#include "catalog/mode_line.h"
#include "catalog/records.h"
#include "catalog/field_text.h"
#include "catalog/schema.h"
#include "catalog/session.h"
#include "dirbrowse/dirbrowse.h"
#include "platform/console.h"
#include "screen/screen.h"

namespace kiv {

namespace {

constexpr int kFormRow = 5;
constexpr int kInfoRow = 4;
constexpr int kFormFields = 6;
constexpr int kLargestDiskno = 999;

// Where a diskette's handling goes next.
enum class Step { kNextDiskette, kDrive, kLeave };

CatalogFields& form_record() { return catalog_fields(); }
Window* form() { return session.windows.catalog_form.win; }
Window* info() { return session.windows.disk_info.win; }
const char* const* all_values() { return field_buffers(); }

void show(Window* w, int col, int row) {
  if (w && !w->level) win_show(w, col, row, 1);
}
void hide(Window* w) {
  if (w && w->level) win_hide(w);
}

void offer_label() {
  if (session.hooks.offer_label_after_cataloguing) session.hooks.offer_label_after_cataloguing();
}

const char* const kHints[kFormFields] = {
    "Enter the DISK number for this cataloging...<CTRL-P>review │ <ESC>",
    "Enter the TRAY number this disk will reside in...<CTRL-P>review │ <ESC>",
    "Enter a descriptive TITLE ...<CTRL-P>review │ <ESC>",
    "Define a CATEGORY for the software on this disk...<CTRL-P>review │ <ESC>",
    "What is the SUBJECT of the software on this disk...<CTRL-P>review │ <ESC>",
    "Describe what this disk is about...<CTRL-P>review │ <ESC>",
};

void write_form_texts() {
  Window* w = form();
  const int ink = clr_black, paper = clr_white;
  win_puts(w, -1, 0, ink, paper, "╡ Diskette Cataloging Information ╞");
  win_puts(w, 2, 1, ink, paper, "    This Diskette Number: ...      Category: ...............");
  win_puts(w, 2, 2, ink, paper, "             Tray Number: ...       Subject: ...............");
  win_puts(w, 2, 3, ink, paper, "          Diskette Title: ..............................");
  win_puts(w, 5, 4, ink, paper, ".......................................................");
  win_puts(w, 2, 5, ink, paper, " Date of this cataloging: ");
  win_puts(w, -1, 6, ink, paper, "╡ <F1> Done ╞");
  win_printf(w, 27, 5, clr_red, paper, " %s", session.today);
}

// The fields are written on the screen over the form, so they are drawn
// again whenever the form comes back.
void draw_form_values() {
  const FieldTable t = catalog_field_table();
  for (int i = 0; i < t.count; ++i) {
    const FieldEntry& e = t.entries[i];
    scr_puts(e.col, e.row, clr_blue, clr_white, (" " + std::string(static_cast<std::size_t>(e.width), '.') + " ").c_str());
    scr_puts(e.col + 1, e.row, clr_blue, clr_white, e.buffer);
  }
}

void show_form() {
  write_form_texts();
  show(form(), -1, kFormRow);
  draw_form_values();
}

void clear_reading_fields() {
  CatalogFields& r = form_record();
  for (char* field : {r.volumeid, r.no_files, r.no_dir, r.used, r.avail, r.type, r.filename,
                      r.date, r.time, r.size, r.read, r.hidden, r.system, r.archive, r.comment2,
                      r.labeldate, r.rec_type})
    field[0] = '\0';
}

// Also marks the form's record as a header, which an update rewrites.
bool header_exists() {
  CatalogFields& r = form_record();
  set_field(r.header, "H");
  const Key key = by_disk_key(r.diskno, r.disktray);
  return db_find(session.catalog_db, session.ix.by_disk, key.list()) == kDbExact;
}

Step existing_choice() {
  (void)load_current_record(session.catalog_db, session.ix.by_disk);
  show_disk_information();
  show(info(), -1, kInfoRow);
  error_beep();
  msg_line("This catalog EXISTS.. <U>pdate <R>eplace <S>tartover...");
  for (;;) {
    const int key = upper_key(key_wait());
    if (key == 'U') {
      cataloging.updating = 1;
      return Step::kDrive;
    }
    // Whatever the answer, the form starts again for the next diskette.
    if (key == 'R') (void)delete_diskette_catalog();
    if (key == 'R' || key == 'S') {
      hide(form());
      hide(info());
      return Step::kNextDiskette;
    }
    error_beep();
  }
}

// The form until it is done and the diskette is new or to be read anew
// (kDrive), left, or given up for the next diskette.
Step fill_form() {
  CatalogFields& r = form_record();
  for (;;) {
    show_form();
    int index = 0;
    for (;;) {
      if (index >= kFormFields || index < 0) index = 0;
      if (index >= 2 && !replacing_this_diskette() && header_exists()) {
        error_beep();
        return existing_choice();
      }
      msg_line(kHints[index]);
      const FieldAnswer answer = prompt_catalog_field(index);
      if (answer.command == FieldCommand::kCtrlP) {
        ask_file_filter();
        (void)browse_directory();
        draw_form_values();
        index = 0;
      } else if (answer.command == FieldCommand::kEsc) {
        return Step::kLeave;
      } else if (answer.command == FieldCommand::kHelp) {
        break;
      } else if (answer.command == FieldCommand::kCtrlW) {
        index = 0;  // starts the form over
      } else {
        index = answer.next;  // Ctrl-D's move to the subject field included
      }
    }
    if (!r.diskno[0] || !r.disktray[0]) {
      error_beep();
      notice("You MUST enter a DISK# and TRAY#... Press any key");
      continue;
    }
    if (!replacing_this_diskette() && header_exists()) {
      error_beep();
      if (delete_diskette_catalog() != DeleteAnswer::kDone) return Step::kNextDiskette;
    }
    return Step::kDrive;
  }
}

// Asks for the filter until it names a drive of this system; false on Esc
// at the insert prompt.
bool choose_drive() {
  for (;;) {
    ask_file_filter();
    set_field(cataloging.filter, dir_state.file_pattern);
    const DriveCheck rc = check_drive_and_insert();
    if (rc == DriveCheck::kReady) return true;
    if (rc == DriveCheck::kCancel) return false;
  }
}

int ask_store() {
  msg_line(cataloging.updating ? "MODIFY this catalog? <Y/N>" : "ADD this to DATABASE? <Y/N>");
  return ask_yes_no(Refusal::kBell) == YesNo::kYes ? 1 : 0;
}

// 'S' or 'D'.
int ask_reading_kind() {
  msg_line("Do you want a <S>UMMARY or <D>ETAIL reading?");
  for (;;) {
    const int key = upper_key(key_wait());
    if (key == 'S' || key == 'D') return key;
    error_beep();
  }
}

void report_failure() {
  diskette_unit_failed();
  error_beep();
  engine_error_window();
  msg_line("");
}

// Writes the header: rewritten when updating, else added. False when an add
// failed (nothing more is stored for this diskette).
bool store_header() {
  db_handle db = session.catalog_db;
  if (cataloging.updating) {
    if (!header_exists() || db_modify(db, session.ix.by_disk, all_values()) != kDbSuccess)
      report_failure();
    return true;
  }
  if (db_add(db, nullptr, all_values()) != kDbSuccess) {
    report_failure();
    hide(info());
    return false;
  }
  msg_line("");
  show_mode_line(++session.record_count, "ADD");
  return true;
}

void summary_store() {
  if (!store_header() || !diskette_unit_commit()) return;
  beep();
  notice("Cataloging of this Diskete has been COMPLETED ...  Press any key", AfterNotice::kKeep);
  if (session.settings.label_type != 0) offer_label();
}

void keep_for_next_form() {
  CatalogFields& r = form_record();
  CatalogingState::NextFormValues& c = cataloging.next_form;
  set_field(c.disktitle, r.disktitle);
  set_field(c.disk_cat, r.disk_cat);
  set_field(c.disk_sub, r.disk_sub);
  set_field(c.comment1, r.comment1);
}

void detail_store() {
  keep_for_next_form();
  mark_diskette_header('D');
  if (!store_header()) return;
  msg_line("Doing detail cataloging ... ");
  if (cataloging.store_agreed) session.record_count = catalog_entries(session.record_count);
  if (session.settings.label_type != 0) offer_label();
}

// Reads the diskette whose form is done, stores it as the user answers and
// prepares the next diskette's form; false when the user left at the insert
// prompt.
bool read_and_store() {
  CatalogFields& r = form_record();
  CatalogingState& c = cataloging;
  if (!choose_drive()) {
    if (c.updating) hide(info());
    hide(form());
    return false;
  }
  if (read_diskette() != 0) return true;
  if (session.settings.label_type == 0) offer_label();
  c.store_agreed = ask_store();

  bool kept = false;  // a detail store keeps the values before it runs
  const int stored_kind = std::toupper(static_cast<unsigned char>(r.rec_type[0]));
  // A "no" to the update stores nothing: a header read anew over entries
  // left as they were would disagree with them. The old records of a
  // diskette read anew go in the unit that stores the new ones.
  bool storing = c.store_agreed && diskette_unit_begin();
  if (storing && !c.updating && !remove_replaced_diskette()) {
    report_failure();
    storing = false;
  }
  c.replacing_diskno[0] = c.replacing_tray[0] = '\0';
  if (!storing) {
  } else if (c.updating) {
    if (stored_kind == 'D') {
      detail_store();
      kept = true;
    } else {
      summary_store();
    }
  } else if (!c.updating && c.store_agreed) {
    if (ask_reading_kind() == 'S') {
      mark_diskette_header('S');
      msg_line("Saving this catalog ... ");
      summary_store();
    } else {
      detail_store();
      kept = true;
    }
  }
  diskette_unit_end();

  hide(info());
  if (!kept) keep_for_next_form();
  set_field(r.disktitle, c.next_form.disktitle);
  set_field(r.disk_cat, c.next_form.disk_cat);
  set_field(r.disk_sub, c.next_form.disk_sub);
  set_field(r.comment1, c.next_form.comment1);
  const int next = std::atoi(r.diskno) + 1;
  if (next > kLargestDiskno) r.diskno[0] = '\0';
  else set_field(r.diskno, std::to_string(next).c_str());
  return true;
}

void leave() {
  cataloging.replacing_diskno[0] = cataloging.replacing_tray[0] = '\0';
  msg_line("Exiting ADD mode ...   ");
  if (session.hooks.show_printer_status) session.hooks.show_printer_status();
  else scr_puts(0, 0, clr_black, clr_light_cyan, std::string(kConsoleCols, ' ').c_str());
  catalog_close();
  hide(form());
  hide(info());
  show(session.windows.msgline.win, 0, kMsgLineTop);
}

}  // namespace

int catalog_command() {
  CatalogFields& r = form_record();
  CatalogingState& c = cataloging;
  c.updating = 0;
  if (catalog_check() != 0 || catalog_open() != 0) return -1;
  clear_field_buffers();
  hide(session.windows.msgline.win);
  msg_line("Checking Database ... Please wait ...");
  session.record_count = count_records();
  show_mode_line(session.record_count, "COUNT");
  if (first_free_diskno() == -1) r.diskno[0] = r.disktray[0] = '\0';

  for (;;) {
    c.updating = 0;
    show_mode_line(session.record_count, "ADD");
    clear_reading_fields();
    const Step step = fill_form();
    if (step == Step::kLeave) break;
    if (step == Step::kNextDiskette) continue;
    if (!read_and_store()) break;
  }
  leave();
  return 0;
}

}  // namespace kiv
