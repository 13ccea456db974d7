// Ctrl-C, SIGTERM and SIGHUP taken as a request to stop, for a batch that
// ends cleanly between two of its steps. A second such signal ends the
// program at once, as the signal would have.
#pragma once

namespace kiv {

void stop_signals_install();
// The first stop signal caught (2, 15 or 1), 0 while none came.
int stop_signal();
// The exit status a program stopped by that signal gives: 128 + its number.
int stop_signal_status(int sig);

}  // namespace kiv
