/*
 * The handler keeps the first stop signal in a flag for the program to poll, and gives a later one
 * its default action.
 */
#include "platform/stop_signals.h"

#include <csignal>

namespace kiv {
namespace {

volatile std::sig_atomic_t caught = 0;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void on_stop(int sig) {
  if (caught) {
    std::signal(sig, SIG_DFL);
    // The signal is blocked while its handler runs, so this one takes effect on return.
    std::raise(sig);
    return;
  }
  caught = sig;
}

}  // namespace

void stop_signals_install() {
  caught = 0;
  for (int sig : kStopSignals) {
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;  // a read or write in progress goes on
    sigaction(sig, &sa, nullptr);
  }
}

int stop_signal() { return caught; }

int stop_signal_status(int sig) { return 128 + sig; }

}  // namespace kiv
