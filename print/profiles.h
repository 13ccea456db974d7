// The four printer profiles: each printer's name and the control codes it is
// sent for each role. The sending side copies them into the current codes;
// the page renderer reads a job's bytes with the same table. Only the
// standard library here, so the renderer can take it without the rest.
#pragma once

#include <array>
#include <string_view>

namespace kiv {

// A profile as the renderer and the tools name it; its number is the printer
// type of the settings.
enum class PrinterProfile : int { epson, brother, tandy, toshiba };

enum PrinterType : int { kPrnEpson, kPrnBrother, kPrnTandy, kPrnToshiba };
constexpr int kPrinterProfiles = 4;
constexpr int kLabelTypes = 6;

// The roles of the codes: nine every profile has, then the script and
// spacing codes that only profiles with extras have.
enum class PrinterCode : int {
  wide_on, wide_off, condensed_on, condensed_off, bold_on, bold_off, underline_on,
  underline_off, reset, script_on, script_off, line_spacing,
};
constexpr int kPrinterCodes = 12;

struct PrinterProfileInfo {
  const char* name;      // as the setup menu and the status line show it
  const char* key;       // as a command line names it
  bool extras;           // script and line-spacing codes
  // By role; empty for an extra the profile lacks.
  std::array<std::string_view, kPrinterCodes> codes;

  std::string_view code(PrinterCode c) const { return codes[static_cast<size_t>(c)]; }
};

// For the Epson profile: double width, condensed, double strike, underline
// and initialise; the others put their own printer's commands in the same
// roles. The Tandy's initialise is the same code as its condensed-off.
inline constexpr PrinterProfileInfo kPrinterProfileTable[kPrinterProfiles] = {
    {.name = "Epson Compatible", .key = "epson", .extras = true,
     .codes = {"\x1B\x57\x31", "\x1B\x57\x30", "\x1B\x0F", "\x1B\x12", "\x1B\x47", "\x1B\x48",
               "\x1B\x2D\x31", "\x1B\x2D\x30", "\x1B\x40", "\x1B\x53\x31", "\x1B\x54", "\x1B\x41\x06"}},
    {.name = "Brother M-1409", .key = "brother", .extras = true,
     .codes = {"\x1B\x57\x31", "\x1B\x57\x30", "\x0F", "\x12", "\x1B\x47", "\x1B\x48",
               "\x1B\x2D\x31", "\x1B\x2D\x30", "\x1B\x40", "\x1B\x53\x31", "\x1B\x54", "\x1B\x41\x06"}},
    {.name = "Tandy DMP200", .key = "tandy", .extras = false,
     .codes = {"\x1B\x0E", "\x1B\x0F", "\x1B\x14", "\x1B\x13", "\x1B\x1F", "\x1B\x20", "\x0F", "\x0E",
               "\x1B\x13", "", "", ""}},
    {.name = "Toshiba P321/351", .key = "toshiba", .extras = false,
     .codes = {"\x1B\x21", "\x1B\x22", "\x1B\x5B", "\x1B\x5D", "\x1B\x4B\x02", "\x1B\x4D",
               "\x1B\x49\x31", "\x1B\x4A\x30", "\x1B\x1A\x49", "", "", ""}},
};

// Profile 0 for a type outside 0..3.
constexpr const PrinterProfileInfo& printer_profile_info(int printer_type) {
  return kPrinterProfileTable[printer_type >= 0 && printer_type < kPrinterProfiles ? printer_type : 0];
}
constexpr const PrinterProfileInfo& printer_profile_info(PrinterProfile p) {
  return printer_profile_info(static_cast<int>(p));
}

}  // namespace kiv
