#include <cstdio>
#include <string>

#include "catalog/catalog.h"
#include "catalog/indexes.h"
#include "catalog/prompts.h"
#include "labels/labels.h"
#include "labels/output.h"
#include "reports/reports.h"  // the mailing labels' walk
#include "screen/screen.h"

namespace kiv {

namespace {

constexpr const char* kOffer = "│ <P>rint diskette LABEL │ <L>abel Alignment test │ <N>o Label │";

void no_match() {
  (void)prn_flush();  // the paper is up to date while the notice waits
  error_beep();
  notice_over(session.windows.msgline.win, "No match FOUND ... Press any key");
  vid_set_blink(0);
}

bool open_catalogue() {
  if (catalog_check() < 0) {
    error_beep();
    return false;
  }
  return catalog_open_read_only() == 0;
}

void set_field(char* buffer, size_t size, const char* value) {
  std::snprintf(buffer, size, "%s", value);
}

// Mailing labels in a walk over an index: the record the walk found, and
// each further one it takes.
int first_mailing_label(db_handle db, index_handle ix) {
  if (print_diskette_label(db, ix) < 0) return -1;
  set_printer_line(1);
  count_record();
  return 0;
}

int next_mailing_label(db_handle db, index_handle ix) {
  count_record();
  if (print_diskette_label(db, ix) < 0) return -1;
  set_printer_line(1);
  return 0;
}

const RecordPrinter kMailingLabels{.first = first_mailing_label, .next = next_mailing_label,
                                   .end_text = false};

// One run over the headers of an index whose key is (value, header): every
// header with the typed value, or every header when it is blank, gets its
// label.
struct LabelRun {
  index_handle CatalogIndexes::*member;
  size_t value_size;  // of the value's field, which the typed value is cut to
  std::string value;

  index_handle index() const { return session.ix.*member; }
  std::string typed() const { return value.substr(0, value_size - 1); }

  void mailing(db_handle db) const {
    // The walk shows its own failures; the run ends either way.
    use_label_stock();
    (void)report_whole_index_with(db, index(), key_fields(member), typed().c_str(), "H", kMailingLabels);
  }

  void labels(db_handle db) const {
    prn_start_run();
    if (value.empty()) {
      every_header(db);
      return;
    }
    // The label loads each header into the field buffers, so the key is
    // held apart from them.
    const std::string typed_value = typed();
    const Key key = header_value_key(typed_value.c_str());
    index_handle ix = index();
    const int found = db_find(db, ix, key.list());
    if (found == kDbFailure) {
      engine_error_window();
      return;
    }
    if (found != kDbExact) {
      no_match();
      return;
    }
    for (int step = kDbSuccess; step == kDbSuccess; step = db_next(db, ix)) {
      const int equal = db_key_equals(db, ix, key.list());
      if (equal == kDbFailure) {
        engine_error_window();
        return;
      }
      // Equal keys sit together in the index: the first other key ends them.
      if (equal != 1) return;
      if (print_diskette_label(db, ix) < 0) return;
    }
  }

  // A blank value: every diskette in the index's order.
  void every_header(db_handle db) const {
    index_handle ix = index();
    bool any = false;
    int step = db_first(db, ix);
    for (; step == kDbSuccess; step = db_next(db, ix)) {
      if (load_current_record(db, ix) != kDbSuccess) return;
      if ((catalog_fields().header[0] & ~0x20) != 'H') continue;
      any = true;
      if (print_diskette_label(db, ix) < 0) return;
    }
    if (step == kDbFailure) {
      engine_error_window();
      return;
    }
    if (!any) no_match();
  }

  void print(db_handle db) const {
    if (session.settings.label_type == kLabelMailing) {
      mailing(db);
    } else {
      labels(db);
    }
  }
};

}  // namespace

void labels_by_date() {
  if (!open_catalogue()) return;
  CatalogFields& f = catalog_fields();
  if (ask_label_date(session.input_buf) < 0) {
    catalog_close();
    return;
  }
  const LabelRun run{&CatalogIndexes::by_label_date, sizeof f.labeldate, session.input_buf};
  run.print(session.catalog_db);
  catalog_close();
}

void labels_by_tray() {
  if (!open_catalogue()) return;
  CatalogFields& f = catalog_fields();
  for (;;) {
    if (ask_tray(session.input_buf, "Enter starting tray number ... ") < 0) {
      catalog_close();
      return;
    }
    if (session.input_buf[0] != '\0') break;
    error_beep();
    notice("You must enter a tray number ... Press any key");
  }
  const LabelRun run{&CatalogIndexes::by_tray, sizeof f.disktray, session.input_buf};
  run.print(session.catalog_db);
  catalog_close();
}

int print_diskette_label_of_current(db_handle db, index_handle ix) {
  CatalogFields& f = catalog_fields();
  set_field(f.header, sizeof f.header, "H");
  if (db_mark(db, ix) == kDbFailure) {
    engine_error_window();
    return -1;
  }
  index_handle by_disk = db_get_index(db, catalog_index_name(&CatalogIndexes::by_disk));
  const int found = by_disk ? db_find(db, by_disk, by_disk_key(f.diskno, f.disktray).list()) : kDbFailure;
  if (found == kDbFailure) {
    engine_error_window();
    return -1;
  }
  if (found != kDbExact) return found;
  // What the label met on the way was shown as it happened; the caller only
  // learns that a label was printed.
  if (load_current_record(db, by_disk) == kDbSuccess) (void)print_diskette_label(db, by_disk);
  if (db_goto_mark(db, ix) == kDbSuccess) (void)load_current_record(db, ix);
  set_field(f.rec_type, sizeof f.rec_type, "R");
  return -1;
}

void offer_label_after_cataloguing() {
  CatalogFields& f = catalog_fields();
  beep();
  const std::string tray = f.disktray, no = f.diskno;
  db_handle db = session.catalog_db;
  index_handle by_disk = session.ix.by_disk;
  msg_line(kOffer);
  for (bool done = false; !done;) {
    switch (key_wait()) {
      case 'P':
      case 'p':
        // A failed label was shown on the way; the cataloguing goes on.
        if (ask_printer_ready() != kKeyEsc) {
          if (session.settings.label_type == kLabelMailing) {
            (void)print_diskette_label(db, by_disk);
          } else {
            (void)print_diskette_label_of_current(db, by_disk);
          }
        }
        done = true;
        break;
      case 'L':
      case 'l':
        if (ask_printer_ready() == kKeyEsc) {
          done = true;
        } else {
          (void)print_label_alignment();
          msg_line(kOffer);
        }
        break;
      case 'N':
      case 'n': done = true; break;
      default: error_beep(); break;
    }
  }
  msg_line("");
  // A label of the current record reloads whatever the index stood on, which
  // need not be this diskette; the form goes on with its own numbers.
  set_field(f.disktray, sizeof f.disktray, tray.c_str());
  set_field(f.diskno, sizeof f.diskno, no.c_str());
}

}  // namespace kiv
