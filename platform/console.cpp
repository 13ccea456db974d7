/*
 * Front of the text console: calls that reach a device go either to the terminal back end or to
 * counters, a key queue and a clock kept in memory, chosen by `console.kind`. Both kinds share one
 * global state, where drawing calls only change cells and cursor fields; the terminal sees them at
 * the next `term_update`. Opening a console sets the kind and blanks the screen, so it comes
 * before drawing. With no console open, drawing still changes the state, no key is ever ready and
 * a read gives Esc.
 */
#include <stdexcept>

#include "platform/console_internal.h"
#include "platform/cp437.h"

namespace kiv {

ConsoleState console;

void ConsoleState::reset_screen() {
  // 0x0720 is a space (0x20) with attribute 0x07.
  for (auto& row : cells)
    for (auto& c : row) c = 0x0720;
  cursor_col = cursor_row = 0;
  cursor_shape = 0x0607;
  blink = true;
}

namespace {

bool is_memory() { return console.kind == ConsoleKind::kMemory; }
bool is_terminal() { return console.kind == ConsoleKind::kTerminal; }

}  // namespace

// The kind changes only once `term_open` has succeeded, so after a failure the calls still go
// where they went before, though the cells are already blank. A second call on an open terminal
// leaves its screen alone.
bool console_open_terminal() {
  if (is_terminal()) return true;
  console.reset_screen();
  console.error.clear();
  bool mono = false;
  if (!term_open(console.error, mono)) return false;
  console.mono = mono;
  console.kind = ConsoleKind::kTerminal;
  term_update(true);
  return true;
}

void console_open_memory() {
  // The terminal is given back while the kind still says there is one; the exit hook and break
  // handler stay set.
  if (is_terminal()) term_close();
  console.kind = ConsoleKind::kMemory;
  console.reset_screen();
  console.mono = false;
  console.keys.clear();
  console.exhausted = nullptr;
  console.clock_ms = 0;
  console.bells = 0;
  console.suspends = 0;
  console.closed = false;
}

// The last changes are drawn before the terminal is given back. The kind then becomes kNone, so a
// second call does nothing; a memory console keeps its kind and its cells.
void console_close() {
  if (is_terminal()) {
    term_update(false);
    term_close();
    console.kind = ConsoleKind::kNone;
  } else if (is_memory()) {
    console.closed = true;
  }
}

ConsoleKind console_kind() { return console.kind; }
const std::string& console_error() { return console.error; }

void console_suspend() {
  if (is_terminal()) {
    term_update(false);
    term_suspend();
  } else if (is_memory()) {
    ++console.suspends;
  }
}

void console_resume() {
  if (is_terminal()) {
    term_resume();
    // The child may have written anywhere, so every cell is sent again, not just those changed.
    term_update(true);
  }
}

void console_pause(const char* text) {
  if (is_terminal()) {
    // `term_pause` takes a std::string, which must not be built from a null pointer.
    term_pause(text ? text : "");
  } else if (is_memory()) {
    (void)console_read_key();
  }
}

void console_set_exit_hook(void (*hook)()) { console.exit_hook = hook; }

int console_set_break_handler(void (*handler)()) {
  // Stored before the flag goes on, so a SIGINT taken as a break finds its handler.
  console.break_handler = handler;
  term_set_break(handler != nullptr);
  return 0;
}

void console_put(int col, int row, Cell cell) {
  if (col < 0 || row < 0 || col >= kConsoleCols || row >= kConsoleRows) return;
  console.cells[row][col] = cell;
}

Cell console_get(int col, int row) {
  // 0 marks a place off the screen; a blank cell is 0x0720.
  if (col < 0 || row < 0 || col >= kConsoleCols || row >= kConsoleRows) return 0;
  return console.cells[row][col];
}

void console_update() {
  if (is_terminal()) term_update(false);
}

// The position is kept unchecked; `draw_cursor` hides a cursor that lies off the screen.
void console_set_cursor(int col, int row) {
  console.cursor_col = col;
  console.cursor_row = row;
}
int console_cursor_col() { return console.cursor_col; }
int console_cursor_row() { return console.cursor_row; }

// The mask keeps six bits of each byte, so the hiding bit survives: 0x2607 has start line byte
// 0x26, and 0x26 & 0x20 is not zero, which makes the cursor invisible.
void console_set_cursor_shape(int shape) { console.cursor_shape = shape & 0x3F3F; }
int console_cursor_shape() { return console.cursor_shape; }
bool console_cursor_visible() {
  const int start = console.cursor_shape >> 8;
  return console.cursor_shape != 0 && !(start & 0x20);
}

void console_set_blink(bool on) { console.blink = on; }
bool console_blink() { return console.blink; }
bool console_mono() { return console.mono; }

bool console_key_ready() {
  if (is_terminal()) return term_key_ready();
  if (is_memory()) return !console.keys.empty();
  return false;
}

KeyEvent console_read_key() {
  if (is_terminal()) return term_read_key();
  if (is_memory()) {
    if (console.keys.empty()) {
      // The handler may queue more keys, so the queue is looked at again before giving up.
      if (console.exhausted) console.exhausted();
      if (console.keys.empty()) throw ConsoleScriptExhausted{};
    }
    const KeyEvent k = console.keys.front();
    console.keys.pop_front();
    return k;
  }
  return key_for_char(27);
}

int64_t console_now_ms() {
  if (is_memory()) return console.clock_ms;
  return term_now_ms();
}

void console_sleep_ms(int ms) {
  if (ms <= 0) return;
  if (is_memory()) {
    console.clock_ms += ms;
  } else {
    // Drawn first, so that the screen is up to date during the wait.
    console_update();
    term_sleep_ms(ms);
  }
}

void console_bell() {
  if (is_terminal()) term_bell();
  else if (is_memory()) ++console.bells;
}

void console_tone(int /*frequency*/, int ms) {
  console_bell();
  console_sleep_ms(ms);
}

void console_memory_push_key(KeyEvent key) { console.keys.push_back(key); }
void console_memory_push_code(int code) { console.keys.push_back(key_for_code(code)); }
void console_memory_push_text(std::string_view s) {
  // Without the cast, characters from 0x80 up would be negative where char is signed.
  for (char c : s) console.keys.push_back(key_for_char(static_cast<unsigned char>(c)));
}

void console_memory_push_bytes(std::string_view bytes) {
  while (!bytes.empty()) {
    // `final` is true because nothing follows the script: a lone Esc at its end is settled as a
    // key.
    const DecodeResult r = decode_key(bytes, true);
    // Without this, an answer that uses no bytes would loop forever.
    if (r.consumed == 0) break;
    if (r.status == DecodeStatus::kKey) console.keys.push_back(r.key);
    bytes.remove_prefix(r.consumed);
  }
}

size_t console_memory_keys_left() { return console.keys.size(); }
void console_memory_set_exhausted_handler(std::function<void()> handler) {
  console.exhausted = std::move(handler);
}
void console_memory_advance_ms(int64_t ms) { console.clock_ms += ms; }
void console_memory_set_mono(bool mono) { console.mono = mono; }
int console_memory_bells() { return console.bells; }

std::string console_memory_row_text(int row) {
  std::string out;
  if (row < 0 || row >= kConsoleRows) return out;
  for (Cell c : console.cells[row]) utf8_append(out, cp437_to_unicode(static_cast<uint8_t>(c & 0xFF)));
  return out;
}

int console_memory_attr(int col, int row) { return console_get(col, row) >> 8; }
int console_memory_suspends() { return console.suspends; }
bool console_memory_closed() { return console.closed; }

}  // namespace kiv

namespace kiv {

void console_update_if_due() {
  if (console.kind != ConsoleKind::kTerminal) return;
  static constexpr int64_t kInterval = 30;
  const int64_t now = term_now_ms();
  // `term_update` sets the time, so updates made elsewhere count too: after one at 1000, a call at
  // 1029 returns and one at 1030 draws. The look for Ctrl-C keeps the same pace.
  if (now - console.last_update_ms < kInterval) return;
  term_update(false);
  // Nothing reads keys while progress is shown, so a Ctrl-C typed now is a break.
  if (console.break_handler) term_poll_break();
}

}  // namespace kiv
