/*
 * Turns a directory entry into one line of the listing and writes it to the browser's pad.
 * entry_line_text() unpacks the DOS date and time and sets the columns; draw_entry_line() chooses
 * the colours, by kind of entry or for the bar, and places the line.
 */
#include <cstdio>

#include "dirbrowse/dirbrowse.h"

namespace kiv {

namespace {

constexpr const char* kMonths[] = {"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr uint32_t kNineDigits = 999999999;
constexpr uint16_t kNoon = 0x6000;  // packed 12:00

// Splitting at the last dot leaves "." with an empty name and ".." with the name ".", so these two
// tests find both. Callers apply them to directories.
bool is_parent(const ListingEntry& e) { return e.name_part[0] == '\0' || e.name_part[0] == '.'; }

std::string size_column(const ListingEntry& e) {
  const uint8_t attr = e.found.attrib;
  if (attr & kAttrVolume) return "<VOLID>";
  if (attr & kAttrDirectory) return is_parent(e) ? "<PARENT>" : "<DIR>";
  // A size of 1000000000 is past the nine-digit limit and prints as 976562K, the division dropping
  // the remainder.
  const uint32_t size = e.found.size;
  char buf[16];
  // Ten digits would not fit the column: such sizes are shown in K.
  if (size > kNineDigits)
    std::snprintf(buf, sizeof buf, "%8luK", static_cast<unsigned long>(size / 1024));
  else
    std::snprintf(buf, sizeof buf, "%9lu", static_cast<unsigned long>(size));
  return buf;
}

int entry_colour(const ListingEntry& e) {
  const uint8_t attr = e.found.attrib;
  if (attr & kAttrVolume) return clr_blue;
  if (attr & kAttrDirectory) return is_parent(e) ? clr_green : clr_red;
  return clr_black;
}

}  // namespace

std::string entry_line_text(const ListingEntry& e) {
  const unsigned date = e.found.date, time = e.found.time;
  const unsigned month = (date >> 5) & 0xF;
  char date_text[24], time_text[24], line[96];
  std::snprintf(date_text, sizeof date_text, "%2u %3s %u", date & 0x1F,
                kMonths[month <= 12 ? month : 0], 1980 + (date >> 9));
  // Hours 0 and 12 both print as 12, and the comparison with noon tells a from p: 0x68A0 is 13:05
  // and prints as 1:05 pm.
  const unsigned hour = time >> 11;
  std::snprintf(time_text, sizeof time_text, "%2u:%02u %2cm", hour % 12 == 0 ? 12 : hour % 12,
                (time >> 5) & 0x3F, time < kNoon ? 'a' : 'p');
  // Widths and precisions together hold the line at 50 characters, so a redrawn line covers the
  // old one completely.
  std::snprintf(line, sizeof line, " %-8.8s %-3.3s %9.9s  %-13.13s%10.10s  ", e.name_part,
                e.ext_part, size_column(e).c_str(), date_text, time_text);
  return line;
}

void draw_entry_line(const ListingEntry& e, int row, bool highlighted) {
  Pad* pad = dir_state.pad;
  if (!pad || row < 0 || row >= pad->height) return;
  pad->cursor_col = 0;
  pad->cursor_row = static_cast<int16_t>(row);
  if (highlighted)
    (void)pad_write(pad, clr_white, clr_cyan, entry_line_text(e).c_str());
  else
    (void)pad_write(pad, entry_colour(e), clr_white, entry_line_text(e).c_str());
}

}  // namespace kiv
