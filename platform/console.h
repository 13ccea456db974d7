// The text screen and the keyboard of the machine: an 80x25 array of cells
// (code page 437 character in the low byte, attribute in the high byte), a
// hardware cursor, key events and a clock. Two back ends: the user's terminal
// and a memory console that tests drive and inspect.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

using Cell = uint16_t;

constexpr int kConsoleCols = 80;
constexpr int kConsoleRows = 25;

// ---- Keys -------------------------------------------------------------------
// bios: scan code * 256 + ASCII, as the BIOS keyboard service reports it.
// code: the ASCII code, or the negated scan code for keys without one.
struct KeyEvent {
  int bios = 0;
  int code = 0;
};
inline bool operator==(const KeyEvent& a, const KeyEvent& b) {
  return a.bios == b.bios && a.code == b.code;
}

// Scan codes of the keys the program names.
enum : int {
  kScanEsc = 0x01, kScanBackspace = 0x0E, kScanTab = 0x0F, kScanEnter = 0x1C,
  kScanF1 = 0x3B, kScanF10 = 0x44, kScanF11 = 0x85, kScanF12 = 0x86,
  kScanHome = 0x47, kScanUp = 0x48, kScanPgUp = 0x49, kScanLeft = 0x4B,
  kScanRight = 0x4D, kScanEnd = 0x4F, kScanDown = 0x50, kScanPgDn = 0x51,
  kScanIns = 0x52, kScanDel = 0x53,
};

// The event a PC keyboard gives for a character (code page 437), e.g. 'a' ->
// 0x1E61, Enter (13) -> 0x1C0D, Esc (27) -> 0x011B.
KeyEvent key_for_char(int ch);
// The event for a key without a character (F1..F12, arrows, Alt+letter).
KeyEvent key_for_scan(int scan);
// The event for a key_wait code: >= 0 a character, < 0 a negated scan code.
KeyEvent key_for_code(int code);
// Alt plus a character key: Alt-S gives scan 0x1F with no character.
KeyEvent key_for_alt(int ch);

// ---- Key decoder (pure) -----------------------------------------------------
// Terminal byte sequences -> key events. The table holds sequences the
// terminal's description announces; built-in knowledge of xterm, VT220, the
// Linux console, rxvt, PuTTY and tmux covers what it lacks.
struct KeySequence {
  std::string bytes;
  KeyEvent key;
};

enum class DecodeStatus {
  kKey,       // `key` is valid and `consumed` bytes were used
  kNeedMore,  // a prefix of a longer sequence; wait for more bytes
  kSkip,      // `consumed` bytes mean nothing to the program (mouse reports...)
};
struct DecodeResult {
  DecodeStatus status = DecodeStatus::kNeedMore;
  KeyEvent key;
  size_t consumed = 0;
};

// Decodes the first key of `input`. `final` says no more bytes will arrive in
// time (the Esc timeout ran out), so a lone Esc or a cut sequence is settled
// now instead of answering kNeedMore. Empty input gives kNeedMore.
DecodeResult decode_key(std::string_view input, bool final,
                        const std::vector<KeySequence>& table = {});

// A slow link can split a sequence so that the timeout settles its Esc as a
// key of its own and the rest ("[D", "OA") comes later. Given what arrived
// after such a lone Esc, decodes it as the tail of that sequence: kKey or kSkip
// with the tail's bytes consumed, kNeedMore while a tail may still be cut
// short; kSkip with nothing consumed when `input` is no tail and stands alone.
DecodeResult decode_late_tail(std::string_view input, bool final,
                              const std::vector<KeySequence>& table = {});
// How long after a lone Esc its tail is still taken as such.
constexpr int kLateTailMs = 500;

// ---- Back ends ---------------------------------------------------------------

enum class ConsoleKind { kNone, kTerminal, kMemory };

// Whether standard error goes to a terminal (command-line tools draw their
// progress there only then).
bool console_stderr_is_terminal();
// Whether standard output does: a listing meant for a person is then shown
// with its control bytes escaped.
bool console_stdout_is_terminal();

