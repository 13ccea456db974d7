/*
 * Builds the main menu and its sub-menus and runs the commands chosen in them. What an item does
 * comes from menu_commands, which is filled elsewhere; an item without a command does nothing.
 * run_main_menu loops on the main menu, and each choice either runs one command or enters a
 * sub-menu loop, both of which end by showing the main menu again. The static menus and the
 * reports menu are created by separate calls, and both must come before run_main_menu.
 */
#include "shell/main_menu.h"

#include <utility>

#include "shell/print_jobs.h"

namespace kiv {

ShellMenus shell_menus;
MenuCommands menu_commands;

namespace {

MenuColours g_colours{{0, 15}, 4, 10, 0};
BorderRec g_border{0, 7, 's', 's'};
ShadowRec g_shadow{3, 0, 219};

constexpr int kTitleFg = 0, kTitleBg = 7;

// The record only points to the colours, items and hot positions, so these must live as long as
// the menu does; here they are all static.
Menu record(const char* title, const char* const* items, const int* hotkeys) {
  return Menu{&g_colours, &g_border, &g_shadow, &kMenuKeys, kTitleFg, kTitleBg, -1,
              title, ' ', items, 0, 0, hotkeys};
}

const char* const kMainItems[] = {
    "    Catalog a Diskette     ", "    Thumb thru Kiv ", "    Index Reports ",
    "    Label Utilities  ",       "    Database Utilities  ", "    Setup ",
    "    Dos Shell ",              "    QUIT to DOS ",     nullptr};
// Hot letter positions counted from 0. "Dos Shell" uses the 'h' at 9, because 'D' and 'S' already
// belong to "Database Utilities" and "Setup".
const int kMainHot[] = {4, 4, 4, 4, 4, 4, 9, 4};

const char* const kItemSelectItems[] = {
    "    Disk and Tray Number     ", "    Category of Diskette ", "    Subject of Diskette",
    "    Filename ", "    Return to Main Menu", nullptr};
const int kItemSelectHot[] = {4, 4, 4, 4, 4};

const char* const kReportItems[] = {
    "    Diskette Detail Listing          ", "    Tray Index Summary  ",
    "    Filename Index Listing/search ",    "    Category Index Listing/search ",
    "    Subject Index Listing/search ",     "    Title Index Listing/search ",
    "    Return to Main Menu",               nullptr};
const int kReportHot[] = {4, 4, 4, 4, 4, 10, 4};

const char* const kLabelItems[] = {
    "    Cataloged Diskette Labels by DATE   ", "    Cataloged Diskette Labels by TRAY ",
    "    Backup Diskette Labels ", "    Print Label Alignment ", "    Return to Main Menu",
    nullptr};
// Position 33 is the 'D' of "DATE" and the 'T' of "TRAY", the first place where the two texts
// differ.
const int kLabelHot[] = {33, 33, 4, 4, 4};

const char* const kDbItems[] = {
    "    Create New Index file        ", "    Rebuild Data file ",
    "    Set new path for database ",    "    Create NEW database ",
    "    Destroy EXISTING database",     "    Return to Main Menu", nullptr};
const int kDbHot[] = {4, 6, 4, 11, 4, 4};

Menu g_main = record("┤ DISK Kiv Main ├", kMainItems, kMainHot);
Menu g_item_select = record("┤ Item Selection Criteria ├", kItemSelectItems, kItemSelectHot);
Menu g_reports = record("┤ Reports Menu ├", kReportItems, kReportHot);
Menu g_labels = record("┤ Print Label Menu ├", kLabelItems, kLabelHot);
Menu g_db = record("┤ Database Utilities Kiv ├", kDbItems, kDbHot);

constexpr int kMainRow = 4;

// Each command passes through here, so a print job it left open is finished before the menu
// returns.
void run(MenuCommand command) {
  if (!command) return;
  command();
  finish_print_job();
  vid_set_blink(0);
}

// A sub-menu owns the screen until its last item, "Return to Main Menu".
// Thumb thru's commands take the whole screen, so its menu steps aside.
template <int N>
void run_submenu(Window* menu, int row, MenuCommand (&commands)[N], bool hide_for_command) {
  // N comes from the size of the command array and is also the index of the "Return" item. Four
  // commands therefore need exactly four items before "Return", or the wrong item would leave the
  // menu.
  win_hide(shell_menus.main);
  win_show(menu, -1, row, 1);
  vid_set_blink(0);
  for (;;) {
    const int item = menu_run(menu);
    if (item == N) break;
    if (item < 0 || item > N) continue;
    // A command may take over the screen; the menu comes back afterwards.
    if (MenuCommand c = commands[item]) {
      if (hide_for_command) win_hide(menu);
      run(c);
      if (hide_for_command) win_show(menu, -1, row, 1);
    }
  }
  win_hide(menu);
  show_main_menu();
}

// An empty command returns before the main menu is hidden, so the screen does not flicker.
void run_from_main(MenuCommand command) {
  if (!command) return;
  win_hide(shell_menus.main);
  run(command);
  show_main_menu();
}

}  // namespace

// Stops at the first menu that cannot be created and passes its error on; the ones made before it
// stay.
int create_static_menus() {
  ShellMenus& m = shell_menus;
  for (auto [win, rec] : {std::pair{&m.main, &g_main}, std::pair{&m.item_select, &g_item_select},
                          std::pair{&m.db_utilities, &g_db}, std::pair{&m.labels, &g_labels}}) {
    const int r = menu_create(win, rec, 0, 0);
    if (r < 0) return r;
  }
  return 0;
}

int create_reports_menu() {
  const int r = menu_create(&shell_menus.reports, &g_reports, 0, 0);
  return r < 0 ? r : 0;
}

void show_main_menu() {
  win_show(shell_menus.main, -1, kMainRow, 1);
  vid_set_blink(0);
}

// The case values must follow the order of kMainItems. Every path back to menu_run leaves the main
// menu visible, and only "QUIT to DOS" returns to the caller.
void run_main_menu() {
  MenuCommands& c = menu_commands;
  for (;;) {
    switch (menu_run(shell_menus.main)) {
      case kMainCatalog: run_from_main(c.catalog); break;
      case kMainThumb: run_submenu(shell_menus.item_select, 5, c.thumb, true); break;
      case kMainReports: run_submenu(shell_menus.reports, 5, c.reports, false); break;
      case kMainLabels: run_submenu(shell_menus.labels, 6, c.labels, false); break;
      case kMainDatabase: run_submenu(shell_menus.db_utilities, 6, c.db_utilities, false); break;
      case kMainSetup: run_from_main(c.setup); break;
      case kMainDosShell: run_from_main(c.dos_shell); break;
      case kMainQuit: return;
      default: break;
    }
  }
}

}  // namespace kiv
