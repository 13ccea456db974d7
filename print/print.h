// Printing: the selected profile's current codes, byte output with its
// readiness checks, line and page counting, the record counter of a run, the
// printer windows, the user's abort key and the progress lines. Reports and
// labels both print through it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/printer.h"
#include "print/profiles.h"

namespace kiv {

constexpr int kLinesPerPage = 60;  // the line end that reaches it feeds a new page

// The current codes: filled from the selected profile by select_printer.
// The three script and spacing codes are only sent while a profile with
// extras is selected (callers test it); with the others they are empty.
struct PrinterCodes {
  char wide_on[4], wide_off[4];
  char condensed_on[4], condensed_off[4];
  char bold_on[4], bold_off[4];
  char underline_on[4], underline_off[4];
  char reset[4];
  char script_on[4], script_off[4], line_spacing[4];
};

struct PrinterState {
  char name[21] = "";   // the selected profile's name
  PrinterCodes codes{};
  int16_t line = 1;     // number of the next line on the page
  int16_t page = 1;
  // Records printed in the current run, plus one; wider than the page
  // counters because a listing of a large catalogue passes 32767 records.
  int32_t records = 1;
  std::string line_buffer;  // the line being built, sent by prn_buffered_line
  // Set by Esc at "Printer NOT READY ..": the rest of the run sends nothing,
  // so one Esc ends it instead of one per remaining byte.
  bool cancelled = false;
  int printed_spinner = 0, processing_spinner = 0;
  // The device; tests put a scripted printer here.
  int (*device_status)() = printer_status;
  int (*device_send)(int byte) = printer_send;
  int (*device_flush)(bool at_line_end) = printer_flush;
  void (*device_discard)() = printer_discard_kept;

  // Profile 0's codes, counters at 1, the platform's printer device.
  void reset();
};

extern PrinterState prn_state;

// "Epson Compatible" ... "Toshiba P321/351"; an unknown type gives "".
const char* printer_profile_name(int printer_type);
// The 16-character label type names shown on the status line.
const char* label_type_name(int label_type);
// The profile of the selected printer type.
const PrinterProfileInfo& selected_profile();
// The current code of a role.
const char* prn_code(PrinterCode c);

// Sets session.settings' printer and label type and loads the profile's
// codes (a printer type outside 0..3 selects profile 0 with label type 0),
// then redraws the printer status line. Saving the configuration is the
// caller's.
void select_printer(int printer_type, int label_type);
// Row 0 blanked, and the selected printer and label type in the backdrop's
// top border.
void show_printer_status();

// A new printing run: line, page and record counter at 1; a run cancelled
// before no longer holds output back.
void prn_start_run();
// Everything the run sent reaches the device before its result is given:
// -1 when the device failed and the user gave up on it, else result.
[[nodiscard]] int prn_end_run(int result);

// 0 when the printer is ready; -1 when the user gave up at the not-ready
// window. A busy printer is polled without a window.
[[nodiscard]] int prn_wait_ready();
[[nodiscard]] int prn_char(int c);
[[nodiscard]] int prn_string(const char* s);
// Nothing for a count below 1.
[[nodiscard]] int prn_repeat(int count, int c);
// CR LF; the line that reaches the end of the page feeds a new one.
[[nodiscard]] int prn_line_end();
// FF; line 1 of the next page.
[[nodiscard]] int prn_form_feed();
// Appends printf-formatted text to the line buffer.
void prn_append(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The line buffer and a line end; the buffer is emptied either way.
[[nodiscard]] int prn_buffered_line();
// Bytes the device holds go out now, with the readiness checks of a send.
[[nodiscard]] int prn_flush();

// The counters of a run. Labels count their lines from 0 or 1 on their own.
void set_printer_line(int n);
void set_printer_page(int n);
void set_record_counter(int32_t n);
int32_t record_counter();
// The record counter in the progress line, then one more.
void count_record();

// "Please Ready Your Printer ..": 0 for Enter, 27 for Esc.
[[nodiscard]] int ask_printer_ready();
// "Printer NOT READY ..": 0 for Enter (retry), -1 for Esc.
[[nodiscard]] int printer_not_ready_window();
// Reads a waiting key; Esc (or ";", "[", "{") prints "-Aborted by user-" and a
// form feed and answers -1. Other keys are swallowed: 0.
[[nodiscard]] int check_user_abort();

// The progress window of printing runs, at column 5, row 4.
void show_progress_window();
void hide_progress_window();
// Shown for the length of a run and hidden on every way out of it.
class ProgressWindow {
 public:
  ProgressWindow() { show_progress_window(); }
  ~ProgressWindow() { hide(); }
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;
  void hide();
};

// Progress lines: records of a printing run in the progress window, records
// of an index build in its window (the engine's progress callback).
void show_records_printed(int32_t n);
void show_processing_record(int32_t n);

}  // namespace kiv
