#include <cstdio>

#include "engine/engine.h"
#include "platform/critical.h"
#include "platform/dos.h"
#include "print/print.h"
#include "shell/commands.h"
#include "shell/config.h"
#include "shell/db_utilities.h"
#include "shell/handlers.h"
#include "shell/main_menu.h"
#include "shell/print_jobs.h"
#include "shell/shell.h"
#include "shell/title.h"

namespace kiv {

ShellState shell;

namespace {

constexpr int kBufferCount = 22, kBlockSize = 512;

// A request to end from outside must not lose what the open catalogue holds
// in the buffer pool.
void close_engine_at_exit() {
  // The terminal is gone: a device failing now cannot be asked about.
  dos_set_critical_handler(nullptr);
  (void)db_terminate();
  session.catalog_db = nullptr;
  session.ix = CatalogIndexes{};
}

int out_of_memory() {
  vid_restore();
  std::fputs("\n\nNot enough memory\n", stdout);
  return 255;
}

}  // namespace

int shell_startup() {
  const int refused = install_break_handler();
  if (refused >= 0) return refused;
  if (vid_init() == -1) {
    std::fputs("Error in setting video mode .. Aborting\n", stdout);
    if (!console_error().empty()) std::fprintf(stderr, "diskkiv: %s\n", console_error().c_str());
    return 0;
  }
  install_critical_handler();
  console_set_exit_hook(close_engine_at_exit);
  vid_set_blink(0);
  scr_clear(14, 0);
  shell.start_drive = dos_get_drive();
  if (dos_get_cwd(0, shell.start_dir) != 0) shell.start_dir.clear();
  cur_show(0);
  scr_capture(video_state.columns, video_state.rows);
  if (create_static_menus() < 0 || create_program_windows() < 0) return out_of_memory();
  load_config();
  scr_clear(14, 0);
  title_screen();
  scr_clear(14, 0);
  vid_set_blink(0);
  if (create_reports_menu() < 0) return out_of_memory();
  db_set_progress(show_processing_record);
  dos_set_drive(dos_get_drive());
  session.drive_count = dos_drive_count();
  if (db_initialize(kBufferCount, kBlockSize) != kDbSuccess) {
    vid_restore();
    std::fputs("\nNot enough memory for BUFFER POOL ... Decrease 'Buffers=^ in", stdout);
    std::fputs("\nCONFIG.SYS file and/or remove Memory resident programs\n", stdout);
    std::fflush(stdout);
    return 0;
  }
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
  // Every changed block reaches the files, while a failing device can still
  // be asked about on the screen.
  (void)db_terminate();  // a failing device was asked about on the way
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
