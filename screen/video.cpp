/*
 * Turns text, cells and cursor requests into console calls, with geometry, mode and cursor shape
 * kept in video_state. The bios_writes flag picks one of two routes: writing at the console cursor
 * and stepping it along, or computing each cell's position from the column count. vid_init fills
 * the state and has to run before vid_restore, which replays the start-up mode and cursor shape
 * from it.
 */
#include "screen/video.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/cp437.h"

namespace kiv {

VideoState video_state;

uint8_t clr_black, clr_blue, clr_green, clr_cyan, clr_red, clr_magenta, clr_brown,
    clr_white, clr_dark_grey, clr_light_blue, clr_light_green, clr_light_cyan,
    clr_light_red, clr_light_magenta, clr_yellow, clr_bright_white, clr_blink,
    clr_bright;

namespace {

constexpr int kModeColour = 3;
constexpr int kModeMono = 7;
constexpr int kPageSize = 4096;       // regen length of an 80x25 text mode
constexpr int kBiosTextLimit = 132;   // cells one BIOS-mode string may write
constexpr int kStartCursorStart = 6;  // underline cursor of a VGA text mode
constexpr int kStartCursorEnd = 7;
constexpr int kHiddenStart = 0x21;    // start line with bit 5 set: no cursor

void set_colour_names(bool mono) {
  uint8_t* const names[16] = {
      &clr_black, &clr_blue, &clr_green, &clr_cyan, &clr_red, &clr_magenta,
      &clr_brown, &clr_white, &clr_dark_grey, &clr_light_blue, &clr_light_green,
      &clr_light_cyan, &clr_light_red, &clr_light_magenta, &clr_yellow, &clr_bright_white};
  for (int i = 0; i < 16; ++i) {
    uint8_t v = static_cast<uint8_t>(i);
    // Numbers 0 to 6 become 0, 7 to 14 become 7 and 15 stays, so clr_yellow (14) turns into 7.
    if (mono) v = i == 0 ? 0 : i < 7 ? 0 : i < 15 ? 7 : 15;
    *names[i] = v;
  }
  clr_blink = 128;
  clr_bright = 8;
}

// The BIOS video services the toolkit uses, on the console: place the cursor,
// write one character and attribute at it (the cursor stays), clear a block.
void bios_set_cursor(int col, int row) { console_set_cursor(col, row); }

void bios_write_at_cursor(Cell cell) {
  console_put(console_cursor_col(), console_cursor_row(), cell);
}

// Reads the position back from the console, so it must follow the write of the current cell. With
// 80 columns, column 79 steps to column 0 of the next row.
void bios_advance_cursor() {
  int col = console_cursor_col() + 1;
  int row = console_cursor_row();
  if (col >= video_state.columns) {
    col = 0;
    ++row;
  }
  bios_set_cursor(col, row);
}

// bottom and right are inclusive and are clamped here, which lets scr_clear pass plain counts: 25
// rows become last row 24.
void bios_clear(int attr, int top, int left, int bottom, int right) {
  if (bottom >= video_state.rows) bottom = video_state.rows - 1;
  if (right >= video_state.columns) right = video_state.columns - 1;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) console_put(c, r, static_cast<Cell>(attr << 8 | ' '));
}

int centred(int width, int length) { return length >= width ? 0 : (width - length) / 2; }

void fill_screen(Cell cell) {
  for (int r = 0; r < video_state.rows; ++r)
    for (int c = 0; c < video_state.columns; ++c) console_put(c, r, cell);
}

}  // namespace

void vid_reset() {
  video_state.reset();
  set_colour_names(false);
}

int vid_init() {
  if (console_kind() == ConsoleKind::kNone && !console_open_terminal()) return -1;
  VideoState& v = video_state;
  // The output route is chosen outside this function, so it is carried across the reset, which
  // would set it to 0.
  const int bios_writes = v.bios_writes;
  v.reset();
  v.bios_writes = bios_writes;
  // A terminal behaves as an active VGA-class adapter on a colour or a
  // monochrome display.
  v.vga_active = 1;
  v.ega_present = 1;
  v.ega_active = 1;
  // Must be set before vid_mode(-1), which reads it to derive the segment and geometry and, given
  // -1, does not clear the screen.
  v.current_mode = console_mono() ? kModeMono : kModeColour;
  v.startup_mode = vid_mode(-1);
  if (v.startup_mode < 0) return -1;
  v.startup_cursor_start = kStartCursorStart;
  v.startup_cursor_end = kStartCursorEnd;
  v.page_size = kPageSize;
  // With 80 columns this is 4096 / 160, rounded down to 25 rows.
  v.rows = v.page_size / (v.columns * 2);
  v.output_base = v.active_base = static_cast<uint32_t>(v.video_segment) << 16;
  v.display_enabled = 1;
  v.blink = 1;
  v.cursor_shape = cur_read_shape();
  v.mono = v.startup_mode == kModeMono || v.startup_mode == 15;
  set_colour_names(v.mono);
  return v.startup_mode;
}

void vid_restore() {
  VideoState& v = video_state;
  // The mode call clears the screen and the cursor call still needs the console, so closing comes
  // last.
  vid_set_page(0);
  vid_mode(v.startup_mode);
  cur_set_shape(v.startup_cursor_start, v.startup_cursor_end);
  console_close();
}

void vid_set_blink(int on) {
  console_set_blink(on != 0);
  video_state.blink = on;
}

