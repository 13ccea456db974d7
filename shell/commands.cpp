#include "shell/commands.h"

#include "catalog/cataloging.h"
#include "catalog/mode_line.h"
#include "catalog/session.h"
#include "dirbrowse/dirbrowse.h"
#include "reports/printer.h"
#include "shell/config.h"
#include "shell/db_utilities.h"
#include "shell/dos_shell.h"
#include "shell/main_menu.h"

namespace kiv {

// Each command's line is added here as its folder lands.
void install_menu_commands() {
  MenuCommands& c = menu_commands;
  session.hooks.show_printer_status = show_printer_status;
  c.catalog = [] { (void)catalog_command(); };
  c.setup = setup_menu;
  c.dos_shell = dos_shell;
  c.db_utilities[0] = util_create_index_file;
  c.db_utilities[1] = [] { (void)util_rebuild_data_file(); };
  c.db_utilities[2] = set_data_path;
  c.db_utilities[3] = util_create_catalog;
  c.db_utilities[4] = util_destroy_catalog;
  // The browser runs inside cataloguing, whose mode line comes back after a child.
  dir_state.redraw_mode_line = [] { (void)show_mode_line(session.record_count, "ADD"); };
}

}  // namespace kiv
