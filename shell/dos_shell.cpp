/*
 * Hides the menu, backdrop and message line, gives the cleared screen to a command shell, then
 * shows them again with the backdrop first, so that it cannot cover the other two.
 */
#include "shell/dos_shell.h"

#include "dirbrowse/dirbrowse.h"
#include "print/print.h"
#include "shell/main_menu.h"
#include "shell/shell.h"

namespace kiv {

void dos_shell() {
  SharedWindows& s = session.windows;
  win_hide(shell_menus.main);
  win_hide(s.backdrop.win);
  win_hide(s.msgline.win);
  scr_clear(15, 0);
  show_child_heading("\nType 'EXIT' to return to DISK Kiv\n");
  (void)run_command_shell();  // a failure has been shown
  vid_set_blink(0);
  scr_clear(15, 0);
  win_show(s.backdrop.win, 0, 1, 1);
  win_show(s.msgline.win, 0, kMsgLineTop, 1);
  show_main_menu();
  show_printer_status();
}

}  // namespace kiv
