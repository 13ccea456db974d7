// The application shell: start-up, the shared windows, shut-down.
#pragma once

#include <string>

#include "catalog/session.h"
#include "screen/screen.h"

namespace kiv {

struct ShellState {
  int start_drive = 0;
  std::string start_dir;  // current directory of the start drive, no leading '\'

  void reset();
};

extern ShellState shell;

// The whole program; answers the process exit status.
int shell_main();

// Start-up up to the first screen. -1 to go on, or an exit status to end with (the
// message has been printed).
int shell_startup();
// Runs the main menu until "QUIT to DOS".
void shell_main_loop();
void shell_shutdown();

// Creates every shared window with its shadow, border, fill and fixed texts.
// 0, or -1 when one cannot be created.
int create_shared_windows();

}  // namespace kiv
