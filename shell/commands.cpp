#include "shell/commands.h"

#include "catalog/cataloging.h"
#include "catalog/session.h"
#include "reports/printer.h"
#include "shell/main_menu.h"

namespace kiv {

// Each command's line is added here as its folder lands.
void install_menu_commands() {
  MenuCommands& c = menu_commands;
  session.hooks.show_printer_status = show_printer_status;
  c.catalog = [] { (void)catalog_command(); };
}

}  // namespace kiv
