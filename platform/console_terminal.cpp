// The user's terminal: raw input decoded into PC key events, and a writer
// that sends only the cells that changed since the last update.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/cell_writer.h"
#include "platform/console_internal.h"
#include "platform/term_colours.h"

#include <curses.h>
#include <term.h>
#undef columns
#undef lines

namespace kiv {
namespace {

constexpr int kDefaultEscDelay = 25;
constexpr size_t kRestoreMax = 256;

struct Terminal {
  int fd = -1;
  bool active = false;     // raw mode and own screen in effect
  bool suspended = false;
  termios saved{};
  int esc_delay = kDefaultEscDelay;
  std::string enter_seq, leave_seq, hide_cursor, show_cursor, block_cursor,
      underline_cursor, reset_cursor_shape;
  // Keypad and cursor keys in their normal mode and no mouse reports: how
  // the program keeps the terminal, whatever a child left behind.
  std::string modes_off;
  std::vector<KeySequence> keys;
  int width = kConsoleCols, height = kConsoleRows;
  bool too_small = false;

  CellWriter writer;  // what the terminal shows now
  int shown_cursor_col = -1, shown_cursor_row = -1, shown_shape = -1;

  std::string inbuf;
  int64_t inbuf_since = 0;
  int64_t late_tail_until = 0;  // after a lone Esc settled by the timeout
  std::deque<KeyEvent> ready;
  std::string out;
  int wake[2] = {-1, -1};  // signal handlers write here to end a wait
};

Terminal term;

// Written from signal handlers, so plain and async-signal-safe.
volatile sig_atomic_t g_winch = 0;
volatile sig_atomic_t g_cont = 0;
volatile sig_atomic_t g_exit_signal = 0;
volatile sig_atomic_t g_break_on = 0;       // SIGINT is a break, not an end
volatile sig_atomic_t g_break_pending = 0;
char g_restore[kRestoreMax];
size_t g_restore_len = 0;
int g_restore_fd = -1;
termios g_restore_termios;
bool g_handlers_installed = false;

int64_t monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string cap(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

int num_cap(const char* name) { return tigetnum(const_cast<char*>(name)); }

void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void flush_out() {
  if (!term.out.empty()) write_all(term.fd, term.out.data(), term.out.size());
  term.out.clear();
}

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

void read_size() {
  winsize ws{};
  if (ioctl(term.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    term.width = ws.ws_col;
    term.height = ws.ws_row;
  }
  term.too_small = term.width < kConsoleCols || term.height < kConsoleRows;
}

bool term_name_starts(const char* prefix) {
  const char* t = std::getenv("TERM");
  return t && std::strncmp(t, prefix, std::strlen(prefix)) == 0;
}

ColourDepth detect_depth() {
  const int colours = num_cap("colors");
  // Plain xterm and screen descriptions claim 8 colours, yet the terminals
  // behind them nearly all show the bright set.
  const bool claims_too_few = term_name_starts("xterm") || term_name_starts("screen") ||
                              term_name_starts("tmux") || term_name_starts("rxvt") ||
                              term_name_starts("putty") || term_name_starts("konsole");
  return colour_depth_for(colours, claims_too_few);
}

void add_key(const char* capname, KeyEvent k) {
  const std::string s = cap(capname);
  if (!s.empty()) term.keys.push_back({s, k});
}

void load_keys() {
  term.keys.clear();
  add_key("kcuu1", key_for_scan(kScanUp));
  add_key("kcud1", key_for_scan(kScanDown));
  add_key("kcub1", key_for_scan(kScanLeft));
  add_key("kcuf1", key_for_scan(kScanRight));
  add_key("khome", key_for_scan(kScanHome));
  add_key("kend", key_for_scan(kScanEnd));
  add_key("kpp", key_for_scan(kScanPgUp));
  add_key("knp", key_for_scan(kScanPgDn));
  add_key("kich1", key_for_scan(kScanIns));
  add_key("kdch1", key_for_scan(kScanDel));
  add_key("kcbt", KeyEvent{kScanTab * 256, -kScanTab});
  static const char* const kF[] = {"kf1", "kf2", "kf3", "kf4", "kf5", "kf6",
                                   "kf7", "kf8", "kf9", "kf10"};
  for (int i = 0; i < 10; ++i) add_key(kF[i], key_for_scan(kScanF1 + i));
  add_key("kf11", key_for_scan(kScanF11));
  add_key("kf12", key_for_scan(kScanF12));
}

void prepare_restore_bytes() {
  const std::string s = "\033[0m\033[?7h" + term.modes_off + term.reset_cursor_shape + term.show_cursor +
                        term.leave_seq;
  g_restore_len = std::min(s.size(), kRestoreMax);
  std::memcpy(g_restore, s.data(), g_restore_len);
  g_restore_fd = term.fd;
  g_restore_termios = term.saved;
}

void enter_raw() {
  termios raw = term.saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(term.fd, TCSAFLUSH, &raw);
  term.out += term.enter_seq;
  term.out += term.modes_off;
  term.out += term.hide_cursor;
  term.out += "\033[?7l\033[0m\033[H\033[2J";  // no auto-wrap, so the last cell cannot scroll
  flush_out();
  term.active = true;
  term.writer.valid = false;
  term.shown_shape = -1;
  term.shown_cursor_col = term.shown_cursor_row = -1;
  read_size();
}

void leave_raw() {
  term.out += "\033[0m\033[?7h";
  term.out += term.modes_off;
  term.out += term.reset_cursor_shape;
  term.out += term.show_cursor;
  term.out += term.leave_seq;
  flush_out();
  tcsetattr(term.fd, TCSAFLUSH, &term.saved);
  term.active = false;
}

void move_to(int col, int row) { append_cursor_move(term.out, col, row); }

void draw_notice() {
  term.out += "\033[0m\033[H\033[2J";
  const std::string lines[] = {
      "DISK Kiv needs a terminal of at least 80x25.",
      "This one is " + std::to_string(term.width) + "x" + std::to_string(term.height) + ".",
      "Please make it larger, or press q to quit.",
  };
  for (int i = 0; i < 3 && i < term.height; ++i) {
    move_to(0, i);
    term.out += lines[i].substr(0, static_cast<size_t>(term.width));
  }
  term.out += term.hide_cursor;
  flush_out();
  term.writer.valid = false;
  term.shown_shape = -1;
}

void draw_cursor() {
  const int shape = console.cursor_shape;
  const bool visible = console_cursor_visible() && console.cursor_col >= 0 &&
                       console.cursor_col < kConsoleCols && console.cursor_row >= 0 &&
                       console.cursor_row < kConsoleRows;
  const int want = visible ? shape : 0;
  if (visible) move_to(console.cursor_col, console.cursor_row);
  if (want != term.shown_shape) {
    if (!visible) {
      term.out += term.hide_cursor;
    } else {
      const int start = (shape >> 8) & 0x1F, end = shape & 0x1F;
      term.out += (end - start >= 3) ? term.block_cursor : term.underline_cursor;
    }
    term.shown_shape = want;
  }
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

void drain_wake_pipe() {
  char buf[64];
  while (::read(term.wake[0], buf, sizeof buf) > 0) {
  }
}

// Waits up to timeout_ms (-1 forever) for input or a signal; appends what was
// read. False on a timeout.
bool wait_input(int timeout_ms) {
  pollfd fds[2] = {{term.fd, POLLIN, 0}, {term.wake[0], POLLIN, 0}};
  const int n = poll(fds, 2, timeout_ms);
  if (n < 0) return true;  // interrupted: let the caller look at the flags
  if (n == 0) return false;
  if (fds[1].revents) drain_wake_pipe();
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    char buf[256];
    const ssize_t r = ::read(term.fd, buf, sizeof buf);
    if (r > 0) {
      if (term.inbuf.empty()) term.inbuf_since = monotonic_ms();
      term.inbuf.append(buf, static_cast<size_t>(r));
    } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
      // The terminal has gone: end as after a hang-up.
      g_exit_signal = SIGHUP;
    }
  }
  return true;
}

// At the too-small notice nothing reaches the program, but q or Ctrl-C leave
// it the way a termination request does: the exit hook closes the catalogue.
void deliver_key(KeyEvent k) {
  if (!term.too_small) {
    term.ready.push_back(k);
    return;
  }
  if (k.code != 'q' && k.code != 'Q' && k.code != 3) return;
  term_close();
  if (console.exit_hook) console.exit_hook();
  std::fflush(stdout);
  _exit(0);
}

// The rest of a sequence whose Esc went out alone, while it may still come.
// kSkip with nothing consumed: the input stands on its own.
DecodeResult decode_after_lone_esc() {
  const bool late_final = monotonic_ms() >= term.late_tail_until;
  const DecodeResult r = decode_late_tail(term.inbuf, late_final, term.keys);
  if (r.status != DecodeStatus::kNeedMore) term.late_tail_until = 0;
  return r;
}

// Moves every complete key of the input buffer to the ready queue.
void decode_pending(bool final) {
  while (!term.inbuf.empty()) {
    DecodeResult r{DecodeStatus::kSkip, {}, 0};
    // Input that came after the window stands on its own.
    if (term.late_tail_until && term.inbuf_since > term.late_tail_until) term.late_tail_until = 0;
    if (term.late_tail_until) {
      r = decode_after_lone_esc();
      if (r.status == DecodeStatus::kNeedMore) return;
    }
    if (r.consumed == 0) {
      r = decode_key(term.inbuf, final, term.keys);
      if (r.status == DecodeStatus::kNeedMore) return;
      if (final && r.status == DecodeStatus::kKey && r.key.code == 27 && r.consumed == term.inbuf.size())
        term.late_tail_until = monotonic_ms() + kLateTailMs;
    }
    if (r.status == DecodeStatus::kKey) deliver_key(r.key);
    term.inbuf.erase(0, r.consumed);
    term.inbuf_since = monotonic_ms();
  }
}

bool escape_timed_out() {
  return !term.inbuf.empty() && monotonic_ms() - term.inbuf_since >= term.esc_delay;
}

}  // namespace

bool term_open(std::string& error, bool& mono) {
  std::setlocale(LC_ALL, "");
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && isatty(0) && isatty(1)) fd = fcntl(0, F_DUPFD_CLOEXEC, 3);
  if (fd < 0 || !isatty(fd)) {
    error = "no terminal";
    if (fd >= 0) ::close(fd);
    return false;
  }
  int err = 0;
  if (setupterm(nullptr, fd, &err) != OK) {
    error = "unknown terminal type";
    ::close(fd);
    return false;
  }
  if (tcgetattr(fd, &term.saved) != 0) {
    error = "cannot read the terminal settings";
    ::close(fd);
    return false;
  }
  if (term.wake[0] < 0 && pipe2(term.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = "cannot create a pipe";
    ::close(fd);
    return false;
  }
  term.fd = fd;
  const char* codeset = nl_langinfo(CODESET);
  term.writer.utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  const char* delay = std::getenv("ESCDELAY");
  term.esc_delay = delay && *delay ? std::atoi(delay) : kDefaultEscDelay;
  if (term.esc_delay < 1) term.esc_delay = 1;
  term.enter_seq = cap("smcup");
  term.leave_seq = cap("rmcup");
  // Every mouse mode and encoding a child may have asked for, then the
  // keypad back to its normal keys.
  term.modes_off = "\033[?1000l\033[?1002l\033[?1003l\033[?1005l\033[?1006l\033[?1015l" + cap("rmkx");
  term.hide_cursor = cap("civis");
  term.show_cursor = cap("cnorm");
  const std::string ss = cap("Ss");
  if (!ss.empty()) {
    term.block_cursor = term.show_cursor + tiparm(ss.c_str(), 2);
    term.underline_cursor = term.show_cursor + tiparm(ss.c_str(), 4);
    term.reset_cursor_shape = cap("Se");
    if (term.reset_cursor_shape.empty()) term.reset_cursor_shape = tiparm(ss.c_str(), 0);
  } else {
    const std::string vis = cap("cvvis");
    term.block_cursor = vis.empty() ? term.show_cursor : term.show_cursor + vis;
    term.underline_cursor = term.show_cursor;
  }
  term.writer.depth = detect_depth();
  mono = term.writer.depth == ColourDepth::kMono;
  load_keys();
  prepare_restore_bytes();
  install_handlers();
  term.inbuf.clear();
  term.ready.clear();
  enter_raw();
  return true;
}

void term_close() {
  if (term.fd < 0) return;
  if (term.active) leave_raw();
  term.suspended = false;
  g_restore_fd = -1;
  ::close(term.fd);
  term.fd = -1;
  if (term.writer.depth != ColourDepth::k16) {
    const char* name = std::getenv("TERM");
    std::fprintf(stderr,
                 "diskkiv: TERM=%s offers %s; if the terminal shows more, set "
                 "TERM=xterm-256color (tmux-256color inside tmux).\n",
                 name ? name : "",
                 term.writer.depth == ColourDepth::kMono ? "no colours" : "only 8 colours");
  }
}

void term_update(bool force) {
  if (!term.active) return;
  handle_signals();
  if (!term.active) return;
  console.last_update_ms = monotonic_ms();
  if (term.too_small) {
    if (!term.writer.valid && term.shown_shape != -2) {
      draw_notice();
      term.shown_shape = -2;  // notice on screen
    }
    return;
  }
  if (force) term.writer.valid = false;
  if (term.shown_shape == -2) {
    term.out += "\033[0m\033[2J";
    term.shown_shape = -1;
  }
  term.writer.render(console.cells, term.out);
  draw_cursor();
  flush_out();
}

bool term_key_ready() {
  if (!term.active) return !term.ready.empty();
  term_update(false);
  while (wait_input(0)) {
    handle_signals();
    if (term.inbuf.empty()) break;
    decode_pending(false);
    if (!term.ready.empty()) break;
  }
  decode_pending(escape_timed_out());
  return !term.ready.empty();
}

KeyEvent term_read_key() {
  for (;;) {
    if (!term.ready.empty()) {
      const KeyEvent k = term.ready.front();
      term.ready.pop_front();
      return k;
    }
    if (!term.active) return key_for_char(27);
    term_update(false);
    decode_pending(false);
    if (!term.ready.empty()) continue;
    int timeout = -1;
    if (!term.inbuf.empty()) {
      const int64_t left = term.late_tail_until
                               ? term.late_tail_until - monotonic_ms()
                               : term.esc_delay - (monotonic_ms() - term.inbuf_since);
      timeout = left > 0 ? static_cast<int>(left) : 0;
    }
    if (!wait_input(timeout)) decode_pending(true);
  }
}

void term_suspend() {
  if (!term.active) return;
  leave_raw();
  term.suspended = true;
}

void term_resume() {
  if (!term.suspended) return;
  term.suspended = false;
  enter_raw();
}

void term_pause(const std::string& text) {
  if (!term.suspended) {
    (void)term_read_key();
    return;
  }
  write_all(term.fd, text.data(), text.size());
  // One key, unechoed, without the line discipline; whatever else a key
  // sends is dropped when the program takes the terminal back.
  termios one = term.saved;
  one.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  one.c_cc[VMIN] = 1;
  one.c_cc[VTIME] = 0;
  tcsetattr(term.fd, TCSANOW, &one);
  char c;
  ssize_t r;
  do r = ::read(term.fd, &c, 1);
  while (r < 0 && errno == EINTR);
  tcsetattr(term.fd, TCSANOW, &term.saved);
}

void term_bell() {
  if (!term.active) return;
  term.out += '\a';
  flush_out();
}

int64_t term_now_ms() { return monotonic_ms(); }

void term_sleep_ms(int ms) {
  // Sleep in poll so signals (resize, terminate) are still served.
  const int64_t end = monotonic_ms() + ms;
  for (;;) {
    const int64_t left = end - monotonic_ms();
    if (left <= 0) return;
    if (term.wake[0] >= 0) {
      pollfd p = {term.wake[0], POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) > 0) drain_wake_pipe();
      if (term.active) term_update(false);
    } else {
      timespec ts{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000};
      nanosleep(&ts, nullptr);
    }
  }
}

void term_poll_signals() {
  if (term.active) handle_signals();
}

void term_set_break(bool on) { g_break_on = on ? 1 : 0; }

void term_poll_break() {
  if (!term.active) return;
  while (wait_input(0)) {
    if (term.inbuf.empty()) break;
  }
  constexpr char kCtrlC = 3;
  for (size_t at = term.inbuf.find(kCtrlC); at != std::string::npos; at = term.inbuf.find(kCtrlC)) {
    term.inbuf.erase(at, 1);
    if (console.break_handler) console.break_handler();
  }
}

bool console_stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }
bool console_stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace kiv
