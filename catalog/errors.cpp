/*
 * Builds a bordered error window, waits for a key and destroys the window before returning. Engine
 * failures come through engine_error_window, which fetches the current message and cause; other
 * callers pass their own text to error_window. Without a cause the window is one row shorter.
 */
#include "catalog/errors.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/engine.h"
#include "screen/screen.h"

namespace kiv {

namespace {
constexpr int kFullBlock = 219;
constexpr int kWidth = 50;
constexpr size_t kCauseRoom = kWidth - 4;  // inside the border, a space each side

// A cause too long for its line keeps its end, where a path names the file.
std::string fitted(std::string cause) {
  // With room for 46 characters, a cause of 60 becomes two dots and its last 44.
  if (cause.size() > kCauseRoom) cause = ".." + cause.substr(cause.size() - (kCauseRoom - 2));
  return cause;
}
}  // namespace

void engine_error_window() { error_window(db_error_message(db_error()), db_error_cause()); }

void error_window(const char* message, const char* cause) {
  const bool has_cause = cause && *cause;
  console_bell();
  console_bell();
  Window* w = nullptr;
  // These records are handed to the window by address and stay in scope until win_destroy has run.
  ColourRec colours;
  BorderRec border;
  ShadowRec shadow;
  if (win_create(&w, kWidth, has_cause ? 5 : 4) < 0) {
    vid_restore();
    std::fputs("\n\nNot enough memory\n", stdout);
    std::fflush(stdout);
    std::exit(255);
  }
  win_add_shadow(w, &shadow, 3, 0, kFullBlock);
  win_add_border(w, &border, 's', 'd', clr_red, clr_white);
  win_fill(w, &colours, clr_red, clr_white, -1);
  win_puts(w, -1, 0, clr_red, clr_white, "┤ ERROR ERROR ├");
  win_puts(w, -1, 1, clr_red, clr_white, message);
  if (has_cause) win_puts(w, -1, 2, clr_red, clr_white, fitted(cause).c_str());
  win_puts(w, -1, has_cause ? 3 : 2, clr_red, clr_white, "┤ Press any key ├");
  win_show(w, 10, 4, 1);
  key_wait();
  win_hide(w);
  win_destroy(&w);
}

}  // namespace kiv
