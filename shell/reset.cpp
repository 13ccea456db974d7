/*
 * Puts the program's state back by assigning default objects and calling the layers' own resets in
 * turn, and adds the utility texts once the shared windows exist.
 */
#include "browse/browse.h"
#include "catalog/catalog.h"
#include "dirbrowse/dirbrowse.h"
#include "platform/dos.h"
#include "reports/reports.h"
#include "shell/config.h"
#include "shell/db_utilities.h"
#include "shell/main_menu.h"
#include "shell/shell.h"

namespace kiv {

void ShellState::reset() { *this = ShellState{}; }

int create_program_windows() {
  if (create_shared_windows() < 0) return -1;
  write_utility_window_texts();
  return 0;
}

void shell_reset() {
  shell.reset();
  // This only nulls the pointers; no window is destroyed here.
  shell_menus.reset();
  menu_commands.reset();
  config.reset();
}

void program_reset() {
  dirbrowse_reset();
  browse_reset();
  shell_reset();
  reports_reset();
  catalog_reset();
  screen_reset();
  db_reset();
  dos_reset();
}

}  // namespace kiv
