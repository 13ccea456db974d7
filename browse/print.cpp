/*
 * Offers the viewer's print menu and prints what is picked: a label, an alignment label or the
 * entire record. viewer_print marks the index position, runs print_menu, and afterwards returns to
 * the mark and reloads the record, since printing may move the index and refill the shared field
 * buffers. Labels are printed from within print_menu, while the entire record is left to its
 * caller. browse_state.file_mode decides whether the diskette or the single file is meant.
 */
#include <cstdio>
#include <cstring>

#include "browse/viewer_internal.h"
#include "catalog/errors.h"
#include "catalog/records.h"
#include "catalog/session.h"
#include "labels/labels.h"
#include "print/print.h"
#include "reports/reports.h"
#include "screen/screen.h"

namespace kiv {

namespace {

// The values are positions in kTypeItems and are compared with menu_run's result, so the two lists
// must change together.
enum PrintItem : int { kItemLabel = 0, kItemAlignment = 1, kItemEntire = 2, kItemCancel = 3 };

constexpr int kMenuCol = 4, kMenuRow = 3;

// The menu has no hot keys: every key but the bar's own is refused.
const MenuKeys kTypeMenuKeys = {.home = 0x4700, .end = 0x4F00, .up = 0x4800, .down = 0x5000,
                                .enter = 0x1C0D, .page_up = 0, .page_down = 0,
                                .handler1_key = 0, .handler2_key = 0, .exit_keys = nullptr};

MenuColours g_colours{{0, 15}, -1, 10, 0};
BorderRec g_border{0, 7, 's', 's'};
ShadowRec g_shadow{3, 0, 219};

const char* const kTypeItems[] = {"    Label     ", "    Label Alignment     ",
                                  "    Entire Record ", "    Cancel", nullptr};

Menu type_menu() {
  return Menu{.colours = &g_colours, .border = &g_border, .shadow = &g_shadow,
              .keys = &kTypeMenuKeys, .title_fg = 0, .title_bg = 7, .title_col = -1,
              .title = "┤ Type ├", .fill = ' ', .items = kTypeItems, .last = 0, .rows = 0,
              .hotkeys = nullptr};
}

// Takes the menu off the screen on whichever path print_menu returns. After remove() the
// destructor still runs, so win_destroy has to clear win, or the window would be destroyed twice.
struct MenuWindow {
  Window* win = nullptr;
  ~MenuWindow() {
    if (win) {
      win_hide(win);
      win_destroy(&win);
    }
  }
  void remove() {
    win_hide(win);
    win_destroy(&win);
  }
};

constexpr int kRuleWidth = 80;
constexpr int kLineRoom = 120;

void print_label(db_handle db, index_handle ix) {
  if (browse_state.file_mode)
    (void)print_diskette_label_of_current(db, ix);
  else
    (void)print_diskette_label(db, ix);  // the printer windows said what failed
}

// One file: which diskette holds it, the headings and its line.
void print_entry() {
  // Esc at the printer question prints nothing. After that, the first call that fails abandons the
  // rest of the printout, including prn_end_run.
  if (ask_printer_ready() == kKeyEsc) return;
  prn_start_run();
  const CatalogFields& f = catalog_fields();
  char line[kLineRoom];
  std::snprintf(line, sizeof line, "Disk# %3s     Tray# %3s   File type: %-13s", f.diskno,
                f.disktray, f.type);
  if (prn_string(line) != 0 || prn_line_end() != 0) return;
  if (prn_repeat(kRuleWidth, '-') < 0 || prn_line_end() != 0) return;
  if (print_file_headings() != 0 || print_detail_line(kLayoutDiskette) != 0) return;
  if (prn_line_end() != 0 || prn_line_end() != 0) return;  // a failure has shown its window
  (void)prn_end_run(0);  // the same
}

void print_entire_record(const ViewerArgs& v) {
  if (browse_state.file_mode) {
    print_entry();
    return;
  }
  // Looked up by diskette and tray: the viewer's own key (a category, say)
  // may belong to several diskettes, and the one on display is meant.
  const CatalogFields& f = catalog_fields();
  (void)report_diskette_listing(v.db, session.ix.by_disk, session.ix.entries_by_disk, f.diskno, f.disktray);
}

}  // namespace

// Alignment and unknown results keep the menu open, so several alignment labels can be printed in
// a row; the other items leave it.
PrintChoice print_menu(db_handle db, index_handle ix, ValueList keys) {
  (void)keys;
  // Declared before the window holder so that it outlives the window created from it.
  Menu record = type_menu();
  MenuWindow menu;
  if (menu_create(&menu.win, &record, 0, 0) < 0) {
    // Keeps the destructor away from a window that was not created.
    menu.win = nullptr;
    notice("Out of memory ... Press any key");
    return PrintChoice::kNoMenu;
  }
  win_show(menu.win, kMenuCol, kMenuRow, 1);
  for (;;) {
    switch (menu_run(menu.win)) {
      case kItemLabel:
        if (ask_printer_ready() == kKeyEsc) return PrintChoice::kLabelOrDeclined;
        // Removed early so that the menu is gone while the label prints.
        menu.remove();
        print_label(db, ix);
        return PrintChoice::kLabelOrDeclined;
      case kItemAlignment:
        if (ask_printer_ready() != kKeyEsc) (void)print_label_alignment();
        break;
      case kItemEntire: return PrintChoice::kEntireRecord;
      case kItemCancel: return PrintChoice::kCancel;
      default: error_beep(); break;
    }
  }
}

ViewerStep viewer_print(const ViewerArgs& v) {
  if (!browse_state.shown) {
    error_beep();
    return ViewerStep::kStay;
  }
  // Without a mark there would be no way back to the record on display, so nothing is printed.
  if (db_mark(v.db, v.ix) != kDbSuccess) {
    error_beep();
    engine_error_window();
    return ViewerStep::kStay;
  }
  if (print_menu(v.db, v.ix, v.keys) == PrintChoice::kEntireRecord) print_entire_record(v);
  // If the way back fails, buffers and index may no longer hold the same record, which is what
  // shown promises.
  if (db_goto_mark(v.db, v.ix) != kDbSuccess || load_current_record(v.db, v.ix) != kDbSuccess)
    browse_state.shown = false;
  // The marker is part of the search key but lives in a field buffer, which printing and reloading
  // may have changed; later steps compare against it.
  set_marker(v.keys, v.position, v.marker);
  return ViewerStep::kStay;
}

}  // namespace kiv
