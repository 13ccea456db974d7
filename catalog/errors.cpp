#include "catalog/errors.h"

#include <cstdio>
#include <cstdlib>

#include "engine/engine.h"
#include "screen/screen.h"

namespace kiv {

namespace {
constexpr int kFullBlock = 219;
}

void engine_error_window() { error_window(db_error_message(db_error())); }

void error_window(const char* message) {
  console_bell();
  console_bell();
  Window* w = nullptr;
  ColourRec colours;
  BorderRec border;
  ShadowRec shadow;
  if (win_create(&w, 50, 4) < 0) {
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
  win_puts(w, -1, 2, clr_red, clr_white, "┤ Press any key ├");
  win_show(w, 10, 4, 1);
  key_wait();
  win_hide(w);
  win_destroy(&w);
}

}  // namespace kiv
