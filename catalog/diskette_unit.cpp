// One diskette's records stored as one unit of the catalogue.
#include "catalog/cataloging.h"
#include "catalog/errors.h"
#include "catalog/mode_line.h"
#include "catalog/session.h"
#include "engine/engine.h"
#include "screen/screen.h"

namespace kiv {

namespace {

void show_failure() {
  error_beep();
  engine_error_window();
  msg_line("");
}

// Records added since the unit began are gone, so the count returns to its starting value: 200 at
// the start and 35 added gives 200 again.
void count_back() {
  session.record_count = cataloging.count_at_unit;
  show_mode_line(session.record_count, "ADD");
}

}  // namespace

// A call while a unit is open joins it and keeps the first count.
bool diskette_unit_begin() {
  CatalogingState& c = cataloging;
  if (c.unit_open) return true;
  c.unit_failed = false;
  if (db_begin_unit(session.catalog_db) != kDbSuccess) {
    show_failure();
    return false;
  }
  c.unit_open = true;
  c.count_at_unit = session.record_count;
  return true;
}

void diskette_unit_failed() { cataloging.unit_failed = true; }

bool diskette_unit_commit() {
  CatalogingState& c = cataloging;
  // After a failed commit the unit is closed but the mark stays, so asking again answers false
  // until diskette_unit_end or a new begin.
  if (!c.unit_open) return !c.unit_failed;
  c.unit_open = false;
  if (c.unit_failed) {
    // The failure was shown where it happened; nothing of the diskette stays.
    if (db_rollback_unit(session.catalog_db) != kDbSuccess) show_failure();
    count_back();
    return false;
  }
  if (db_commit_unit(session.catalog_db) == kDbSuccess) return true;
  c.unit_failed = true;
  show_failure();
  count_back();
  return false;
}

// A unit still open is committed here, or rolled back if it was marked failed.
void diskette_unit_end() {
  if (cataloging.unit_open) (void)diskette_unit_commit();
  cataloging.unit_failed = false;
}

}  // namespace kiv
