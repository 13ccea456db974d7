/*
 * Forwards to each layer's own reset, leaving the video state last.
 */
#include "screen/screen.h"

namespace kiv {

void screen_reset() {
  pad_state.reset();
  win_state.reset();
  key_state.reset();
  menu_state.reset();
  vid_reset();
}

}  // namespace kiv
