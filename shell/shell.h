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

// The shared windows with the texts of the shell's own commands as well.
// 0, or -1 when one cannot be created.
int create_program_windows();

// Puts the shell's state back; program_reset puts back every layer's, from
// the top down (the browser's windows go while the window table holds them).
void shell_reset();
void program_reset();

}  // namespace kiv
