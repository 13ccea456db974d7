/*
 * Draws the message box and waits for the key that answers it. The notice functions draw through
 * msg_line before they read a key, while ask_yes_no only reads, so its caller must have put the
 * question on the screen.
 */
#include "screen/msgline.h"

#include <string>

#include "platform/console.h"
#include "screen/keys.h"
#include "screen/video.h"
#include "screen/windows.h"

namespace kiv {

void msg_line(const char* text) {
  std::string border = "░╞";
  // 76 bars and the two characters at each end make 80 columns.
  for (int i = 0; i < 76; ++i) border += "═";
  border += "╡░";
  const std::string blank(80, ' ');
  scr_puts(0, kMsgLineTop, 1, 15, border.c_str());
  // The whole row is blanked first, so a shorter text leaves nothing of a longer one.
  scr_puts(0, kMsgLineTop + 1, 1, 15, blank.c_str());
  scr_puts(1, kMsgLineTop + 1, 0, 15, text ? text : "");
  scr_puts(0, kMsgLineTop + 2, 1, 15, border.c_str());
}

int notice(const char* text, AfterNotice after) {
  msg_line(text);
  const int key = key_wait();
  if (after == AfterNotice::kClear) msg_line("");
  return key;
}

int notice_over(Window* frame, const char* text, AfterNotice after) {
  if (frame && frame->level) win_hide(frame);
  const int key = notice(text, after);
  if (frame) win_show(frame, 0, kMsgLineTop, 1);
  return key;
}

void notice_until_esc(const char* text, AfterNotice after) {
  msg_line(text);
  while (key_wait() != kKeyEsc) {
  }
  if (after == AfterNotice::kClear) msg_line("");
}

YesNo ask_yes_no(Refusal refusal, bool esc_cancels) {
  for (;;) {
    const int key = key_wait();
    if (key == 'y' || key == 'Y') return YesNo::kYes;
    if (key == 'n' || key == 'N') return YesNo::kNo;
    if (esc_cancels && key == kKeyEsc) return YesNo::kEsc;
    if (refusal == Refusal::kErrorBeep) error_beep();
    if (refusal == Refusal::kBell) console_bell();
  }
}

}  // namespace kiv
