// The two entries that can come at any time: the break key and a device that
// fails (no medium, read-only, printer fault).
#pragma once

namespace kiv {

// The critical-error handler: the message on the message line, then Abort,
// Retry or Ignore from the keyboard. Answers kCritRetry, kCritIgnore or
// kCritAbort; Abort first closes whatever the engine has open.
int critical_error_handler(int device_error, int error_code, const void* device_header);
// The break handler: only beeps, so the interrupted work goes on.
void ctrl_c_handler();

// Text of a critical-error code, or null for a code without one.
const char* critical_error_message(int error_code);

// Start-up: installs the break handler. When the system refuses it, asks
// on standard output whether to go on. -1 to go on, or the exit status.
int install_break_handler();
void install_critical_handler();

}  // namespace kiv
