// The writer: only the cells that changed since the last update go to the
// terminal, with the cursor's place and shape, or a notice while the
// terminal is too small for the screen.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/cell_writer.h"
#include "platform/console_internal.h"
#include "platform/terminal_state.h"

namespace kiv {
namespace tty {

// Goes on after a short write or an interrupted one; any other error drops the rest without a
// report. The signal handlers call it too, so it must stay with async-signal-safe calls.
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
  // Emptied even after a failed write, so old output is not sent again later.
  term.out.clear();
}

namespace {

void move_to(int col, int row) { append_cursor_move(term.out, col, row); }

void draw_notice() {
  term.out += "\033[0m\033[H\033[2J";
  const std::string lines[] = {
      "DISK Kiv needs a terminal of at least 80x25.",
      "This one is " + std::to_string(term.width) + "x" + std::to_string(term.height) + ".",
      "Please make it larger, or press q to quit.",
  };
  // Lines are cut to the width and the height, so the notice fits a terminal of any size.
  for (int i = 0; i < 3 && i < term.height; ++i) {
    move_to(0, i);
    term.out += lines[i].substr(0, static_cast<size_t>(term.width));
  }
  term.out += term.hide_cursor;
  flush_out();
  // The notice wiped the cells, so the next render must send them all; -1 matches no shape, so the
  // cursor's is sent again as well.
  term.writer.valid = false;
  term.shown_shape = -1;
}

void draw_cursor() {
  const int shape = console.cursor_shape;
  const bool visible = console_cursor_visible() && console.cursor_col >= 0 &&
                       console.cursor_col < kConsoleCols && console.cursor_row >= 0 &&
                       console.cursor_row < kConsoleRows;
  const int want = visible ? shape : 0;
  // Sent on each update, since drawing cells moves the terminal's own cursor.
  if (visible) move_to(console.cursor_col, console.cursor_row);
  if (want != term.shown_shape) {
    if (!visible) {
      term.out += term.hide_cursor;
    } else {
      // 0x0607 spans 7 - 6 = 1 and gives an underline; 0x0007 spans 7 and gives a block.
      const int start = (shape >> 8) & 0x1F, end = shape & 0x1F;
      term.out += (end - start >= 3) ? term.block_cursor : term.underline_cursor;
    }
    term.shown_shape = want;
  }
}

}  // namespace
}  // namespace tty

using tty::draw_cursor;
using tty::draw_notice;
using tty::flush_out;
using tty::handle_signals;
using tty::monotonic_ms;
using tty::term;

void term_update(bool force) {
  if (!term.active) return;
  handle_signals();
  // A break handler run by `handle_signals` may have closed or suspended the terminal.
  if (!term.active) return;
  console.last_update_ms = monotonic_ms();
  if (term.too_small) {
    // The notice is drawn once; a resize sets the shape back to -1, so it appears again with the
    // new size.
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
  // Comes after the cells, so that the cursor ends at its own place.
  draw_cursor();
  flush_out();
}

void term_bell() {
  if (!term.active) return;
  term.out += '\a';
  flush_out();
}

}  // namespace kiv
