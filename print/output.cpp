#include <cstdarg>
#include <cstdio>

#include "print/print.h"

namespace kiv {
namespace {

constexpr int kErrorBits = kPrnTimeout | kPrnIoError | kPrnOutOfPaper;
constexpr int kCR = 0x0D, kLF = 0x0A, kFF = 0x0C;

// The device wrote what it held, or the user fixed it and it did.
int flush_device(bool at_line_end) {
  if (prn_state.cancelled) return -1;
  const int status = prn_state.device_flush(at_line_end);
  if ((status & kErrorBits) && prn_wait_ready() < 0) return -1;
  return 0;
}

}  // namespace

void prn_start_run() {
  prn_state.line = prn_state.page = 1;
  prn_state.records = 1;
  prn_state.cancelled = false;
}

int prn_end_run(int result) {
  // A run the user gave up has nothing left to write.
  if (prn_state.cancelled) return result;
  return prn_flush() < 0 ? -1 : result;
}

int prn_wait_ready() {
  if (prn_state.cancelled) return -1;
  for (;;) {
    const int status = prn_state.device_status();
    if (status == kPrnReady) return 0;
    if ((status & kErrorBits) && printer_not_ready_window() < 0) {
      // The bytes the device kept belong to the run the user gave up.
      prn_state.device_discard();
      prn_state.cancelled = true;
      return -1;
    }
  }
}

int prn_char(int c) {
  if (prn_wait_ready() < 0) return -1;
  // Bytes a failed write left stay with the device and go out with the next
  // poll, so waiting for the printer again is the retry.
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
  if (flush_device(true) < 0) return -1;
  if (++prn_state.line >= kLinesPerPage) return prn_form_feed();
  return 0;
}

int prn_form_feed() {
  if (prn_char(kFF) < 0 || flush_device(false) < 0) return -1;
  prn_state.line = 1;
  ++prn_state.page;
  return 0;
}

int prn_flush() { return flush_device(false); }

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

void set_printer_line(int n) { prn_state.line = static_cast<int16_t>(n); }
void set_printer_page(int n) { prn_state.page = static_cast<int16_t>(n); }
void set_record_counter(int32_t n) { prn_state.records = n; }
int32_t record_counter() { return prn_state.records; }

void count_record() {
  show_records_printed(prn_state.records);
  ++prn_state.records;
}

}  // namespace kiv
