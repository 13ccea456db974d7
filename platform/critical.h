// Critical errors: host failures that DOS would have handed to its
// critical-error handler are offered to a handler the application installs,
// which answers retry, ignore or abort.
#pragma once

#include <functional>

namespace kiv {

// Error codes passed to the handler.
enum : int {
  kCritWriteProtect = 0,
  kCritUnknownUnit = 1,
  kCritNotReady = 2,
  kCritUnknownCommand = 3,
  kCritDataError = 4,
  kCritBadRequest = 5,
  kCritSeekError = 6,
  kCritUnknownMedia = 7,
  kCritSectorNotFound = 8,
  kCritOutOfPaper = 9,
  kCritWriteFault = 10,
  kCritReadFault = 11,
  kCritGeneralFailure = 12,
};

// Answers, with the values DOS gives them.
enum : int { kCritIgnore = 0, kCritRetry = 1, kCritAbort = 2 };

// Bit 15 of device_error marks a character device; for a disk the low byte
// is the drive number (0 = A:).
enum : int { kCritCharDevice = 0x8000 };

// handler(device_error, error_code, device_header) -> kCritRetry, kCritIgnore
// or kCritAbort. device_header is always null here.
using CriticalHandler = std::function<int(int device_error, int error_code, const void* device_header)>;

// Installs the handler (an empty one removes it). Without a handler a critical
// error simply fails the operation. Abort ends the program with status 255
// after the handler returns, as DOS does.
void dos_set_critical_handler(CriticalHandler handler);

// Offers a critical error to the handler: true when it asked for a retry.
// Ignore and no handler give false.
bool dos_critical_error(int device_error, int error_code);

// The critical-error code for a host errno, or -1 when the error is an
// ordinary one (file not found, access denied, ...).
int dos_critical_code_for_errno(int err);

void dos_critical_reset();

// How an Abort ends the program: std::exit(255) unless set. A test that runs
// the whole program in its own process sets one that unwinds instead (it must
// not return). Not undone by dos_critical_reset.
void dos_set_abort_exit(void (*abort_exit)(int status));

}  // namespace kiv
