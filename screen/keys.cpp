/*
 * Reads keys and makes sounds through the console, keeping the latest key code in key_state.
 */
#include "screen/keys.h"

#include <algorithm>

#include "platform/console.h"

namespace kiv {

KeyState key_state;

namespace {

constexpr int kCtrlZ = 26;
constexpr int kShortestTone = 75;

}  // namespace

int key_poll() {
  if (!console_key_ready()) return 0;
  key_state.last_key = console_read_key().code;
  return 1;
}

int key_wait() {
  // The console blocks until a key arrives, so waiting costs no processor.
  key_state.last_key = console_read_key().code;
  // last_key keeps the raw 26; the caller alone sees kKeyCtrlZ.
  return key_state.last_key == kCtrlZ ? kKeyCtrlZ : key_state.last_key;
}

void delay_ms(int ms) {
  if (ms > 0) console_sleep_ms(ms);
}

void tone(int frequency, int ms) {
  if (frequency == 0) {
    delay_ms(ms);
    return;
  }
  console_tone(frequency, std::max(ms, kShortestTone));
}

void beep() { tone(1000, 100); }

void error_beep() {
  // The first note sounds for 75 ms, since tone raises 40 to its minimum.
  tone(800, 40);
  delay_ms(100);
  tone(400, 90);
}

}  // namespace kiv
