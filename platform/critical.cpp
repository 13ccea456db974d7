/*
 * Keeps the one critical-error handler of the process and puts device errors to it: a retry answer
 * comes back as true, ignore as false, and abort ends the program. The state sits in a
 * function-local static, made at first use.
 */
#include "platform/critical.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kiv {
namespace {

struct CriticalState {
  CriticalHandler handler;
  bool active = false;  // a handler that itself fails must not recurse
  void reset() { *this = CriticalState{}; }
};

CriticalState& crit() {
  static CriticalState s;
  return s;
}

void (*g_abort_exit)(int) = nullptr;

}  // namespace

void dos_set_abort_exit(void (*abort_exit)(int status)) { g_abort_exit = abort_exit; }

void dos_set_critical_handler(CriticalHandler handler) { crit().handler = std::move(handler); }

void dos_critical_reset() { crit().reset(); }

bool dos_critical_error(int device_error, int error_code) {
  auto& s = crit();
  if (!s.handler || s.active) return false;
  s.active = true;
  int answer = s.handler(device_error, error_code, nullptr);
  s.active = false;
  if (answer == kCritAbort) {
    std::fflush(stdout);
    if (g_abort_exit) g_abort_exit(255);
    // Reached also when the replacement exit returns, so an abort answer never goes back to the
    // caller.
    std::exit(255);
  }
  return answer == kCritRetry;
}

int dos_critical_code_for_errno(int err) {
  switch (err) {
    case EROFS: return kCritWriteProtect;
    case ENOMEDIUM:
    case ENODEV:
    case ENXIO: return kCritNotReady;
    case EIO: return kCritGeneralFailure;
    default: return -1;
  }
}

}  // namespace kiv
