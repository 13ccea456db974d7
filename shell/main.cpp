#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "shell/print_jobs.h"
#include "shell/shell.h"

namespace {

constexpr char kUsage[] =
    "usage: diskkiv [--help]\n"
    "\n"
    "Keeps a catalogue of diskettes filed in numbered trays and prints their\n"
    "labels and index reports. A full-screen program for a terminal of at least\n"
    "80x25 characters; it works in the directory it is started in, where it\n"
    "reads kivhost.ini and keeps kivcf.ini, and prints to kivprn.prn unless\n"
    "kivhost.ini names a printer. See diskkiv(1).\n";

}  // namespace

int main(int argc, char** argv) {
  // Asked for help, the program answers without touching the terminal.
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // The host's own settings come before anything remembers a drive or directory.
  kiv::dos_load_host_ini();
  kiv::dos_set_terminal_hooks(kiv::console_suspend, kiv::console_resume);
  kiv::printer_set_job_renderer(kiv::render_print_job);
  return kiv::shell_main();
}
