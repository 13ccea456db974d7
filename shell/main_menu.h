// The main menu and its sub-menus: made once at start-up, looped until
// "QUIT to DOS".
#pragma once

#include "screen/screen.h"

namespace kiv {

enum MainItem : int {
  kMainCatalog, kMainThumb, kMainReports, kMainLabels, kMainDatabase, kMainSetup,
  kMainDosShell, kMainQuit,
};

struct ShellMenus {
  Window* main = nullptr;
  Window* item_select = nullptr;
  Window* db_utilities = nullptr;
  Window* labels = nullptr;
  Window* reports = nullptr;

  void reset() { *this = ShellMenus{}; }
};

extern ShellMenus shell_menus;

// An item's action; a null one (a test installs only some) leaves the menu
// as it is.
using MenuCommand = void (*)();

struct MenuCommands {
  MenuCommand catalog = nullptr;
  MenuCommand setup = nullptr;
  MenuCommand dos_shell = nullptr;
  MenuCommand thumb[4] = {};         // disk and tray, category, subject, filename
  MenuCommand reports[6] = {};
  MenuCommand labels[4] = {};
  MenuCommand db_utilities[5] = {};

  void reset() { *this = MenuCommands{}; }
};

extern MenuCommands menu_commands;

// The main, item-selection, database-utilities and label menus (0 or the
// window error), and the reports menu, made after the title screen.
int create_static_menus();
int create_reports_menu();

// Shows the main menu centred at row 4.
void show_main_menu();
// Runs the main menu and its sub-menus until "QUIT to DOS" is chosen.
void run_main_menu();

}  // namespace kiv
