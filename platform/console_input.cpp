// Keys from the terminal: the bytes typed, decoded into PC key events once
// a sequence is complete or its Esc has waited long enough to stand alone.
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/console_internal.h"
#include "platform/terminal_state.h"

namespace kiv {
namespace tty {

int64_t monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace {

void drain_wake_pipe() {
  char buf[64];
  while (::read(term.wake[0], buf, sizeof buf) > 0) {
  }
}

// Waits up to timeout_ms (-1 forever) for input or a signal; appends what was
// read. False on a timeout.
bool wait_input(int timeout_ms) {
  pollfd fds[2] = {{term.fd, POLLIN, 0}, {term.wake[0], POLLIN, 0}};
  const int n = poll(fds, 2, timeout_ms);
  if (n < 0) return true;  // interrupted: let the caller look at the flags
  if (n == 0) return false;
  if (fds[1].revents) drain_wake_pipe();
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    char buf[256];
    const ssize_t r = ::read(term.fd, buf, sizeof buf);
    if (r > 0) {
      if (term.inbuf.empty()) term.inbuf_since = monotonic_ms();
      term.inbuf.append(buf, static_cast<size_t>(r));
    } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
      // The terminal has gone: end as after a hang-up.
      g_exit_signal = SIGHUP;
    }
  }
  return true;
}

// At the too-small notice nothing reaches the program, but q or Ctrl-C leave
// it the way a termination request does: the exit hook closes the catalogue.
void deliver_key(KeyEvent k) {
  if (!term.too_small) {
    term.ready.push_back(k);
    return;
  }
  if (k.code != 'q' && k.code != 'Q' && k.code != 3) return;
  term_close();
  if (console.exit_hook) console.exit_hook();
  std::fflush(stdout);
  _exit(0);
}

// The rest of a sequence whose Esc went out alone, while it may still come.
// kSkip with nothing consumed: the input stands on its own.
DecodeResult decode_after_lone_esc() {
  const bool late_final = monotonic_ms() >= term.late_tail_until;
  const DecodeResult r = decode_late_tail(term.inbuf, late_final, term.keys);
  if (r.status != DecodeStatus::kNeedMore) term.late_tail_until = 0;
  return r;
}

// Moves every complete key of the input buffer to the ready queue.
void decode_pending(bool final) {
  while (!term.inbuf.empty()) {
    DecodeResult r{DecodeStatus::kSkip, {}, 0};
    // Input that came after the window stands on its own.
    if (term.late_tail_until && term.inbuf_since > term.late_tail_until) term.late_tail_until = 0;
    if (term.late_tail_until) {
      r = decode_after_lone_esc();
      if (r.status == DecodeStatus::kNeedMore) return;
    }
    if (r.consumed == 0) {
      r = decode_key(term.inbuf, final, term.keys);
      if (r.status == DecodeStatus::kNeedMore) return;
      if (final && r.status == DecodeStatus::kKey && r.key.code == 27 && r.consumed == term.inbuf.size())
        term.late_tail_until = monotonic_ms() + kLateTailMs;
    }
    if (r.status == DecodeStatus::kKey) deliver_key(r.key);
    term.inbuf.erase(0, r.consumed);
    term.inbuf_since = monotonic_ms();
  }
}

bool escape_timed_out() {
  return !term.inbuf.empty() && monotonic_ms() - term.inbuf_since >= term.esc_delay;
}

}  // namespace
}  // namespace tty

using tty::decode_pending;
using tty::drain_wake_pipe;
using tty::escape_timed_out;
using tty::handle_signals;
using tty::monotonic_ms;
using tty::term;
using tty::wait_input;

bool term_key_ready() {
  if (!term.active) return !term.ready.empty();
  term_update(false);
  while (wait_input(0)) {
    handle_signals();
    if (term.inbuf.empty()) break;
    decode_pending(false);
    if (!term.ready.empty()) break;
  }
  decode_pending(escape_timed_out());
  return !term.ready.empty();
}

KeyEvent term_read_key() {
  for (;;) {
    if (!term.ready.empty()) {
      const KeyEvent k = term.ready.front();
      term.ready.pop_front();
      return k;
    }
    if (!term.active) return key_for_char(27);
    term_update(false);
    decode_pending(false);
    if (!term.ready.empty()) continue;
    int timeout = -1;
    if (!term.inbuf.empty()) {
      const int64_t left = term.late_tail_until
                               ? term.late_tail_until - monotonic_ms()
                               : term.esc_delay - (monotonic_ms() - term.inbuf_since);
      timeout = left > 0 ? static_cast<int>(left) : 0;
    }
    if (!wait_input(timeout)) decode_pending(true);
  }
}

int64_t term_now_ms() { return monotonic_ms(); }

void term_sleep_ms(int ms) {
  // Sleep in poll so signals (resize, terminate) are still served.
  const int64_t end = monotonic_ms() + ms;
  for (;;) {
    const int64_t left = end - monotonic_ms();
    if (left <= 0) return;
    if (term.wake[0] >= 0) {
      pollfd p = {term.wake[0], POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) > 0) drain_wake_pipe();
      if (term.active) term_update(false);
    } else {
      timespec ts{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000};
      nanosleep(&ts, nullptr);
    }
  }
}

void term_poll_break() {
  if (!term.active) return;
  while (wait_input(0)) {
    if (term.inbuf.empty()) break;
  }
  constexpr char kCtrlC = 3;
  for (size_t at = term.inbuf.find(kCtrlC); at != std::string::npos; at = term.inbuf.find(kCtrlC)) {
    term.inbuf.erase(at, 1);
    if (console.break_handler) console.break_handler();
  }
}

}  // namespace kiv
