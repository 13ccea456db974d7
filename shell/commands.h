// The menus' items bound to the commands of the other folders.
#pragma once

namespace kiv {

// Fills menu_commands; items whose command is not in the program stay empty.
void install_menu_commands();

}  // namespace kiv
