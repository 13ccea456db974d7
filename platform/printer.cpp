#include "platform/printer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/dos.h"

namespace kiv {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDefaultBusyTimeoutMs = 20000;

struct PrinterState {
  std::string device;
  int fd = -1;
  std::string pending;  // bytes accepted but not yet written
  int busy_timeout_ms = kDefaultBusyTimeoutMs;
  bool busy = false;
  Clock::time_point busy_since;
  void close_device() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  void reset() {
    close_device();
    pending.clear();
    device = dos_start_dir() + "/kivprn.prn";
    busy_timeout_ms = kDefaultBusyTimeoutMs;
    busy = false;
  }
};

PrinterState& prn() {
  static PrinterState s = [] {
    PrinterState fresh;
    fresh.device = dos_start_dir() + "/kivprn.prn";
    return fresh;
  }();
  return s;
}

// A device that stays busy times out as a printer port does, so the user
// gets the not-ready window instead of a program that waits for ever.
int busy_status(PrinterState& s) {
  auto now = Clock::now();
  if (!s.busy) {
    s.busy = true;
    s.busy_since = now;
  }
  if (now - s.busy_since >= std::chrono::milliseconds(s.busy_timeout_ms)) return kPrnSelected | kPrnTimeout;
  struct timespec pause = {0, 1000000};  // a busy device is polled; do not spin
  nanosleep(&pause, nullptr);
  return kPrnSelected;
}

int status_for_errno(PrinterState& s, int err) {
  if (err != EAGAIN) s.busy = false;
  switch (err) {
    case EAGAIN: return busy_status(s);
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return kPrnOutOfPaper;
    default: return kPrnIoError;
  }
}

bool open_device(PrinterState& s) {
  if (s.fd >= 0) return true;
  s.fd = ::open(s.device.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
  return s.fd >= 0;
}

// A pipe whose reader has gone raises SIGPIPE, which would end the program;
// the write fails with EPIPE instead and the signal is taken back.
ssize_t write_without_sigpipe(int fd, const void* data, size_t size) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigset_t pending_before;
  sigpending(&pending_before);
  bool was_pending = sigismember(&pending_before, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  ssize_t n = ::write(fd, data, size);
  int err = errno;
  if (n < 0 && err == EPIPE && !was_pending) {
    struct timespec none = {0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  errno = err;
  return n;
}

// Writes the kept bytes; the status that results.
int flush_pending(PrinterState& s) {
  if (!open_device(s)) return kPrnIoError;
  while (!s.pending.empty()) {
    ssize_t n = write_without_sigpipe(s.fd, s.pending.data(), s.pending.size());
    if (n < 0) {
      int err = errno;
      if (err != EAGAIN) s.close_device();  // reopened on the next poll, in case the device came back
      return status_for_errno(s, err);
    }
    s.pending.erase(0, static_cast<size_t>(n));
    s.busy = false;
  }
  return kPrnReady;
}

}  // namespace

int printer_status() { return flush_pending(prn()); }

int printer_send(int byte) {
  auto& s = prn();
  s.pending += static_cast<char>(byte & 0xFF);
  return flush_pending(s);
}

void printer_discard_kept() {
  auto& s = prn();
  s.pending.clear();
  s.busy = false;
}

void printer_set_device(const std::string& host_path) {
  auto& s = prn();
  s.close_device();
  s.busy = false;
  s.device = host_path;
}

std::string printer_device() { return prn().device; }

void printer_set_busy_timeout(int milliseconds) { prn().busy_timeout_ms = milliseconds; }

void printer_reset() { prn().reset(); }

}  // namespace kiv
