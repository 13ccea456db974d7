// Windows: off-screen cell rectangles stacked over a captured background.
// An owner map says which window shows at every screen cell, so hiding a
// window repaints exactly the cells it uncovers from the windows' buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "screen/video.h"

namespace kiv {

struct Pad;
struct Menu;

// Appearance records belong to the caller; the toolkit writes the values in
// effect back into them and reads them when a call passes -1.
struct ColourRec {
  int16_t fg = 0, bg = 0;
};
struct BorderRec {
  int16_t fg = 0, bg = 0, hstyle = 0, vstyle = 0;
};
struct ShadowRec {
  int16_t side = 0, attribute = 0, character = 0;
};

struct Window {
  Cell* cells = nullptr;          // width x height, row-major, shadow and border included
  std::vector<Cell> storage;      // owns the cells
  int16_t width = 0, height = 0;
  int16_t left = 0, top = 0, right = 0, bottom = 0;
  int16_t screen_offset = 0;
  int16_t level = 0;              // 0 hidden, 1 top ... 255 background
  int16_t handle = 0;             // 1..254
  Cell* client = nullptr;
  int16_t client_width = 0, client_height = 0;
  int16_t cursor_col = 0, cursor_row = 0;
  ColourRec* colour_rec = nullptr;
  BorderRec* border_rec = nullptr;
  ShadowRec* shadow_rec = nullptr;
  Pad* pad = nullptr;
  Menu* menu = nullptr;
  // Which shadow side the window has (0 none); decides its transparent cells.
  int16_t shadow_side = 0;
};

constexpr int kMaxWindows = 255;      // slot 0 unused, handles 1..254
constexpr int kLevels = 256;
constexpr int kBackgroundLevel = 255;
constexpr int kOwnerRows = 50;
constexpr int kOwnerCols = 132;
constexpr int kFormatBuffer = 266;

struct WindowState {
  std::unique_ptr<Window> table[kMaxWindows];  // owns every window
  Window* levels[kLevels] = {};
  uint8_t owner[kOwnerRows][kOwnerCols] = {};
  int deepest_level = 0;
  char format[kFormatBuffer] = {};  // win_printf's buffer

  // Drops every window (tests); does not touch the screen.
  void reset();
};

extern WindowState win_state;

int win_create(Window** win, int width, int height);
int win_destroy(Window** win);
int win_add_shadow(Window* win, ShadowRec* rec, int side, int attribute, int character);
void win_add_border(Window* win, BorderRec* rec, int hstyle, int vstyle, int fg, int bg);
void win_fill(Window* win, ColourRec* rec, int fg, int bg, int character);
void win_set_colors(Window* win, int fg, int bg);
int win_show(Window* win, int col, int row, int level);
int win_hide(Window* win);
int win_scroll(Window* win, int lines, int fg, int bg);
// Text is UTF-8 and becomes code page 437 cells; col -1 centres it, counting
// characters. Text past the window's right edge is cut off.
void win_puts(Window* win, int col, int row, int fg, int bg, const char* text);
void win_printf(Window* win, int col, int row, int fg, int bg, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
// character is a code page 437 code.
void win_putc(Window* win, int col, int row, int fg, int bg, int character);
void win_set_cursor(Window* win, int col, int row);
void win_refresh(Window* win);
void win_refresh_row(Window* win, int row);
void win_refresh_cell(Window* win, int col, int row);
int scr_capture(int columns, int rows);

// The background window made by scr_capture, or null.
Window* win_background();
// Handle of the window visible at a screen cell (0 for none).
int win_owner_at(int col, int row);

}  // namespace kiv
