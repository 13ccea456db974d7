#include "screen/msgline.h"

#include <string>

#include "screen/video.h"

namespace kiv {

void msg_line(const char* text) {
  std::string border = "░╞";
  for (int i = 0; i < 76; ++i) border += "═";
  border += "╡░";
  const std::string blank(80, ' ');
  scr_puts(0, kMsgLineTop, 1, 15, border.c_str());
  scr_puts(0, kMsgLineTop + 1, 1, 15, blank.c_str());
  scr_puts(1, kMsgLineTop + 1, 0, 15, text ? text : "");
  scr_puts(0, kMsgLineTop + 2, 1, 15, border.c_str());
}

}  // namespace kiv
