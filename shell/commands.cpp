#include "shell/commands.h"

#include "shell/main_menu.h"

namespace kiv {

// Each command's line is added here as its folder lands.
void install_menu_commands() {
  MenuCommands& c = menu_commands;
  (void)c;
}

}  // namespace kiv
