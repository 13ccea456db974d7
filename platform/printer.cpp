#include "platform/printer.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos.h"

namespace kiv {
namespace {

struct PrinterState {
  std::string device;
  int fd = -1;
  std::string pending;  // bytes accepted but not yet written
  void close_device() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  void reset() {
    close_device();
    pending.clear();
    device = dos_start_dir() + "/kivprn.prn";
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

int status_for_errno(int err) {
  switch (err) {
    case EAGAIN: {
      struct timespec pause = {0, 1000000};  // a busy device is polled; do not spin
      nanosleep(&pause, nullptr);
      return kPrnSelected;
    }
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

// Writes the kept bytes; the status that results.
int flush_pending(PrinterState& s) {
  if (!open_device(s)) return kPrnIoError;
  while (!s.pending.empty()) {
    ssize_t n = ::write(s.fd, s.pending.data(), s.pending.size());
    if (n < 0) {
      int err = errno;
      if (err != EAGAIN) s.close_device();  // reopened on the next poll, in case the device came back
      return status_for_errno(err);
    }
    s.pending.erase(0, static_cast<size_t>(n));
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

void printer_set_device(const std::string& host_path) {
  auto& s = prn();
  s.close_device();
  s.device = host_path;
}

std::string printer_device() { return prn().device; }

void printer_reset() { prn().reset(); }

}  // namespace kiv
