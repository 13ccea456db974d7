// Printer output: the printer profiles and their control codes, byte output
// with readiness checks, line and page counting, the printer windows and the
// progress lines of printing runs and index building.
#pragma once

#include <cstdint>
#include <string>

#include "platform/printer.h"

namespace kiv {

constexpr int kPrinterProfiles = 4;
constexpr int kLabelTypes = 6;
constexpr int kLinesPerPage = 60;  // the line end that reaches it feeds a new page

enum PrinterProfile : int { kPrnEpson, kPrnBrother, kPrnTandy, kPrnToshiba };

// The current codes: filled from the selected profile by select_printer.
// The three script and spacing codes are only sent while profile 0 or 1 is
// selected (callers test the type); with the others they are empty.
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
  void (*device_discard)() = printer_discard_kept;

  // Profile 0's codes, counters at 1, the platform's printer device.
  void reset();
};

extern PrinterState prn_state;

// "Epson Compatible" ... "Toshiba P321/351"; an unknown type gives "".
const char* printer_profile_name(int printer_type);
// The 16-character label type names shown on the status line.
const char* label_type_name(int label_type);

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

// "Please Ready Your Printer ..": 0 for Enter, 27 for Esc.
[[nodiscard]] int ask_printer_ready();
// "Printer NOT READY ..": 0 for Enter (retry), -1 for Esc.
[[nodiscard]] int printer_not_ready_window();
// Reads a waiting key; Esc (or ";", "[", "{") prints "-Aborted by user-" and a
// form feed and answers -1. Other keys are swallowed: 0.
[[nodiscard]] int check_user_abort();

// Progress lines: records of a printing run in the progress window, records
// of an index build in its window (the engine's progress callback).
void show_records_printed(int32_t n);
void show_processing_record(int32_t n);

}  // namespace kiv
