/*
 * Beeps before the notice waits for its key, then turns blinking off.
 */
#include "shell/notices.h"

#include "shell/shell.h"

namespace kiv {

void show_no_match() {
  error_beep();
  notice_over(session.windows.msgline.win, "No match FOUND ... Press any key");
  vid_set_blink(0);
}

}  // namespace kiv
