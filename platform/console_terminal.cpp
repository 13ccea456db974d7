#include <chrono>
#include <thread>

#include "platform/console_internal.h"

namespace kiv {

bool term_open(std::string& error, bool&) {
  error = "terminal not available yet";
  return false;
}
void term_close() {}
void term_update(bool) {}
bool term_key_ready() { return false; }
KeyEvent term_read_key() { return key_for_char(27); }
void term_suspend() {}
void term_resume() {}
void term_bell() {}
int64_t term_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch()).count();
}
void term_sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
void term_poll_signals() {}

}  // namespace kiv