// With -1 it reports the current mode and derives segment and geometry again; another accepted
// value also clears the screen and homes the cursor. A refused mode returns -1 before anything
// changes.
int vid_mode(int mode) {
  VideoState& v = video_state;
  if (mode != -1) {
    // Only the two text modes a terminal can show; setting one clears it.
    if (mode != kModeColour && mode != kModeMono && mode != 2) return -1;
    v.current_mode = mode;
    if (v.columns == 0) v.columns = kConsoleCols;
    if (v.rows == 0) v.rows = kConsoleRows;
    fill_screen(0x0720);
    bios_set_cursor(0, 0);
  }
  const int m = v.current_mode;
  v.columns = kConsoleCols;
  v.rows = kConsoleRows;
  if (m >= 0 && m <= 6) {
    v.video_segment = 0xB800;
  } else if (m >= 7 && m <= 10) {
    v.video_segment = 0xB000;
    v.mono = 1;
  } else if (m >= 11 && m <= 19) {
    v.video_segment = 0xA000;
  } else {
    return -1;
  }
  vid_set_page(v.active_page);
  return m;
}

void vid_set_page(int page) {
  // The terminal has one page; the number is kept for those who ask.
  video_state.active_page = page;
  // The segment sits in the upper 16 bits: 0xB800 with page 1 of 4096 bytes gives 0xB8001000.
  video_state.active_base = (static_cast<uint32_t>(video_state.video_segment) << 16) +
                            static_cast<uint32_t>(page * video_state.page_size);
}

int cur_show(int on) {
  VideoState& v = video_state;
  if (!on) {
    if (v.cursor_shape == 0) return -1;
    v.saved_shape = cur_read_shape();
    cur_set_shape(0, 0);
    return 0;
  }
  if (v.saved_shape != 0) cur_set_shape(v.saved_shape >> 8, v.saved_shape & 0xFF);
  else cur_set_shape(v.startup_cursor_start, v.startup_cursor_end);
  return 0;
}

void cur_goto(int col, int row) { bios_set_cursor(col, row); }

void cur_set_shape(int start, int end) {
  // A start and end of 0 mean hidden. The console gets a start line with bit 5 set, while
  // video_state keeps 0, the value cur_show tests for.
  if (start == 0 && end == 0) console_set_cursor_shape(kHiddenStart << 8);
  else console_set_cursor_shape(start << 8 | end);
  video_state.cursor_shape = start * 256 + end;
}

int cur_read_shape() { return console_cursor_shape(); }

void scr_clear(int fg, int bg) {
  // Background goes in the high four bits, foreground in the low four: 15 on 1 gives 0x1F.
  const int attr = (bg & 0xF) * 16 + (fg & 0xF);
  if (video_state.bios_writes) {
    bios_clear(attr, 0, 0, video_state.rows, video_state.columns);
  } else {
    fill_screen(static_cast<Cell>(attr << 8 | ' '));
  }
  console_update_if_due();
}

void scr_puts(int col, int row, int fg, int bg, const char* text) {
  const std::string s = utf8_to_cp437(text ? text : "");
  const int len = static_cast<int>(s.size());
  if (col == -1) col = centred(video_state.columns, len);
  const int attr = (bg & 0xF) * 16 + (fg & 0xF);
  if (video_state.bios_writes) {
    bios_set_cursor(col, row);
    const int n = len < kBiosTextLimit ? len : kBiosTextLimit;
    for (int i = 0; i < n; ++i) {
      bios_write_at_cursor(static_cast<Cell>(attr << 8 | static_cast<unsigned char>(s[i])));
      bios_advance_cursor();
    }
  } else {
    // Text past the last column carries on at the start of the next row.
    const int cols = video_state.columns;
    const int end = cols * video_state.rows;
    // Positions count cells from the top left. With 80 columns, row 2 and column 78 start at 238,
    // so the third character lands at 240, row 3 column 0. Characters before position 0 are
    // skipped, and writing stops at the screen's end.
    int pos = row * cols + col;
    for (int i = 0; i < len && pos < end; ++i, ++pos)
      if (pos >= 0)
        console_put(pos % cols, pos / cols,
                    static_cast<Cell>(attr << 8 | static_cast<unsigned char>(s[i])));
  }
  console_update_if_due();
}

void scr_printf(int col, int row, int fg, int bg, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Formatted text longer than 265 bytes is cut, before its conversion to cells.
  std::vsnprintf(video_state.format, sizeof video_state.format, format, args);
  va_end(args);
  scr_puts(col, row, fg, bg, video_state.format);
}

int kbd_read() { return console_read_key().bios; }

void put_cell(int col, int row, Cell cell) {
  if (video_state.bios_writes) {
    bios_set_cursor(col, row);
    bios_write_at_cursor(cell);
  } else {
    console_put(col, row, cell);
  }
  console_update_if_due();
}

// The BIOS route moves the console cursor past the run. refresh_span passes runs already clipped
// to the screen.
void put_cells(int col, int row, const Cell* cells, int count) {
  if (video_state.bios_writes) {
    bios_set_cursor(col, row);
    for (int i = 0; i < count; ++i) {
      bios_write_at_cursor(cells[i]);
      bios_advance_cursor();
    }
  } else {
    const int cols = video_state.columns;
    int pos = row * cols + col;
    for (int i = 0; i < count; ++i, ++pos)
      if (pos >= 0) console_put(pos % cols, pos / cols, cells[i]);
  }
  console_update_if_due();
}

}  // namespace kiv
