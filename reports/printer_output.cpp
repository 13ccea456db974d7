#include <cstdarg>
#include <cstdio>

#include "reports/printer.h"

namespace kiv {
namespace {

constexpr int kErrorBits = kPrnTimeout | kPrnIoError | kPrnOutOfPaper;
constexpr int kCR = 0x0D, kLF = 0x0A, kFF = 0x0C;

}  // namespace

void prn_start_run() {
  prn_state.line = prn_state.page = 1;
  prn_state.records = 1;
  prn_state.cancelled = false;
}

int prn_wait_ready() {
  if (prn_state.cancelled) return -1;
  for (;;) {
    const int status = prn_state.device_status();
    if (status == kPrnReady) return 0;
    if ((status & kErrorBits) && printer_not_ready_window() < 0) {
      // The byte the device kept belongs to the run the user gave up.
      prn_state.device_discard();
      prn_state.cancelled = true;
      return -1;
    }
  }
}

int prn_char(int c) {
  if (prn_wait_ready() < 0) return -1;
  // A failed byte stays with the device and goes out with the next poll, so
  // waiting for the printer again is the retry.
  const int status = prn_state.device_send(c & 0xFF);
  if ((status & kErrorBits) && prn_wait_ready() < 0) return -1;
  return 0;
}

int prn_string(const char* s) {
  for (; s && *s; ++s)
    if (prn_char(static_cast<unsigned char>(*s)) < 0) return -1;
  return 0;
}

int prn_repeat(int count, int c) {
  for (int i = 0; i < count; ++i)
    if (prn_char(c) < 0) return -1;
  return 0;
}

int prn_line_end() {
  if (prn_wait_ready() < 0 || prn_char(kCR) < 0 || prn_char(kLF) < 0) return -1;
  if (++prn_state.line >= kLinesPerPage) return prn_form_feed();
  return 0;
}

int prn_form_feed() {
  if (prn_char(kFF) < 0) return -1;
  prn_state.line = 1;
  ++prn_state.page;
  return 0;
}

void prn_append(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  prn_state.line_buffer += text;
}

int prn_buffered_line() {
  const std::string line = std::move(prn_state.line_buffer);
  prn_state.line_buffer.clear();
  const int sent = prn_string(line.c_str());
  const int ended = sent < 0 ? -1 : prn_line_end();
  return sent < 0 || ended < 0 ? -1 : 0;
}

}  // namespace kiv
