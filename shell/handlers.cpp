/*
 * Answers device faults and the break key, which can arrive while other code is at work. The
 * critical handler shows a message and turns one key into the answer for the failed operation;
 * before an abort it closes the database engine and restores the screen. Both handlers are
 * installed by their own functions, and only the break handler's can end in a wish to stop the
 * program.
 */
#include "shell/handlers.h"

#include <cstdio>
#include <string>

#include "catalog/session.h"
#include "engine/engine.h"
#include "platform/critical.h"
#include "screen/screen.h"

namespace kiv {

namespace {

// Indexed by the error code itself, so the order is fixed: code 2 is "Drive not ready".
const char* const kCriticalMessages[] = {
    "Write protect error... Please correct, │<A>bort│<R>etry│<I>gnore│",
    "Unknown unit... Please correct, │<A>bort│<R>etry│<I>gnore│",
    "Drive not ready... Please correct, │<A>bort│<R>etry│<I>gnore│",
    "Unknown command... │<A>bort│<R>etry│<I>gnore│",
    "Data error (Bad CRC)... Check disk, │<A>bort│<R>etry│<I>gnore│",
    "Bad request structure length... │<A>bort│<R>etry│<I>gnore│",
    "Seek error... Check disk, │<A>bort│<R>etry│<I>gnore│",
    "Unknown media type... Disk formatted?, │<A>bort│<R>etry│<I>gnore│",
    "Sector not found... Please correct, │<A>bort│<R>etry│<I>gnore│",
    "Printer out of paper... Please correct, │<A>bort│<R>etry│<I>gnore│",
    "Write fault... Check disk, │<A>bort│<R>etry│<I>gnore│",
    "Read fault... Check disk, │<A>bort│<R>etry│<I>gnore│",
    "General failure... Please correct,│<A>bort│<R>etry│<I>gnore│",
};
constexpr int kCriticalMessageCount = sizeof kCriticalMessages / sizeof kCriticalMessages[0];

void blank_message_rows() {
  const std::string blank(kConsoleCols, ' ');
  for (int row = kMsgLineTop; row < kMsgLineTop + 3; ++row)
    scr_puts(0, row, clr_black, clr_black, blank.c_str());
}

}  // namespace

const char* critical_error_message(int error_code) {
  if (error_code < 0 || error_code >= kCriticalMessageCount) return nullptr;
  return kCriticalMessages[error_code];
}

// BIOS writes are off while the question is up, and both ways back into the program, Retry and
// Ignore, must restore them. A code without a text shows no message but still waits for a key.
int critical_error_handler(int /*device_error*/, int error_code, const void* /*device_header*/) {
  const int saved_bios_writes = video_state.bios_writes;
  video_state.bios_writes = 0;
  if (const char* message = critical_error_message(error_code)) msg_line(message);
  for (;;) {
    switch (kbd_read() & 0xFF) {
      case 'R':
      case 'r':
        // Retry takes the message away at once, blanking its three rows.
        win_hide(session.windows.msgline.win);
        blank_message_rows();
        video_state.bios_writes = saved_bios_writes;
        return kCritRetry;
      case 'I':
      case 'i':
        video_state.bios_writes = saved_bios_writes;
        return kCritIgnore;
      case 'A':
      case 'a':
        // What was added before the fault must not die with the buffer pool.
        // A failure while flushing just fails: this handler is not asked again.
        (void)db_terminate();
        // The engine is shut down, so the handles kept in the session are dropped with it.
        session.catalog_db = nullptr;
        session.ix = CatalogIndexes{};
        vid_restore();
        std::fputs("Abnormal termination ...\n", stdout);
        std::fflush(stdout);
        return kCritAbort;
      default:
        break;
    }
  }
}

void ctrl_c_handler() { beep(); }

int install_break_handler() {
  if (console_set_break_handler(ctrl_c_handler) == 0) return -1;
  std::fputs("Cannot capture Ctrl-C interrupt... CONTINUE anyway? <Y/N>", stdout);
  std::fflush(stdout);
  for (;;) {
    const int key = std::getchar();
    if (key == 'y' || key == 'Y') return -1;
    // End of input counts as No; otherwise the loop would never end.
    if (key == 'n' || key == 'N' || key == EOF) {
      std::fputs("\nAborting as requested ...", stdout);
      std::fflush(stdout);
      return 0;
    }
    // The newline after a typed letter is skipped without a beep.
    if (key != '\n') error_beep();
  }
}

void install_critical_handler() { dos_set_critical_handler(critical_error_handler); }

}  // namespace kiv
