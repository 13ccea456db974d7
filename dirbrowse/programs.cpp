#include <cstdio>

#include "dirbrowse/dirbrowse.h"
#include "platform/console.h"
#include "platform/exec.h"

namespace kiv {

namespace {

void before_child() {
  if (dir_state.before_child) dir_state.before_child();
}

void notice(const char* text) {
  msg_line(text);
  key_wait();
  msg_line("");
}

}  // namespace

void show_child_heading(const char* text) {
  // The heading belongs on the user's own screen, where the child's output
  // follows it; the exec call gives the program's screen back afterwards.
  console_suspend();
  std::fputs(text, stdout);
  std::fflush(stdout);
}

int run_command_shell() {
  before_child();
  const int status = dos_run_shell();
  // The terminal may still be the user's when the shell never started.
  console_resume();
  if (status < 0) {
    error_beep();
    notice("Unable to execute Command Processor... Press any key");
    return -1;
  }
  return 0;
}

void shell_from_browser() {
  if (blank_screen() != 0) return;
  show_child_heading("\nType 'EXIT' to return to DISK Kiv\n");
  (void)run_command_shell();  // a failure has been shown
  restore_screen();
}

int blank_screen() {
  if (dir_state.blank) return 0;
  if (win_create(&dir_state.blank, kConsoleCols, kConsoleRows) < 0) {
    error_beep();
    notice("Cannot allocate more memory ... Press any key to continue");
    return -1;
  }
  win_fill(dir_state.blank, nullptr, clr_white, clr_black, ' ');
  win_show(dir_state.blank, 0, 0, 1);
  return 0;
}

void restore_screen() {
  if (dir_state.blank) {
    win_hide(dir_state.blank);
    win_destroy(&dir_state.blank);
  }
  vid_set_blink(0);
  if (dir_state.redraw_mode_line) dir_state.redraw_mode_line();
  msg_line("");
}

}  // namespace kiv
