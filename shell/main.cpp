#include <cstdio>
#include <string>

#include "platform/command_line.h"
#include "platform/platform.h"
#include "shell/print_jobs.h"
#include "shell/shell.h"

namespace {

constexpr char kUsage[] =
    "usage: diskkiv\n"
    "       diskkiv --help | --version\n"
    "\n"
    "Keeps a catalogue of diskettes filed in numbered trays and prints their\n"
    "labels and index reports. A full-screen program for a terminal of at least\n"
    "80x25 characters; it works in the directory it is started in, where it\n"
    "reads kivhost.ini and keeps kivcf.ini, and prints to kivprn.prn unless\n"
    "kivhost.ini names a printer. See diskkiv(1).\n";

// -1 to start the program, else the exit status: it takes no arguments but
// the two that answer without touching the terminal.
int arguments(int argc, char** argv) {
  if (argc < 2) return -1;
  const std::string arg = argv[1];
  if (argc == 2 && (arg == "--help" || arg == "-h")) {
    std::fputs(kUsage, stdout);
    return kiv::cli_close_stdout("diskkiv", 0);
  }
  if (argc == 2 && arg == "--version") return kiv::cli_close_stdout("diskkiv", kiv::cli_version("diskkiv"));
  if (arg.size() > 1 && arg[0] == '-' && arg != "--help" && arg != "-h" && arg != "--version")
    return kiv::cli_usage_error("diskkiv", "unknown option " + arg);
  return kiv::cli_usage_error("diskkiv", "takes no arguments; '" + std::string(argv[argc == 2 ? 1 : 2]) +
                                             "' is one too many");
}

}  // namespace

int main(int argc, char** argv) {
  if (const int status = arguments(argc, argv); status >= 0) return status;
  // The host's own settings come before anything remembers a drive or directory.
  kiv::dos_load_host_ini();
  kiv::dos_set_terminal_hooks(kiv::console_suspend, kiv::console_resume);
  kiv::printer_set_job_renderer(kiv::render_print_job);
  return kiv::shell_main();
}
