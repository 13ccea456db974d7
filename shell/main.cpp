#include "platform/platform.h"
#include "shell/print_jobs.h"
#include "shell/shell.h"

int main() {
  // The host's own settings come before anything remembers a drive or directory.
  kiv::dos_load_host_ini();
  kiv::dos_set_terminal_hooks(kiv::console_suspend, kiv::console_resume);
  kiv::printer_set_job_renderer(kiv::render_print_job);
  return kiv::shell_main();
}
