/*
 * Draws the record held in the shared field buffers; it reads nothing from the database, so the
 * caller must have loaded the record first. show_record picks the file line or the diskette form
 * by browse_state.file_mode and then fills the comments window in both cases. Text stays in code
 * page bytes, one per character, until put_cp converts it to UTF-8 for the window.
 */
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "browse/browse.h"
#include "catalog/diskette.h"
#include "catalog/session.h"
#include "platform/cp437.h"
#include "screen/screen.h"

namespace kiv {

namespace {

constexpr int kLineBuffer = 160;

// Field buffers hold code page bytes; the format texts are UTF-8. The line is
// made in code page bytes so that widths count characters.
std::string cp_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The format is converted too, since a line-drawing character takes three bytes in UTF-8 but one
// here. Results beyond 159 characters are cut off.
std::string cp_format(const char* format, ...) {
  const std::string cp_format_text = utf8_to_cp437(format);
  char line[kLineBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, cp_format_text.c_str(), args);
  va_end(args);
  return line;
}

void put_cp(Window* w, int col, int row, int fg, int bg, const std::string& cp437) {
  win_puts(w, col, row, fg, bg, cp437_to_utf8(cp437).c_str());
}

// A value over a blank of the field's width that starts one column to its left.
void put_value(Window* w, int col, int row, int width, const char* value) {
  // Wipes what a longer value left behind. The disk number, at column 4 with width 4, blanks
  // columns 3 to 6, so three characters of value are covered.
  put_cp(w, col - 1, row, clr_blue, clr_white, std::string(static_cast<size_t>(width), ' '));
  put_cp(w, col, row, clr_blue, clr_white, value);
}

// The half length is rounded down: 11 characters centred on column 32 start at 27 and end at 37.
int centred_on(int col, const char* value) {
  return col - static_cast<int>(std::strlen(value)) / 2;
}

void show_header(const CatalogFields& f) {
  Window* w = session.windows.disk_info.win;
  constexpr int kCentre = 32;
  put_value(w, 4, 1, 4, f.diskno);
  put_value(w, 60, 1, 4, f.disktray);
  put_cp(w, 7, 1, clr_blue, clr_white, std::string(44, ' '));
  put_cp(w, centred_on(kCentre, f.disktitle), 1, clr_blue, clr_white, f.disktitle);
  put_value(w, 16, 2, 15, f.volumeid);
  // The slashes go down first, at columns 47 and 50; month, day and year are then written into the
  // gaps at 45, 48 and 51.
  put_cp(w, 45, 2, clr_blue, clr_white, "  /  /   ");
  put_cp(w, 45, 2, clr_blue, clr_white, f.datemo);
  put_cp(w, 48, 2, clr_blue, clr_white, f.dateda);
  put_cp(w, 51, 2, clr_blue, clr_white, f.dateyr);
  put_value(w, 16, 3, 9, f.used);
  put_value(w, 35, 3, 9, f.avail);
  put_value(w, 55, 3, 9, f.labeldate);
  put_value(w, 16, 4, 8, f.no_files);
  put_value(w, 55, 4, 8, f.no_dir);
  put_value(w, 16, 5, 16, f.disk_cat);
  put_value(w, 48, 5, 16, f.disk_sub);
  put_cp(w, 2, 6, clr_blue, clr_white, std::string(58, ' '));
  put_cp(w, centred_on(kCentre, f.comment1), 6, clr_blue, clr_white, f.comment1);
}

// Spells out a single known letter in either case. Longer, empty or unknown text comes back as the
// same pointer, so the result may point into the field buffers.
const char* kind_text(const char* type) {
  if (std::strlen(type) != 1) return type;
  switch (std::toupper(static_cast<unsigned char>(type[0]))) {
    case 'F': return "FILE";
    case 'D': return "DIRECTORY";
    case 'V': return "VOLUME ID";
    default: return type;
  }
}

// NO carries a trailing blank to be as wide as YES, which keeps the flag columns aligned.
const char* yes_no(const char* flag) { return std::strcmp(flag, "*") == 0 ? "YES" : "NO "; }

void show_entry(const CatalogFields& f) {
  Window* w = session.windows.file_heading.win;
  // Years from 2000 are stored with three digits; the eight columns take the
  // last two.
  char date[9];
  short_entry_date(f.date, date);
  put_cp(w, 5, 0, clr_blue, clr_white,
         cp_format("════╡ Disk# %-3s  ╞════════╡ Tray# %-3s  ╞═══════╡ Type %-10s ╞═", f.diskno,
                   f.disktray, kind_text(f.type)));
  // Name, date and time have a precision as well as a width, so overlong text is cut instead of
  // pushing the later columns to the right.
  put_cp(w, 4, 3, clr_red, clr_white,
         cp_format("%-12.12s  %8s  %8.8s   %8.8s   %3s    %3s    %3s    %3s", f.filename, f.size,
                   date, f.time, yes_no(f.read), yes_no(f.hidden), yes_no(f.system),
                   yes_no(f.archive)));
}

}  // namespace

void show_record() {
  const CatalogFields& f = catalog_fields();
  if (browse_state.file_mode)
    show_entry(f);
  else
    show_header(f);
  Window* comments = session.windows.comments.win;
  // Blanked first, or the tail of the previous record's longer comment would stay visible.
  put_cp(comments, 1, 1, clr_blue, clr_white, std::string(56, ' '));
  put_cp(comments, 1, 1, clr_blue, clr_white, f.comment2);
}

}  // namespace kiv
