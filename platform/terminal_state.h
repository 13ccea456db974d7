// The terminal back end's own state, shared by its signal handling, raw
// mode, input decoding and writer; nothing outside them includes this.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/cell_writer.h"
#include "platform/console_internal.h"

namespace kiv::tty {

constexpr int kDefaultEscDelay = 25;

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

extern Terminal term;

// Set from signal handlers and from input that finds the terminal gone.
extern volatile sig_atomic_t g_exit_signal;
// Where the signal handlers restore the terminal; -1 once it is closed.
extern int g_restore_fd;

int64_t monotonic_ms();
// Async-signal-safe: the signal handlers write with it too.
void write_all(int fd, const char* p, size_t n);
void flush_out();

void install_handlers();
// Copies what leaving the screen sends to where the handlers can reach it.
void prepare_restore_bytes();
// Serves what the handlers flagged; may end the program.
void handle_signals();

void read_size();
void enter_raw();
void leave_raw();

}  // namespace kiv::tty
