// Signals while the program holds the terminal: resizes, stops and ends are
// served between keys, and a fault puts the terminal back before the core.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console_internal.h"
#include "platform/terminal_state.h"

namespace kiv {
namespace tty {

volatile sig_atomic_t g_exit_signal = 0;
int g_restore_fd = -1;

namespace {

constexpr size_t kRestoreMax = 256;

// Written from signal handlers, so plain and async-signal-safe.
volatile sig_atomic_t g_winch = 0;
volatile sig_atomic_t g_cont = 0;
volatile sig_atomic_t g_break_on = 0;       // SIGINT is a break, not an end
volatile sig_atomic_t g_break_pending = 0;
char g_restore[kRestoreMax];
size_t g_restore_len = 0;
termios g_restore_termios;
bool g_handlers_installed = false;

void wake_up() {
  const char b = 1;
  if (term.wake[1] >= 0) {
    const ssize_t r = ::write(term.wake[1], &b, 1);
    (void)r;
  }
}

void restore_from_signal() {
  if (g_restore_fd < 0) return;
  tcsetattr(g_restore_fd, TCSAFLUSH, &g_restore_termios);
  write_all(g_restore_fd, g_restore, g_restore_len);
}

void on_crash(int sig) {
  restore_from_signal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void on_exit_signal(int sig) {
  if (sig == SIGINT && g_break_on) {
    g_break_pending = 1;
    wake_up();
    return;
  }
  if (g_exit_signal) {
    // A second request while the first waits: leave now.
    restore_from_signal();
    _exit(128 + sig);
  }
  g_exit_signal = sig;
  wake_up();
}

void on_winch(int) {
  g_winch = 1;
  wake_up();
}

void on_cont(int) {
  g_cont = 1;
  wake_up();
}

void at_exit() {
  if (term.active || term.suspended) term_close();
}

// Stopped from outside (the keyboard's Ctrl-Z is a key in raw mode): the
// shell gets its terminal back while the program waits, and the screen is
// entered anew when it goes on.
void on_stop(int sig) {
  const int saved = errno;
  restore_from_signal();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  // Continued.
  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_stop;
  sigaction(sig, &sa, nullptr);
  g_cont = 1;
  wake_up();
  errno = saved;
}

// Signals whose default would end the program with the terminal left raw:
// asked to end, the program restores the terminal first.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP,  SIGINT,  SIGUSR1,   SIGUSR2, SIGALRM,
                               SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR,
#ifdef SIGSTKFLT
                               SIGSTKFLT,
#endif
};
// Signals of a fault: the terminal is restored and the default (a core) follows.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS};
// A write to a closed pipe or past the file-size limit then fails with its
// error, which the program reports, instead of ending it.
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

}  // namespace

void install_handlers() {
  if (g_handlers_installed) return;
  g_handlers_installed = true;
  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_winch;
  sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = on_cont;
  sigaction(SIGCONT, &sa, nullptr);
  // Only the stop a user asks for: SIGTTIN and SIGTTOU come to a program in
  // the background, which must not touch the terminal's modes.
  sa.sa_handler = on_stop;
  sigaction(SIGTSTP, &sa, nullptr);
  sa.sa_handler = SIG_IGN;
  for (int s : kIgnoredSignals) sigaction(s, &sa, nullptr);
  sa.sa_handler = on_exit_signal;
  // Raw mode keeps Ctrl-C a key, so an interrupt comes from outside and asks
  // the program to end as a termination request does.
  for (int s : kEndSignals) sigaction(s, &sa, nullptr);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaction(s, &sa, nullptr);
  sa.sa_handler = on_crash;
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int s : kCrashSignals) sigaction(s, &sa, nullptr);
  std::atexit(at_exit);
}

void prepare_restore_bytes() {
  const std::string s = "\033[0m\033[?7h" + term.modes_off + term.reset_cursor_shape + term.show_cursor +
                        term.leave_seq;
  g_restore_len = std::min(s.size(), kRestoreMax);
  std::memcpy(g_restore, s.data(), g_restore_len);
  g_restore_fd = term.fd;
  g_restore_termios = term.saved;
}

void handle_signals() {
  if (g_cont) {
    g_cont = 0;
    if (term.active) {
      // Stopped and continued from outside: the shell may have reset the terminal.
      enter_raw();
    }
  }
  if (g_winch) {
    g_winch = 0;
    read_size();
    term.writer.valid = false;
    term.shown_shape = -1;
    if (term.active && !term.too_small) {
      term.out += "\033[0m\033[2J";
    }
  }
  if (g_break_pending) {
    g_break_pending = 0;
    if (console.break_handler) console.break_handler();
  }
  if (g_exit_signal) {
    const int sig = g_exit_signal;
    term_close();
    if (console.exit_hook) console.exit_hook();
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(128 + sig);
  }
}

}  // namespace tty

void term_set_break(bool on) { tty::g_break_on = on ? 1 : 0; }

}  // namespace kiv
