// How labels reach the printer: one label's bytes through the printer
// operations, stopping at the first refusal so that one Esc at the
// not-ready window ends the rest of the label.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "print/print.h"

namespace kiv {

using Code = PrinterCode;

// Printers with the script and spacing codes print the label body in small
// superscript letters.
bool epson_family();

// printf into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// n blanks, at least one, as a "%*c" of a blank gives for any width up to 1.
std::string blanks(int n);

// Tells the printer device that what follows is printed on the stock of the
// selected label type, so that a job rendered as pages gets label-sized pages.
void use_label_stock();

class LabelOut {
 public:
  LabelOut() { use_label_stock(); }
  void code(Code c);
  void codes(std::initializer_list<Code> list) {
    for (Code c : list) code(c);
  }
  void text(std::string_view s);  // every byte, NUL included
  void line_end();
  void line(std::string_view s) {
    text(s);
    line_end();
  }
  // The superscript switch ESC "S" NUL of the label body.
  void superscript() { text(std::string_view("\x1BS\0", 3)); }
  // The printer's readiness and the user's abort key between records.
  // False after a refusal or an abort.
  bool between_records();

  bool failed() const { return failed_; }
  bool ok() const { return !failed_ && !aborted_; }

 private:
  bool failed_ = false;   // the user gave up at the not-ready window
  bool aborted_ = false;  // the abort key between records
};

void show_record_counter();

// The printer-ready window: true for Enter, false for Esc.
bool printer_ready_confirmed();
// Waits until the printer is ready; false when the user gave up.
bool printer_wait_ready();

// The current record of ix into the field buffers; false after the engine
// error window.
bool load_record(db_handle db, index_handle ix);
void show_engine_error();

}  // namespace kiv
