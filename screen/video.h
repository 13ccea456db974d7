// Lowest layer of the screen toolkit: geometry, cell output in the two output
// modes, the hardware cursor, direct screen text and BIOS-style key reading.
#pragma once

#include <cstdint>

#include "platform/console.h"

namespace kiv {

struct VideoState {
  int columns = kConsoleCols;  // usable before vid_init, so output never divides by 0
  int rows = kConsoleRows;
  int page_size = 0;
  uint16_t video_segment = 0;
  uint32_t output_base = 0;   // segment:offset of page 0
  int active_page = 0;
  uint32_t active_base = 0;
  int mono = 0;
  // Adapter flags; a terminal counts as an active VGA-class colour adapter,
  // or a monochrome one.
  int cga = 0, ega_present = 0, ega_active = 0, vga_active = 0, mcga = 0;
  int mda = 0, hercules_present = 0, hercules_active = 0;
  int display_enabled = 0;
  int blink = 1;
  int cursor_shape = 0;
  int saved_shape = 0;
  int startup_mode = 0;
  int startup_cursor_start = 0;
  int startup_cursor_end = 0;
  int bios_writes = 0;
  int current_mode = 0;       // mode in effect (3 colour, 7 monochrome)
  char format[266] = {};     // scr_printf's buffer

  void reset() { *this = VideoState{}; }
};

extern VideoState video_state;

// Colour numbers to use on the detected display (dark ones collapse to black
// and bright ones to white on a monochrome display).
extern uint8_t clr_black, clr_blue, clr_green, clr_cyan, clr_red, clr_magenta,
    clr_brown, clr_white, clr_dark_grey, clr_light_blue, clr_light_green,
    clr_light_cyan, clr_light_red, clr_light_magenta, clr_yellow,
    clr_bright_white, clr_blink, clr_bright;

// Opens the terminal when no console is open yet. Start-up video mode
// (3 colour, 7 monochrome), or -1 when there is no usable display.
int vid_init();
// Back to the state found at start-up; on the terminal this gives the
// terminal back to the shell.
void vid_restore();
void vid_set_blink(int on);
int vid_mode(int mode);
void vid_set_page(int page);
// Forgets everything vid_init set (tests).
void vid_reset();

int cur_show(int on);
void cur_goto(int col, int row);
void cur_set_shape(int start, int end);
int cur_read_shape();

// Text is UTF-8 and becomes code page 437 cells; col -1 centres it.
void scr_clear(int fg, int bg);
void scr_puts(int col, int row, int fg, int bg, const char* text);
void scr_printf(int col, int row, int fg, int bg, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

int kbd_read();

// Cell output used by the window layer; honours bios_writes.
void put_cell(int col, int row, Cell cell);
void put_cells(int col, int row, const Cell* cells, int count);

constexpr Cell make_cell(int ch, int fg, int bg) {
  return static_cast<Cell>((ch & 0xFF) | (((bg & 0xF) * 16 + (fg & 0xF)) << 8));
}
constexpr int cell_char(Cell c) { return c & 0xFF; }
constexpr int cell_attr(Cell c) { return c >> 8; }

}  // namespace kiv
