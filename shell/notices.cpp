#include "shell/notices.h"

#include "shell/shell.h"

namespace kiv {

void show_no_match() {
  error_beep();
  // The box is drawn on the screen itself, so the window steps aside first.
  win_hide(session.windows.msgline.win);
  msg_line("No match FOUND ... Press any key");
  key_wait();
  msg_line("");
  win_show(session.windows.msgline.win, 0, 22, 1);
  vid_set_blink(0);
}

}  // namespace kiv
