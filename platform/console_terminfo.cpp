// Opening the user's terminal: its terminfo description gives the screen's
// sequences, the cursor shapes, the colours it shows and the keys it sends.
#include <fcntl.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console_internal.h"
#include "platform/term_colours.h"
#include "platform/terminal_state.h"

#include <curses.h>
#include <term.h>
#undef columns
#undef lines

namespace kiv {
namespace tty {

// The one terminal state that term_open fills and term_close shuts down. A negative fd means no
// terminal is open.
Terminal term;

namespace {

std::string cap(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  // tigetstr gives null for an absent capability and -1 for a name that is no string capability.
  // Both become an empty string, so callers can append the result without checking.
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

int num_cap(const char* name) { return tigetnum(const_cast<char*>(name)); }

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
  // A key the description lacks is left out, since an empty sequence is a prefix of any input.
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
  // Back-tab is spelled out by hand, with the tab scan in the high byte and its negative in the
  // second field.
  add_key("kcbt", KeyEvent{kScanTab * 256, -kScanTab});
  static const char* const kF[] = {"kf1", "kf2", "kf3", "kf4", "kf5", "kf6",
                                   "kf7", "kf8", "kf9", "kf10"};
  // This relies on the scans from kScanF1 on being consecutive for ten keys: i = 9 pairs kf10 with
  // kScanF1 + 9. F11 and F12 are named separately below.
  for (int i = 0; i < 10; ++i) add_key(kF[i], key_for_scan(kScanF1 + i));
  add_key("kf11", key_for_scan(kScanF11));
  add_key("kf12", key_for_scan(kScanF12));
}

}  // namespace
}  // namespace tty

using tty::cap;
using tty::detect_depth;
using tty::enter_raw;
using tty::g_restore_fd;
using tty::install_handlers;
using tty::kDefaultEscDelay;
using tty::leave_raw;
using tty::load_keys;
using tty::prepare_restore_bytes;
using tty::term;

// Each failing step sets error, closes fd and returns false, leaving mono untouched.
bool term_open(std::string& error, bool& mono) {
  std::setlocale(LC_ALL, "");
  // /dev/tty reaches the controlling terminal even when standard input or output is redirected.
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The duplicate gets a number of 3 or more, so closing it later leaves standard input open.
  if (fd < 0 && isatty(0) && isatty(1)) fd = fcntl(0, F_DUPFD_CLOEXEC, 3);
  if (fd < 0 || !isatty(fd)) {
    error = "no terminal";
    if (fd >= 0) ::close(fd);
    return false;
  }
  int err = 0;
  // With an error pointer, setupterm returns on failure instead of ending the program. It must
  // come before any cap call, which reads the description it loads.
  if (setupterm(nullptr, fd, &err) != OK) {
    error = "unknown terminal type";
    ::close(fd);
    return false;
  }
  // Taken before enter_raw changes anything, because these are the settings given back on leaving.
  if (tcgetattr(fd, &term.saved) != 0) {
    error = "cannot read the terminal settings";
    ::close(fd);
    return false;
  }
  // The pipe outlives term_close, so a second opening reuses it. Being non-blocking, it can
  // neither stall a signal handler when full nor hold up a drain when empty.
  if (term.wake[0] < 0 && pipe2(term.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = "cannot create a pipe";
    ::close(fd);
    return false;
  }
  term.fd = fd;
  // The codeset follows the locale chosen by setlocale above; without that call it would be the C
  // locale's.
  const char* codeset = nl_langinfo(CODESET);
  term.writer.utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  const char* delay = std::getenv("ESCDELAY");
  term.esc_delay = delay && *delay ? std::atoi(delay) : kDefaultEscDelay;
  // Text that is no number becomes 0 in atoi, so ESCDELAY=abc ends as 1 ms here.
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
    // Both shapes begin with show_cursor, so sending one also brings back a hidden cursor.
    term.block_cursor = term.show_cursor + tiparm(ss.c_str(), 2);
    term.underline_cursor = term.show_cursor + tiparm(ss.c_str(), 4);
    term.reset_cursor_shape = cap("Se");
    // Without Se, shape 0 asks the terminal for its default cursor.
    if (term.reset_cursor_shape.empty()) term.reset_cursor_shape = tiparm(ss.c_str(), 0);
  } else {
    const std::string vis = cap("cvvis");
    term.block_cursor = vis.empty() ? term.show_cursor : term.show_cursor + vis;
    term.underline_cursor = term.show_cursor;
  }
  term.writer.depth = detect_depth();
  mono = term.writer.depth == ColourDepth::kMono;
  load_keys();
  // The order matters: the restore bytes are built from the sequences above, the handlers use
  // those bytes, and raw mode starts only when both are in place.
  prepare_restore_bytes();
  install_handlers();
  term.inbuf.clear();
  term.ready.clear();
  enter_raw();
  return true;
}

void term_close() {
  // A repeated call ends here, so closing twice does no harm.
  if (term.fd < 0) return;
  if (term.active) leave_raw();
  term.suspended = false;
  // Cleared before the close, so a signal handler cannot write to a descriptor number that is
  // closed or already reused.
  g_restore_fd = -1;
  ::close(term.fd);
  term.fd = -1;
  // Printed after leave_raw, so the hint lands on the user's ordinary screen.
  if (term.writer.depth != ColourDepth::k16) {
    const char* name = std::getenv("TERM");
    std::fprintf(stderr,
                 "diskkiv: TERM=%s offers %s; if the terminal shows more, set "
                 "TERM=xterm-256color (tmux-256color inside tmux).\n",
                 name ? name : "",
                 term.writer.depth == ColourDepth::kMono ? "no colours" : "only 8 colours");
  }
}

bool console_stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }
bool console_stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace kiv
