#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "catalog/session.h"
#include "print/print.h"
#include "screen/screen.h"

namespace kiv {
namespace {

constexpr int kAbortMask = 0x1F;  // Esc, ";", "[" and "{" share their low five bits
constexpr int kShadowSide = 3, kShadowAttribute = 0, kFullBlock = 219;
constexpr const char* kSeparator = "├─────────────────────────────────────┤";
constexpr const char* kChoices = "<ESC> to Abort    <ENTER> continue";
constexpr const char kSpinner[] = "\\|/-";
constexpr int kProgressCol = 5, kProgressRow = 4;

// The two printer windows are made per question: a failure to get one
// leaves nothing sensible to do but stop.
Window* make_printer_window(int fg, int bg) {
  Window* w = nullptr;
  if (win_create(&w, 40, 7) < 0) {
    vid_restore();
    std::fputs("\n\nNot enough memory\n", stdout);
    std::exit(255);
  }
  win_add_shadow(w, nullptr, kShadowSide, kShadowAttribute, kFullBlock);
  win_add_border(w, nullptr, 'd', 's', fg, bg);
  win_fill(w, nullptr, fg, bg, ' ');
  return w;
}

// Enter or Esc; any other key is refused with a beep.
int wait_enter_or_esc() {
  for (;;) {
    const int key = key_wait();
    if (key == kKeyEnter || key == kKeyEsc) return key;
    error_beep();
  }
}

}  // namespace

int ask_printer_ready() {
  // What an earlier run left with the device is on paper before the user
  // readies the printer for the next; a failure there was answered in its
  // own window, and the new run starts afresh either way.
  prn_state.cancelled = false;
  (void)prn_flush();
  prn_state.cancelled = false;
  Window* w = make_printer_window(clr_black, clr_light_cyan);
  beep();
  win_puts(w, -1, 1, clr_black, clr_light_cyan, "Please Ready Your Printer ..");
  win_puts(w, 1, 3, clr_black, clr_light_cyan, kSeparator);
  win_puts(w, -1, 4, clr_black, clr_light_cyan, kChoices);
  win_show(w, 30, 2, 1);
  const int key = wait_enter_or_esc();
  win_hide(w);
  win_destroy(&w);
  return key == kKeyEsc ? kKeyEsc : 0;
}

int printer_not_ready_window() {
  Window* w = make_printer_window(clr_red, clr_white);
  win_puts(w, -1, 1, clr_red, clr_white, "Printer NOT READY ..");
  win_puts(w, 1, 3, clr_red, clr_white, kSeparator);
  win_puts(w, -1, 4, clr_black, clr_white, kChoices);
  error_beep();
  win_show(w, 10, 7, 1);
  const int key = wait_enter_or_esc();
  win_hide(w);
  win_destroy(&w);
  return key == kKeyEsc ? -1 : 0;
}

int check_user_abort() {
  if (!key_poll()) return 0;
  const int code = key_state.last_key;
  if (code < 0 || (code & kAbortMask) != kKeyEsc) return 0;
  (void)prn_string("-Aborted by user-");  // a failure here ends the run all the same
  (void)prn_form_feed();
  return -1;
}

void show_progress_window() {
  Window* w = session.windows.progress.win;
  if (w && !w->level) win_show(w, kProgressCol, kProgressRow, 1);
}

void hide_progress_window() {
  Window* w = session.windows.progress.win;
  if (w && w->level) win_hide(w);
}

void ProgressWindow::hide() { hide_progress_window(); }

void show_records_printed(int32_t n) {
  Window* w = session.windows.progress.win;
  const char spin = kSpinner[prn_state.printed_spinner];
  prn_state.printed_spinner = (prn_state.printed_spinner + 1) % 4;
  if (!w) return;
  // Shown for every record printed, so made without printf:
  // "Record(s) printed [%1c] %4ld".
  static constexpr char kLead[] = "Record(s) printed [?] ";
  char text[sizeof kLead + 12];
  std::memcpy(text, kLead, sizeof kLead - 1);
  text[sizeof kLead - 4] = spin;
  char digits[12];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  (void)ec;  // twelve places hold every 32-bit count
  const size_t count = static_cast<size_t>(end - digits);
  char* at = text + sizeof kLead - 1;
  for (size_t pad = count; pad < 4; ++pad) *at++ = ' ';
  std::memcpy(at, digits, count);
  at[count] = '\0';
  win_puts(w, -1, 1, clr_red, clr_light_cyan, text);
}

void show_processing_record(int32_t n) {
  Window* w = session.windows.index_build.win;
  const char spin = kSpinner[prn_state.processing_spinner];
  prn_state.processing_spinner = (prn_state.processing_spinner + 1) % 4;
  if (w) win_printf(w, -1, 5, clr_black, clr_white, "[%c] Processing Record %7ld", spin, static_cast<long>(n));
}

}  // namespace kiv
