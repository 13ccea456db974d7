// Shared between the console front and its terminal back end.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "platform/console.h"

namespace kiv {

struct ConsoleState {
  ConsoleKind kind = ConsoleKind::kNone;
  Cell cells[kConsoleRows][kConsoleCols] = {};
  int cursor_col = 0, cursor_row = 0;
  int cursor_shape = 0x0607;
  bool blink = true;
  bool mono = false;
  std::string error;
  void (*exit_hook)() = nullptr;
  void (*break_handler)() = nullptr;
  int64_t last_update_ms = 0;  // set by the terminal back end

  // Memory back end.
  std::deque<KeyEvent> keys;
  std::function<void()> exhausted;
  std::function<bool(bool, KeyEvent&)> key_source;
  int64_t step_budget = 0, steps = 0;
  std::function<void()> budget_exceeded;
  int64_t clock_ms = 0;
  int bells = 0;
  int suspends = 0;
  bool closed = false;

  void reset_screen();
};

extern ConsoleState console;

// Terminal back end.
bool term_open(std::string& error, bool& mono);
void term_close();
void term_update(bool force);
bool term_key_ready();
KeyEvent term_read_key();
void term_suspend();
void term_resume();
// While suspended: text on the user's screen, then one key read there.
void term_pause(const std::string& text);
void term_bell();
int64_t term_now_ms();
void term_sleep_ms(int ms);
// Whether SIGINT is a break (true) or a request to end (false).
void term_set_break(bool on);
// Takes every Ctrl-C out of the bytes typed so far, each a break.
void term_poll_break();

}  // namespace kiv
