// Pads: virtual screens larger than any window, written to like a teletype
// and shown through a window's client area as a movable view.
#pragma once

#include <cstdint>
#include <vector>

#include "screen/windows.h"

namespace kiv {

// How pad_write treats control characters and letters.
struct TextMode {
  int16_t raw;             // non-zero: every character is written as a glyph
  int16_t tab_width;       // 0: tab is a glyph; otherwise that many blanks
  int16_t newline_mode;    // see pad_write
  int16_t backspace_mode;  // 0x5300: backspace writes a blank
  int16_t case_mode;       // 21 upper case, 22 lower case
  int16_t control_shown[32];
  int16_t del_shown;
};

enum : int16_t {
  kNewlineStay = 0,      // LF: next row, same column; CR: column 0
  kNewlineCrLf = 2,      // CR: next row, column 0
  kNewlineLf = 6,        // LF: next row, column 0
  kNewlineIgnore = 8,
  kBackspaceBlank = 0x5300,
  kCaseUpper = 21,
  kCaseLower = 22,
};

// The directory browser's record: upper case, tabs of four blanks, "\n"
// starts a row, a carriage return fails, codes 20-31 and 127 are dropped.
extern const TextMode kBrowserTextMode;

struct Pad {
  std::vector<Cell> cells;  // width x height, row-major
  int16_t width = 0, height = 0;
  int16_t view_left = 0, view_top = 0;
  int16_t handle = 0;
  ColourRec* colour_rec = nullptr;
  Window* window = nullptr;
  int16_t cursor_col = 0, cursor_row = 0;
  const TextMode* text_mode = nullptr;  // null: raw
};

constexpr int kMaxPads = 255;  // slot 0 unused, handles 1..254

struct PadState {
  Pad* table[kMaxPads] = {};

  // Drops every pad (tests).
  void reset();
};

extern PadState pad_state;

// Handle 1..254; -1 no memory for the record, -2 none for the cells, -3 the
// pad table is full.
int pad_create(Pad** pad, int width, int height);
void pad_destroy(Pad** pad);
// -1 for fg or bg takes the colour record's value, -1 for character a blank.
void pad_fill(Pad* pad, ColourRec* rec, int fg, int bg, int character);
int pad_view(Window* win, Pad* pad, int view_left, int view_top);
// Moves the view of the pad in win by lines and shows it; answers the new
// top row of the view.
int pad_scroll_view(Window* win, int lines);
// 0, or -1 at the first character that cannot be written (the rest is
// dropped). Text is UTF-8.
int pad_write(Pad* pad, int fg, int bg, const char* text);
int pad_printf(Pad* pad, int fg, int bg, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace kiv
