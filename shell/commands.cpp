#include "shell/commands.h"

#include "browse/browse.h"
#include "shell/main_menu.h"

namespace kiv {

// Each command's line is added here as its folder lands.
void install_menu_commands() {
  MenuCommands& c = menu_commands;
  // A catalogue that cannot be opened has been reported by thumb_thru itself.
  c.thumb[0] = [] { (void)thumb_thru(kThumbDiskTray); };
  c.thumb[1] = [] { (void)thumb_thru(kThumbCategory); };
  c.thumb[2] = [] { (void)thumb_thru(kThumbSubject); };
  c.thumb[3] = [] { (void)thumb_thru(kThumbFilename); };
}

}  // namespace kiv
