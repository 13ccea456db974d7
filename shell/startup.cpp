#include <cstdio>

#include "platform/dos.h"
#include "shell/commands.h"
#include "shell/main_menu.h"
#include "shell/print_jobs.h"
#include "shell/shell.h"
#include "shell/title.h"

namespace kiv {

ShellState shell;

namespace {

int out_of_memory() {
  vid_restore();
  std::fputs("\n\nNot enough memory\n", stdout);
  return 255;
}

}  // namespace

int shell_startup() {
  if (vid_init() == -1) {
    std::fputs("Error in setting video mode .. Aborting\n", stdout);
    if (!console_error().empty()) std::fprintf(stderr, "diskkiv: %s\n", console_error().c_str());
    return 0;
  }
  vid_set_blink(0);
  scr_clear(14, 0);
  shell.start_drive = dos_get_drive();
  if (dos_get_cwd(0, shell.start_dir) != 0) shell.start_dir.clear();
  cur_show(0);
  scr_capture(video_state.columns, video_state.rows);
  if (create_static_menus() < 0 || create_shared_windows() < 0) return out_of_memory();
  scr_clear(14, 0);
  title_screen();
  scr_clear(14, 0);
  vid_set_blink(0);
  if (create_reports_menu() < 0) return out_of_memory();
  dos_set_drive(dos_get_drive());
  session.drive_count = dos_drive_count();
  win_show(session.windows.backdrop.win, 0, 1, 1);
  win_show(session.windows.msgline.win, 0, 22, 1);
  show_main_menu();
  return -1;
}

void shell_main_loop() { run_main_menu(); }

void shell_shutdown() {
  finish_print_job();
  win_hide(shell_menus.main);
  win_hide(session.windows.backdrop.win);
  win_hide(session.windows.msgline.win);
  vid_restore();
  vid_set_blink(0);
  dos_set_drive(shell.start_drive);
  const std::string dir = std::string(1, static_cast<char>('A' + shell.start_drive)) + ":\\" +
                          shell.start_dir;
  dos_chdir(dir.c_str());
  std::fputs("\nPlease remember to backup your data files ...\n", stdout);
  std::fflush(stdout);
  cur_show(1);
}

int shell_main() {
  install_menu_commands();
  const int status = shell_startup();
  if (status >= 0) return status;
  shell_main_loop();
  shell_shutdown();
  return 0;
}

}  // namespace kiv
