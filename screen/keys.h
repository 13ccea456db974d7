// Key reading for dialogs and forms, beeps and delays.
#pragma once

namespace kiv {

// key_wait codes of the keys without a character: negated scan codes.
enum : int {
  kKeyF1 = -59, kKeyF2 = -60, kKeyF3 = -61, kKeyF8 = -66, kKeyF10 = -68,
  kKeyHome = -71, kKeyUp = -72, kKeyPgUp = -73, kKeyLeft = -75, kKeyRight = -77,
  kKeyEnd = -79, kKeyDown = -80, kKeyPgDn = -81, kKeyIns = -82, kKeyDel = -83,
  kKeyAltS = -31, kKeyAltH = -35,
  kKeyCtrlZ = -1,  // key_wait's answer for character 26
};

// key_wait codes of the control keys: their character codes (ints, so that
// they mix with characters in a list of keys).
constexpr int kKeyCtrlD = 4, kKeyBackspace = 8, kKeyTab = 9, kKeyEnter = 13;
constexpr int kKeyCtrlP = 16, kKeyCtrlW = 23, kKeyEsc = 27;

struct KeyState {
  int last_key = 0;  // code of the last key key_poll read

  void reset() { *this = KeyState{}; }
};

extern KeyState key_state;

// Waits for a key: its character code, or the negated scan code of a key
// without one; Ctrl-Z comes back as -1.
int key_wait();
// 1 after reading a waiting key into key_state.last_key; 0 at once when none
// is waiting.
int key_poll();

void beep();
void error_beep();
// Frequency 0 only waits; a sounding tone lasts at least 75 ms.
void tone(int frequency, int ms);
// Waits on the console's clock; nothing else runs meanwhile.
void delay_ms(int ms);

}  // namespace kiv
