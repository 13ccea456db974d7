/*
 * Keeps the chosen printer and label type in the session settings, and a working copy of that
 * printer's codes and name in prn_state. select_printer brings both numbers into range, copies the
 * profile's entry and redraws the status line; prn_code then looks codes up by role in that copy.
 * prn_state is built already reset to the Epson profile, so codes are loaded before a printer is
 * chosen.
 */
#include <cstdio>
#include <string>

#include "catalog/session.h"
#include "print/print.h"
#include "screen/screen.h"

namespace kiv {

namespace {

// Padded to one width, which keeps the end of the status line in place whichever type is shown.
const char* const kLabelTypeNames[kLabelTypes] = {
    "Standard Label  ", "2-3/4 x 2-3/4   ", "4-3/4 x 1-1/4   ",
    "2-3/4 x 1-15/16 ", "3.5 x 1-7/16    ", "4 x 1-7/16      ",
};

template <size_t N>
void set_code(char (&buffer)[N], std::string_view code) {
  // The precision bounds the read, since a string_view need not end in a null. A longer code is
  // cut to N - 1 bytes, so a four-byte buffer holds three, and a zero byte inside a code would end
  // the copy there.
  std::snprintf(buffer, N, "%.*s", static_cast<int>(code.size()), code.data());
}

void load_profile(PrinterCodes& c, const PrinterProfileInfo& p) {
  using enum PrinterCode;
  set_code(c.wide_on, p.code(wide_on));
  set_code(c.wide_off, p.code(wide_off));
  set_code(c.condensed_on, p.code(condensed_on));
  set_code(c.condensed_off, p.code(condensed_off));
  set_code(c.bold_on, p.code(bold_on));
  set_code(c.bold_off, p.code(bold_off));
  set_code(c.underline_on, p.code(underline_on));
  set_code(c.underline_off, p.code(underline_off));
  set_code(c.reset, p.code(reset));
  // Empty for printers without them, so a stray send cannot reach the wrong
  // printer with another printer's command.
  set_code(c.script_on, p.extras ? p.code(script_on) : "");
  set_code(c.script_off, p.extras ? p.code(script_off) : "");
  set_code(c.line_spacing, p.extras ? p.code(line_spacing) : "");
}

}  // namespace

PrinterState prn_state = [] {
  PrinterState s;
  s.reset();
  return s;
}();

void PrinterState::reset() {
  *this = PrinterState{};
  // Must follow the assignment above, which empties the codes and the name.
  load_profile(codes, kPrinterProfileTable[kPrnEpson]);
  set_code(name, kPrinterProfileTable[kPrnEpson].name);
}

const char* printer_profile_name(int printer_type) {
  return printer_type >= 0 && printer_type < kPrinterProfiles ? kPrinterProfileTable[printer_type].name : "";
}

const char* label_type_name(int label_type) {
  return label_type >= 0 && label_type < kLabelTypes ? kLabelTypeNames[label_type] : "";
}

const PrinterProfileInfo& selected_profile() { return printer_profile_info(session.settings.printer_type); }

// The pointer leads into prn_state.codes, so the next select_printer or reset changes the text
// behind it.
const char* prn_code(PrinterCode c) {
  const PrinterCodes& p = prn_state.codes;
  switch (c) {
    case PrinterCode::wide_on: return p.wide_on;
    case PrinterCode::wide_off: return p.wide_off;
    case PrinterCode::condensed_on: return p.condensed_on;
    case PrinterCode::condensed_off: return p.condensed_off;
    case PrinterCode::bold_on: return p.bold_on;
    case PrinterCode::bold_off: return p.bold_off;
    case PrinterCode::underline_on: return p.underline_on;
    case PrinterCode::underline_off: return p.underline_off;
    case PrinterCode::reset: return p.reset;
    case PrinterCode::script_on: return p.script_on;
    case PrinterCode::script_off: return p.script_off;
    case PrinterCode::line_spacing: return p.line_spacing;
  }
  return "";
}

void select_printer(int printer_type, int label_type) {
  // An unknown printer drops even a valid label type: (7, 3) becomes (0, 0), while (2, 9) becomes
  // (2, 0).
  if (printer_type < 0 || printer_type >= kPrinterProfiles) printer_type = label_type = 0;
  // The label type indexes the name table and the label layouts.
  if (label_type < 0 || label_type >= kLabelTypes) label_type = 0;
  session.settings.printer_type = printer_type;
  session.settings.label_type = label_type;
  load_profile(prn_state.codes, kPrinterProfileTable[printer_type]);
  set_code(prn_state.name, kPrinterProfileTable[printer_type].name);
  show_printer_status();
}

// Takes the name from prn_state but the label type from the session, so both must be set before
// the call. Without a backdrop window the row is still blanked.
void show_printer_status() {
  scr_puts(0, 0, clr_light_cyan, clr_light_cyan, std::string(80, ' ').c_str());
  Window* backdrop = session.windows.backdrop.win;
  if (!backdrop) return;
  win_printf(backdrop, 3, 0, clr_black, clr_white, "┤ Selected printer is %-20s ▓▓▓ Label= %s ├──",
             prn_state.name, label_type_name(session.settings.label_type));
}

}  // namespace kiv
