// Raw mode and the program's own screen: taken on opening, given back to a
// child or a stop, and taken again on its return.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/console_internal.h"
#include "platform/terminal_state.h"

namespace kiv {
namespace tty {

void read_size() {
  winsize ws{};
  if (ioctl(term.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    term.width = ws.ws_col;
    term.height = ws.ws_row;
  }
  term.too_small = term.width < kConsoleCols || term.height < kConsoleRows;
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

}  // namespace tty

using tty::enter_raw;
using tty::leave_raw;
using tty::term;
using tty::write_all;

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

}  // namespace kiv
