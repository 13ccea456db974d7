/*
 * Fills the shared field buffers for a diskette's header and entry records, and adds the entries.
 * For a detail reading the header is stored first, then begin_entry_records runs once and
 * end_entry_record after each added entry; neither touches diskno and disktray, which therefore
 * carry over into every entry.
 */
#include "catalog/medium_records.h"

#include <cstdio>

#include "catalog/field_text.h"
#include "catalog/schema.h"
#include "catalog/session.h"
#include "platform/dos.h"

namespace kiv {

namespace {
constexpr int kLargestDiskno = 999;  // what the three-character field holds
}  // namespace

void stamp_label_date() {
  // A date already in session.today is kept, so a session that runs past midnight goes on stamping
  // the same day.
  if (!session.today[0]) std::snprintf(session.today, sizeof session.today, "%s", dos_date_text().c_str());
  CatalogFields& r = catalog_fields();
  std::snprintf(r.labeldate, sizeof r.labeldate, "%s", session.today);
}

void mark_diskette_header(char kind) {
  CatalogFields& r = catalog_fields();
  const char type[2] = {kind, '\0'};
  set_field(r.header, "H");
  set_field(r.rec_type, type);
}

void begin_entry_records() {
  CatalogFields& r = catalog_fields();
  for (char* field : {r.disktitle, r.disk_cat, r.disk_sub, r.datemo, r.dateda, r.dateyr, r.volumeid, r.no_files,
                      r.no_dir, r.used, r.avail, r.labeldate, r.header, r.comment1})
    field[0] = '\0';
  set_field(r.rec_type, "R");
}

bool add_entry_record(db_handle db) {
  set_field(catalog_fields().rec_type, "R");
  return db_add(db, nullptr, field_buffers()) == kDbSuccess;
}

void end_entry_record() {
  CatalogFields& r = catalog_fields();
  for (char* field : {r.comment2, r.filename, r.date, r.size, r.time, r.read, r.hidden, r.system, r.archive})
    field[0] = '\0';
}

// Tries 1, 2, 3 and so on until no header has the number, so gaps are filled: with 1, 2 and 4
// taken it answers 3.
int first_free_in_tray(db_handle db, index_handle tray_index, const char* tray) {
  CatalogFields& r = catalog_fields();
  set_field(r.disktray, tray);
  set_field(r.header, "H");
  char diskno[sizeof r.diskno] = "1";
  int n = 1;
  while (db_find(db, tray_index, by_tray_and_disk_key(r.disktray, diskno).list()) == kDbExact) {
    // With 999 taken n becomes 1000, which the field cannot hold.
    if (++n > kLargestDiskno) {
      r.diskno[0] = '\0';
      return 0;
    }
    std::snprintf(diskno, sizeof diskno, "%d", n);
  }
  set_field(r.diskno, diskno);
  return n;
}

}  // namespace kiv
