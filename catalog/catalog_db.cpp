#include "catalog/catalog_db.h"

#include <cstring>

#include "catalog/errors.h"
#include "catalog/indexes.h"
#include "catalog/paths.h"
#include "catalog/records.h"
#include "catalog/schema.h"
#include "catalog/session.h"
#include "screen/screen.h"

namespace kiv {

namespace {

constexpr int kFullBlock = 219;


bool ends_with_colon(const char* s) {
  const std::size_t n = std::strlen(s);
  return n > 0 && s[n - 1] == ':';
}

void clear_dialog(Window* w, ColourRec& colours) {
  win_fill(w, &colours, clr_white, clr_red, ' ');
}

void close_dialog(Window*& w, ColourRec& colours) {
  clear_dialog(w, colours);
  win_hide(w);
  win_destroy(&w);
}

// A catalogue that opens now, or that another program holds.
bool catalog_there() {
  db_handle db = db_open_read_only(session.settings.db_base_path);
  if (db) {
    (void)db_close(db);  // opened for reading: nothing to write back
    return true;
  }
  return db_error() == kDbInUse;
}

}  // namespace

int catalog_create_indexes(db_handle db) {
  Window* w = session.windows.index_build.win;
  int step = 1;
  for (const CatalogIndexDef& def : catalog_index_defs()) {
    if (w) win_printf(w, -1, 1, clr_red, clr_white, "Making Index %i", step);
    console_update();
    if (db_create_index(db, def.name, def.keys) != kDbSuccess) return -1;
    ++step;
  }
  return 0;
}

int catalog_create() {
  const Settings& s = session.settings;
  if (!ends_with_colon(s.data_path) && make_path(s.data_path) < 0) return -1;
  db_handle db = db_create(s.db_base_path, 0, kFieldNames);
  if (db && catalog_create_indexes(db) == 0) {
    if (db_close(db) == kDbSuccess) return 0;
    engine_error_window();
    return -1;
  }
  engine_error_window();
  if (db) (void)db_close(db);  // the failure is shown already
  return -1;
}

int catalog_create_dialog() {
  beep();
  Window* w = nullptr;
  if (win_create(&w, 56, 7) < 0) {
    error_beep();
    msg_line("OUT OF MEMORY ... Press any key ");
    return 0;
  }
  ColourRec colours;
  BorderRec border;
  ShadowRec shadow;
  win_add_shadow(w, &shadow, 3, 0, kFullBlock);
  win_add_border(w, &border, 'd', 'd', clr_red, clr_white);
  win_fill(w, &colours, clr_red, clr_white, kFullBlock);
  win_printf(w, -1, 2, clr_yellow, clr_red, "%s.db does not exist.", session.settings.db_base_path);
  win_puts(w, -1, 3, clr_black, clr_red, "Do you wish to create? <Y/N>");
  win_show(w, -1, 7, 1);
  if (ask_yes_no() == YesNo::kNo) {
    close_dialog(w, colours);
    return -1;
  }
  // Another program (kivcat, say) may have made it while the question stood:
  // a new one would empty it.
  if (catalog_there()) {
    close_dialog(w, colours);
    return 0;
  }
  clear_dialog(w, colours);
  win_printf(w, -1, 2, clr_white, clr_red, "Creating %s Please wait ...", session.settings.db_base_path);
  console_update();
  if (catalog_create() < 0) {
    engine_error_window();
    close_dialog(w, colours);
    return -1;
  }
  close_dialog(w, colours);
  return 0;
}

int catalog_check() {
  // A look that only reads: it works on a read-only catalogue and beside
  // another program that reads it.
  db_handle db = db_open_read_only(session.settings.db_base_path);
  if (db) {
    (void)db_close(db);  // opened for reading: nothing to write back
    return 0;
  }
  const int code = db_error();
  engine_error_window();
  // Another program has it open: it exists, and a new one is no answer.
  if (code == kDbInUse) return -1;
  return catalog_create_dialog() < 0 ? -1 : 0;
}

namespace {

int open_into_session(bool read_only) {
  const char* name = session.settings.db_base_path;
  session.catalog_db = read_only ? db_open_read_only(name) : db_open(name);
  if (!session.catalog_db) {
    engine_error_window();
    return -1;
  }
  if (open_catalog_indexes(session.catalog_db) < 0) {
    engine_error_window();
    catalog_close();
    return -1;
  }
  return 0;
}

}  // namespace

int catalog_open() { return open_into_session(false); }
int catalog_open_read_only() { return open_into_session(true); }

void catalog_close() {
  // The engine keeps the error of a failing close for whoever asks next.
  if (session.catalog_db) (void)db_close(session.catalog_db);
  session.catalog_db = nullptr;
  session.ix = CatalogIndexes{};
}

}  // namespace kiv
