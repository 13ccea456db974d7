/*
 * Turns a printer number into the control strings the reports send. A constant table holds one set
 * of strings per printer; choosing a printer copies its set and name into the shared prn_state,
 * records the choice in session.settings and redraws the status line from both. Report code reads
 * prn_state.codes, so a new choice counts from the next code sent. At program start the state
 * already holds the Epson set.
 */
#include <cstdio>
#include <string>

#include "catalog/session.h"
#include "reports/printer.h"
#include "screen/screen.h"

namespace kiv {

namespace {

struct Profile {
  const char* name;
  const char* wide_on;
  const char* wide_off;
  const char* condensed_on;
  const char* condensed_off;
  const char* bold_on;
  const char* bold_off;
  const char* underline_on;
  const char* underline_off;
  const char* reset;
  bool extras;  // script and line-spacing codes
};

// For the Epson profile: double width, condensed, double strike, underline,
// initialise; the others put their own printer's commands in the same roles.
const Profile kProfiles[kPrinterProfiles] = {
    {.name = "Epson Compatible",
     .wide_on = "\x1B\x57\x31", .wide_off = "\x1B\x57\x30",
     .condensed_on = "\x1B\x0F", .condensed_off = "\x1B\x12",
     .bold_on = "\x1B\x47", .bold_off = "\x1B\x48",
     .underline_on = "\x1B\x2D\x31", .underline_off = "\x1B\x2D\x30",
     .reset = "\x1B\x40", .extras = true},
    {.name = "Brother M-1409",
     .wide_on = "\x1B\x57\x31", .wide_off = "\x1B\x57\x30",
     .condensed_on = "\x0F", .condensed_off = "\x12",
     .bold_on = "\x1B\x47", .bold_off = "\x1B\x48",
     .underline_on = "\x1B\x2D\x31", .underline_off = "\x1B\x2D\x30",
     .reset = "\x1B\x40", .extras = true},
    {.name = "Tandy DMP200",
     .wide_on = "\x1B\x0E", .wide_off = "\x1B\x0F",
     .condensed_on = "\x1B\x14", .condensed_off = "\x1B\x13",
     .bold_on = "\x1B\x1F", .bold_off = "\x1B\x20",
     .underline_on = "\x0F", .underline_off = "\x0E",
     .reset = "\x1B\x13", .extras = false},
    {.name = "Toshiba P321/351",
     .wide_on = "\x1B\x21", .wide_off = "\x1B\x22",
     .condensed_on = "\x1B\x5B", .condensed_off = "\x1B\x5D",
     .bold_on = "\x1B\x4B\x02", .bold_off = "\x1B\x4D",
     .underline_on = "\x1B\x49\x31", .underline_off = "\x1B\x4A\x30",
     .reset = "\x1B\x1A\x49", .extras = false},
};

// Shared by the profiles whose extras flag is set.
const char* const kScriptOn = "\x1B\x53\x31";
const char* const kScriptOff = "\x1B\x54";
const char* const kLineSpacing = "\x1B\x41\x06";

// Each name is padded to 16 characters, because the status line prints it with a plain %s and
// would otherwise change its length with the label.
const char* const kLabelTypeNames[kLabelTypes] = {
    "Standard Label  ", "2-3/4 x 2-3/4   ", "4-3/4 x 1-1/4   ",
    "2-3/4 x 1-15/16 ", "3.5 x 1-7/16    ", "4 x 1-7/16      ",
};

template <size_t N>
void set_code(char (&buffer)[N], const char* code) {
  // The size comes from the array itself, so a code that is too long is cut and still terminated.
  // Copied as text, a code ends at its first zero byte and cannot contain one.
  std::snprintf(buffer, N, "%s", code);
}

void load_profile(PrinterCodes& c, const Profile& p) {
  set_code(c.wide_on, p.wide_on);
  set_code(c.wide_off, p.wide_off);
  set_code(c.condensed_on, p.condensed_on);
  set_code(c.condensed_off, p.condensed_off);
  set_code(c.bold_on, p.bold_on);
  set_code(c.bold_off, p.bold_off);
  set_code(c.underline_on, p.underline_on);
  set_code(c.underline_off, p.underline_off);
  set_code(c.reset, p.reset);
  // Empty for printers without them, so a stray send cannot reach the wrong
  // printer with another printer's command.
  set_code(c.script_on, p.extras ? kScriptOn : "");
  // Writing the empty string matters on a switch: going from Epson to Tandy DMP200 overwrites the
  // script codes left by the first.
  set_code(c.script_off, p.extras ? kScriptOff : "");
  set_code(c.line_spacing, p.extras ? kLineSpacing : "");
}

}  // namespace

// The profile table is constant data, ready before this initialiser runs, so the codes are usable
// even if select_printer is never called.
PrinterState prn_state = [] {
  PrinterState s;
  s.reset();
  return s;
}();

void PrinterState::reset() {
  *this = PrinterState{};
  // The assignment above replaced the whole state, codes included, so the Epson set must be loaded
  // after it. The printer number in session.settings is not touched.
  load_profile(codes, kProfiles[kPrnEpson]);
  set_code(name, kProfiles[kPrnEpson].name);
}

const char* printer_profile_name(int printer_type) {
  // Out of range gives an empty string, not null, so the answer can go straight to a %s.
  return printer_type >= 0 && printer_type < kPrinterProfiles ? kProfiles[printer_type].name : "";
}

const char* label_type_name(int label_type) {
  return label_type >= 0 && label_type < kLabelTypes ? kLabelTypeNames[label_type] : "";
}

void select_printer(int printer_type, int label_type) {
  // An unknown printer discards the label too: (-1, 3) becomes (0, 0), while (1, -1) keeps its
  // printer and becomes (1, 0).
  if (printer_type < 0 || printer_type >= kPrinterProfiles) printer_type = label_type = 0;
  // The label type indexes the name table and the label layouts.
  if (label_type < 0 || label_type >= kLabelTypes) label_type = 0;
  session.settings.printer_type = printer_type;
  session.settings.label_type = label_type;
  load_profile(prn_state.codes, kProfiles[printer_type]);
  set_code(prn_state.name, kProfiles[printer_type].name);
  // Comes last, because it reads the label from session.settings and the name from prn_state.
  show_printer_status();
}

void show_printer_status() {
  scr_puts(0, 0, clr_light_cyan, clr_light_cyan, std::string(80, ' ').c_str());
  Window* backdrop = session.windows.backdrop.win;
  if (!backdrop) return;
  win_printf(backdrop, 3, 0, clr_black, clr_white, "┤ Selected printer is %-20s ▓▓▓ Label= %s ├──",
             prn_state.name, label_type_name(session.settings.label_type));
}

}  // namespace kiv
