// Diskette numbers: the first free one of a tray, and deleting a diskette's
// records so that its numbers can be catalogued afresh.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "catalog/cataloging.h"
#include "catalog/errors.h"
#include "catalog/indexes.h"
#include "catalog/form_fields.h"
#include "catalog/medium_records.h"
#include "catalog/mode_line.h"
#include "catalog/records.h"
#include "catalog/field_text.h"
#include "catalog/schema.h"
#include "catalog/session.h"
#include "screen/screen.h"

namespace kiv {

namespace {

constexpr int kLargestDiskno = 999;  // what the three-character field holds

CatalogFields& form_record() { return catalog_fields(); }

// Waits for one of two keys (either case); other keys beep. Esc may also
// end the wait when given.
int choose(int yes, int no, bool esc_cancels) {
  for (;;) {
    const int key = key_wait();
    if (upper_key(key) == yes) return yes;
    if (upper_key(key) == no) return no;
    if (esc_cancels && key == kKeyEsc) return kKeyEsc;
    error_beep();
  }
}

}  // namespace

int first_free_diskno() {
  CatalogFields& r = form_record();
  db_handle db = session.catalog_db;
  beep();
  msg_line("Enter TRAY to start cataloging process in.. -> ");
  // However the field is left, the tray typed is the one taken.
  (void)prompt_field(23, 49, 3, r.disktray, kInputNumber, 0, kNoCaret, kFormCycle);
  set_field(r.header, "H");
  char tray[sizeof r.disktray];
  set_field(tray, r.disktray);
  if (!tray[0]) {
    error_beep();
    notice("Accepting 'no selection' ..... Press any key", AfterNotice::kKeep);
    return -1;
  }

  index_handle ix = db_get_index(db, kLateTrayIndexName);
  if (!ix) {
    beep();
    msg_line("Creating NEW index... please wait");
    if (create_late_tray_index(db) != kDbSuccess) {
      engine_error_window();
      msg_line("");
      return -1;
    }
    ix = db_get_index(db, kLateTrayIndexName);
    if (!ix) {
      error_beep();
      notice("Error in opening Index ... Press any key", AfterNotice::kKeep);
      return -1;
    }
  }
  session.ix.by_tray_and_disk = ix;

  // A full tray proposes nothing rather than a cut-off number.
  (void)first_free_in_tray(db, ix, tray);
  msg_line("");
  return 1;
}

DeleteAnswer delete_diskette_catalog() {
  CatalogFields& r = form_record();
  db_handle db = session.catalog_db;

  error_beep();
  msg_line("This entry IS currently on file! .... <C>ontinue  <ESC> cancel");
  if (choose('C', 'C', true) == kKeyEsc) return DeleteAnswer::kCancelled;
  msg_line("This will DELETE this Disk catalog ... Confirm <Y/N>");
  if (ask_yes_no() == YesNo::kNo) return DeleteAnswer::kRefused;

  if (db_find(db, session.ix.by_disk, by_disk_key(r.diskno, r.disktray).list()) != kDbExact)
    return DeleteAnswer::kRefused;
  const LoadedRecord header = read_current_record(db, session.ix.by_disk);
  if (!header.ok()) {
    if (header.refused) r = header.record;  // a record never shown half-read
    return DeleteAnswer::kRefused;
  }
  const CatalogFields kept = r;
  // The old records go only when the new reading is stored, in the same
  // unit: leaving before that keeps them.
  CatalogingState& c = cataloging;
  set_field(c.replacing_diskno, kept.diskno);
  set_field(c.replacing_tray, kept.disktray);

  clear_field_buffers();
  set_field(r.comment1, kept.comment1);
  set_field(r.disktitle, kept.disktitle);
  set_field(r.disk_cat, kept.disk_cat);
  set_field(r.disk_sub, kept.disk_sub);
  set_field(r.diskno, kept.diskno);
  set_field(r.disktray, kept.disktray);
  msg_line("");
  return DeleteAnswer::kDone;
}

bool replacing_this_diskette() {
  const CatalogingState& c = cataloging;
  return c.replacing_diskno[0] && std::strcmp(c.replacing_diskno, form_record().diskno) == 0 &&
         std::strcmp(c.replacing_tray, form_record().disktray) == 0;
}

bool remove_replaced_diskette() {
  CatalogingState& c = cataloging;
  if (!replacing_this_diskette()) {
    c.replacing_diskno[0] = c.replacing_tray[0] = '\0';
    return true;
  }
  c.replacing_diskno[0] = c.replacing_tray[0] = '\0';
  const CatalogFields& r = form_record();
  db_handle db = session.catalog_db;
  int32_t& count = session.record_count;
  msg_line("Removing records from database ... Please wait");
  bool ok = true;
  if (db_find(db, session.ix.by_disk, by_disk_key(r.diskno, r.disktray).list()) == kDbExact) {
    const LoadedRecord header = read_current_record(db, session.ix.by_disk);
    ok = header.ok() && db_delete(db, session.ix.by_disk) == kDbSuccess;
    if (ok) show_mode_line(--count, "DEL");
    if (ok && std::toupper(static_cast<unsigned char>(header.record.rec_type[0])) == 'D') {
      const Key entries = entries_by_disk_key(r.diskno, r.disktray);
      while (ok && count > 0 && db_find(db, session.ix.entries_by_disk, entries.list()) == kDbExact) {
        ok = db_delete(db, session.ix.entries_by_disk) == kDbSuccess;
        if (ok) show_mode_line(--count, "DEL");
      }
    }
  }
  msg_line("");
  return ok;
}

}  // namespace kiv