// Opens the user's terminal: locale, terminfo, raw mode, own screen. False
// (with a reason in console_error()) when there is no usable terminal.
bool console_open_terminal();
// Opens a memory console with blank cells, an empty key script and the clock
// at 0. Replaces any memory console already open.
void console_open_memory();
// Gives the terminal back (normal screen, cooked mode, cursor shown); a
// memory console stays readable by the test. Safe to call more than once.
void console_close();
ConsoleKind console_kind();
const std::string& console_error();

// Leaves the program's screen for a child program and comes back to it; the
// whole screen is redrawn on return.
void console_suspend();
void console_resume();
// Between the two: writes text on the user's own screen and waits there for
// one key, so that what a child printed can be read before the program's
// screen comes back. The memory console takes a scripted key.
void console_pause(const char* text);

// Runs before the process ends on SIGTERM, SIGHUP or SIGINT, outside the signal
// handler, after the terminal has been restored.
void console_set_exit_hook(void (*hook)());
// The break key: with a handler set, an interrupt signal (SIGINT) and a Ctrl-C
// typed while the program shows progress instead of reading keys (see
// console_update_if_due) call it, outside the signal handler, and the program
// goes on. Null puts back the default, where SIGINT ends the program. 0, or -1
// when the system refuses.
int console_set_break_handler(void (*handler)());

// ---- Video memory -----------------------------------------------------------
// Out-of-range positions are ignored.
void console_put(int col, int row, Cell cell);
Cell console_get(int col, int row);
// Sends what changed since the last update to the terminal. Reading keys,
// sleeping and closing do this too.
void console_update();
// The same, at most every few milliseconds: lets long runs of output without
// key reads show progress without a terminal write per cell.
void console_update_if_due();

// Hardware cursor. The shape is start line * 256 + end line as the BIOS keeps
// it; 0 or a start line with bit 5 set hides the cursor.
void console_set_cursor(int col, int row);
int console_cursor_col();
int console_cursor_row();
void console_set_cursor_shape(int shape);
int console_cursor_shape();
bool console_cursor_visible();

// Blinking attribute bit: the terminal always shows bright backgrounds, so
// this only records the request.
void console_set_blink(bool on);
bool console_blink();
// True when the display cannot show colours (fewer than 8 on the terminal).
bool console_mono();

// ---- Keyboard ---------------------------------------------------------------
bool console_key_ready();      // a key is waiting; does not wait
KeyEvent console_read_key();   // waits for a key

// ---- Clock and sound ----------------------------------------------------------
int64_t console_now_ms();      // monotonic milliseconds
void console_sleep_ms(int ms); // real sleep on the terminal; advances a memory clock
void console_bell();
// A tone is a bell followed by its duration on the clock; the terminal
// cannot choose a pitch.
void console_tone(int frequency, int ms);

// ---- Memory console (tests) ----------------------------------------------------
// Queues keys for console_read_key. When the script is empty, reading a key
// calls the exhausted handler, which by default throws ConsoleScriptExhausted
// so the test fails at once instead of waiting.
struct ConsoleScriptExhausted {
  const char* what() const { return "memory console: no scripted key left"; }
};
void console_memory_push_key(KeyEvent key);
void console_memory_push_code(int code);            // a key_wait code
void console_memory_push_text(std::string_view s);  // one key per character (ASCII)
// Terminal bytes, decoded as the terminal back end would decode them.
void console_memory_push_bytes(std::string_view bytes);
size_t console_memory_keys_left();
void console_memory_set_exhausted_handler(std::function<void()> handler);
void console_memory_advance_ms(int64_t ms);
// Keys made on demand: with the script empty, a read asks the source for the
// next key (polling = false) and so does a look for a waiting key (polling =
// true), which may answer false for "none yet". Null turns it off.
void console_memory_set_key_source(std::function<bool(bool polling, KeyEvent& key)> source);
// A loop that never reads a key again: after `budget` console calls without a
// key taken, `exceeded` runs (it is expected to end the run). 0 turns it off.
void console_memory_set_step_budget(int64_t budget, std::function<void()> exceeded);
// Makes the memory console a display without colours (before vid_init).
void console_memory_set_mono(bool mono);
int console_memory_bells();
// Row text as UTF-8 (each cell's character through the code page table) and
// the attribute of one cell.
std::string console_memory_row_text(int row);
int console_memory_attr(int col, int row);
// Counts of suspend/resume and whether console_close ran since opening.
int console_memory_suspends();
bool console_memory_closed();

}  // namespace kiv
