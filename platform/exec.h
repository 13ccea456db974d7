// Running child programs and the command processor, and the environment.
// The program waits for every child; the terminal is handed to it through
// the hooks the console registers.
#pragma once

#include <string>
#include <vector>

namespace kiv {

// Called before a child starts and after it ends (the console's suspend and
// resume); null hooks do nothing.
void dos_set_terminal_hooks(void (*suspend)(), void (*resume)());

// Runs a program file (a DOS path) with the given arguments, directly and
// without a shell, so no argument is ever interpreted, in the current DOS
// directory. The child's exit status (128 + signal when killed), or -1 when
// it could not be started.
int dos_exec(const char* dos_path, const std::vector<std::string>& args);

// True for a regular file the host may run (its execute permission).
bool dos_is_host_program(const char* dos_path);

// The command processor: COMSPEC when set, else $SHELL, else /bin/sh.
std::string dos_command_processor();
// Runs the command processor interactively and waits. Its exit status, -1
// when it could not be started.
int dos_run_shell();
// Runs a script file (a DOS path) through the command processor as its only
// argument, so the file's name is never read as a command.
int dos_run_script(const char* dos_path);
// Runs command text through the command processor ("-c"). The text is
// interpreted by it: never pass text that came from outside the program.
int dos_run_command(const std::string& command);

// Value of an environment variable; false when it is not set.
bool dos_getenv(const char* name, std::string& value);

}  // namespace kiv
