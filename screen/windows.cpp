/*
 * Keeps each window as an off-screen cell buffer and copies to the screen the parts not covered by
 * others. win_create enters a window in the table under a handle; win_show gives it a level and
 * paints that handle into the owner map, which the refresh calls consult. Most drawing calls
 * change the buffer first and refresh it if the window has a level, so a window can be prepared
 * while hidden. Border and shadow shrink the client area used by win_fill, win_scroll and
 * win_set_cursor, whereas win_puts and win_putc count from the window's outer corner.
 */
#include "screen/windows.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/cp437.h"
#include "screen/pads.h"

namespace kiv {

WindowState win_state;

namespace {

// A space in grey on black, shown by win_hide where no window is left.
constexpr Cell kBlankCell = 0x0720;

// The owner map has a fixed size, so a larger screen is cut to it; otherwise map indexes could run
// past the array.
int screen_cols() { return std::min(video_state.columns, kOwnerCols); }
int screen_rows() { return std::min(video_state.rows, kOwnerRows); }

int attr_of(int fg, int bg) { return (bg & 0xF) * 16 + (fg & 0xF); }

// Recovers the client area's offset from its pointer: in a window 20 cells wide, an offset of 21
// cells is column 1, row 1.
int client_x(const Window* w) { return static_cast<int>((w->client - w->cells) % w->width); }
int client_y(const Window* w) { return static_cast<int>((w->client - w->cells) / w->width); }

// The two corner cells of a shadowed window that show what lies beneath.
bool transparent(const Window* w, int x, int y) {
  const int r = w->width - 1, b = w->height - 1;
  // Side 4 has its shadow along the bottom row and right column, which leaves the top-right and
  // bottom-left corners see-through. Sides 1 to 4 stand for top left, top right, bottom left and
  // bottom right.
  switch (w->shadow_side) {
    case 1: case 4: return (x == r && y == 0) || (x == 0 && y == b);
    case 2: case 3: return (x == 0 && y == 0) || (x == r && y == b);
    default: return false;
  }
}

// Windows may hang over the screen's edge, so the rectangle is clipped first. Handles stop at 254
// and fit the map's bytes, with 0 left to mean no window.
void paint_owner(const Window* w) {
  const int r0 = std::max<int>(w->top, 0), r1 = std::min<int>(w->bottom, screen_rows() - 1);
  const int c0 = std::max<int>(w->left, 0), c1 = std::min<int>(w->right, screen_cols() - 1);
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c)
      if (!transparent(w, c - w->left, r - w->top))
        win_state.owner[r][c] = static_cast<uint8_t>(w->handle);
}

void rebuild_owner_map() {
  std::memset(win_state.owner, 0, sizeof win_state.owner);
  // Runs from the background towards level 1, so nearer windows overwrite the entries of those
  // they cover.
  for (int level = kBackgroundLevel; level >= 1; --level)
    if (win_state.levels[level]) paint_owner(win_state.levels[level]);
}

void recompute_deepest() {
  // The background level is left out; the result is 0 when no ordinary window is shown.
  int d = kBackgroundLevel - 1;
  while (d > 0 && !win_state.levels[d]) --d;
  win_state.deepest_level = d;
}

// Puts the window's cells of one screen row onto the screen, in runs of the
// cells it owns.
void refresh_span(Window* w, int y, int x0, int x1) {
  const int sr = w->top + y;
  if (sr < 0 || sr >= screen_rows()) return;
  // x0 and x1 are inclusive window columns. A window at left -3 starts at its column 3; one at
  // left 70 on an 80-column screen ends at its column 9.
  x0 = std::max(x0, -static_cast<int>(w->left));
  x1 = std::min(x1, screen_cols() - 1 - w->left);
  const Cell* row = w->cells + y * w->width;
  // The top window without a shadow owns every on-screen cell of its rectangle, so the row goes
  // out as one run without reading the map.
  if (w->level == 1 && w->shadow_side == 0) {
    if (x0 <= x1) put_cells(w->left + x0, sr, row + x0, x1 - x0 + 1);
    return;
  }
  // For handle 2 and map entries 2 2 5 5 2, this writes columns 0 to 1 and then column 4.
  int x = x0;
  while (x <= x1) {
    while (x <= x1 && win_state.owner[sr][w->left + x] != w->handle) ++x;
    const int start = x;
    while (x <= x1 && win_state.owner[sr][w->left + x] == w->handle) ++x;
    if (x > start) put_cells(w->left + start, sr, row + start, x - start);
  }
}

// A value of -1 takes the window's colour record, or 7 on 0 if it has none.
int colour_or_stored(int value, const Window* w, bool fg) {
  if (value != -1) return value;
  if (!w->colour_rec) return fg ? 7 : 0;
  return fg ? w->colour_rec->fg : w->colour_rec->bg;
}

// Writes a string of code page cells into one row, cut at the window's edge.
void store_text(Window* w, int col, int row, int attr, const std::string& s) {
  // Coordinates cover the whole window, border included. A negative column drops the leading
  // characters: at -2 the third one lands in column 0.
  if (row < 0 || row >= w->height) return;
  Cell* line = w->cells + row * w->width;
  for (size_t i = 0; i < s.size(); ++i) {
    const int x = col + static_cast<int>(i);
    if (x < 0) continue;
    if (x >= w->width) break;
    line[x] = static_cast<Cell>(attr << 8 | static_cast<unsigned char>(s[i]));
  }
}

// The table owns its windows; this is the one place one goes.
void release(std::unique_ptr<Window>& w) {
  // A pad outlives its window; it must not keep pointing at it.
  if (w && w->pad) w->pad->window = nullptr;
  w.reset();
}

}  // namespace

// levels holds bare pointers to windows the table owns, so both must be emptied together.
void WindowState::reset() {
  for (std::unique_ptr<Window>& w : table) release(w);
  for (Window*& w : levels) w = nullptr;
  std::memset(owner, 0, sizeof owner);
  deepest_level = 0;
}

Window* win_background() { return win_state.levels[kBackgroundLevel]; }

int win_owner_at(int col, int row) {
  // A position outside the map gives 0, the same answer as a cell no window covers.
  if (col < 0 || row < 0 || col >= kOwnerCols || row >= kOwnerRows) return 0;
  return win_state.owner[row][col];
}

// Returns the handle, -1 or -2 when memory runs out, -2 also for a bad size, and -3 when the table
// is full. On failure *win stays null and the local owner frees the unfinished window.
int win_create(Window** win, int width, int height) {
  *win = nullptr;
  std::unique_ptr<Window> w(new (std::nothrow) Window{});
  if (!w) return -1;
  // Limits a window to 32767 cells without forming a product that could overflow: at width 132,
  // height 248 passes and 249 fails. The zero test has to come before the division.
  if (width <= 0 || height <= 0 || width > 0x7FFF / height) return -2;
  try {
    w->storage.assign(static_cast<size_t>(width) * static_cast<size_t>(height), Cell{0});
  } catch (const std::bad_alloc&) {
    return -2;
  }
  // cells and client point into the vector's memory, so storage must not be resized after this.
  w->cells = w->storage.data();
  w->width = static_cast<int16_t>(width);
  w->height = static_cast<int16_t>(height);
  w->client = w->cells;
  w->client_width = w->width;
  w->client_height = w->height;
  // Takes the lowest free handle, so a destroyed window's number is used again. Slot 0 is skipped
  // because 0 in the owner map means no window.
  int handle = 1;
  while (handle < kMaxWindows && win_state.table[handle]) ++handle;
  if (handle >= kMaxWindows) return -3;
  w->handle = static_cast<int16_t>(handle);
  *win = w.get();
  // The table becomes the owner; the caller's pointer is borrowed and stays valid until the window
  // is destroyed or the state is reset.
  win_state.table[handle] = std::move(w);
  return handle;
}

int win_destroy(Window** win) {
  Window* w = *win;
  if (!w) return 0;
  // The background is taken out without repainting. scr_capture relies on this: win_hide would
  // blank the cells it is about to read.
  if (w->level == kBackgroundLevel) {
    win_state.levels[kBackgroundLevel] = nullptr;
    w->level = 0;
    rebuild_owner_map();
  } else if (w->level != 0) {
    win_hide(w);
  }
  // The owner map has dropped this handle by now, so no cell refers to the emptied slot.
  release(win_state.table[w->handle]);
  *win = nullptr;
  return 0;
}

// Takes one row and one column from the client area. It must come before win_add_border, because
// transparent() tests the window's outer corners and the strips are drawn on the client area's
// edges. A side outside 1 to 4 draws nothing, though a given record is still kept.
int win_add_shadow(Window* win, ShadowRec* rec, int side, int attribute, int character) {
  if (rec) win->shadow_rec = rec;
  ShadowRec* r = win->shadow_rec;
  if (side == -1) side = r ? r->side : 0;
  if (attribute == -1) attribute = r ? r->attribute : 0;
  if (character == -1) character = ' ';
  if (side < 1 || side > 4) return 0;
  const Cell cell = static_cast<Cell>((attribute & 0xFF) << 8 | (character & 0xFF));
  const int w = win->client_width, h = win->client_height;
  const int stride = win->width;
  auto put = [&](int x, int y) { win->client[y * stride + x] = cell; };
  const bool top = side == 1 || side == 2;
  const bool left = side == 1 || side == 3;
  const int strip_row = top ? 0 : h - 1;
  const int strip_col = left ? 0 : w - 1;
  // For side 4 in a 10 by 5 client area, row 4 is filled from column 1 to 9 and column 9 from row
  // 0 to 3. The client area becomes 9 by 4.
  const int first_col = left ? 0 : 1;
  for (int x = first_col; x <= first_col + w - 2; ++x) put(x, strip_row);
  for (int y = 0; y <= h - 2; ++y) put(strip_col, y);
  // The start moves only past strips on the top or left; a strip on the bottom or right just
  // reduces the size.
  win->client += (top ? stride : 0) + (left ? 1 : 0);
  --win->client_width;
  --win->client_height;
  win->shadow_side = static_cast<int16_t>(side);
  if (r) {
    r->side = static_cast<int16_t>(side);
    r->attribute = static_cast<int16_t>(attribute);
    r->character = static_cast<int16_t>(character);
  }
  return 0;
}

void win_add_border(Window* win, BorderRec* rec, int hstyle, int vstyle, int fg, int bg) {
  if (rec) win->border_rec = rec;
  BorderRec* r = win->border_rec;
  if (hstyle == -1) hstyle = r ? r->hstyle : 'S';
  if (vstyle == -1) vstyle = r ? r->vstyle : 'S';
  if (fg == -1) fg = r ? r->fg : 7;
  if (bg == -1) bg = r ? r->bg : 0;
  // top-left, horizontal, top-right, vertical, bottom-right, bottom-left
  int ch[6];
  const int h = std::toupper(hstyle & 0xFF), v = std::toupper(vstyle & 0xFF);
  // The letters S and D, in either case, select line drawing when both styles are such letters.
  // Otherwise both values are used as characters, the horizontal one for the corners too.
  const bool boxed = (h == 'S' || h == 'D') && (v == 'S' || v == 'D');
  if (boxed) {
    static const int kBoxes[4][6] = {
        {218, 196, 191, 179, 217, 192},  // single
        {214, 196, 183, 186, 189, 211},  // single across, double down
        {213, 205, 184, 179, 190, 212},  // double across, single down
        {201, 205, 187, 186, 188, 200},  // double
    };
    // Row index is 2 for double across plus 1 for double down, so D with S gives row 2.
    const int* box = kBoxes[(h == 'D') * 2 + (v == 'D')];
    std::memcpy(ch, box, sizeof ch);
  } else {
    ch[0] = ch[1] = ch[2] = ch[4] = ch[5] = hstyle & 0xFF;
    ch[3] = vstyle & 0xFF;
  }
  const int attr = attr_of(fg, bg) << 8;
  const int w = win->client_width, ht = win->client_height, stride = win->width;
  Cell* c = win->client;
  auto put = [&](int x, int y, int chr) { c[y * stride + x] = static_cast<Cell>(attr | chr); };
  if (w >= 1 && ht >= 1) {
    for (int x = 1; x < w - 1; ++x) {
      put(x, 0, ch[1]);
      put(x, ht - 1, ch[1]);
    }
    for (int y = 1; y < ht - 1; ++y) {
      put(0, y, ch[3]);
      put(w - 1, y, ch[3]);
    }
    put(0, 0, ch[0]);
    put(w - 1, 0, ch[2]);
    put(w - 1, ht - 1, ch[4]);
    put(0, ht - 1, ch[5]);
  }
  // The next border or fill works inside this one: a 20 by 10 client area becomes 18 by 8.
  win->client += stride + 1;
  win->client_width = static_cast<int16_t>(w - 2);
  win->client_height = static_cast<int16_t>(ht - 2);
  if (r) {
    r->fg = static_cast<int16_t>(fg);
    r->bg = static_cast<int16_t>(bg);
    r->hstyle = static_cast<int16_t>(hstyle);
    r->vstyle = static_cast<int16_t>(vstyle);
  }
  if (win->level) win_refresh(win);
}

// Fills the client area and leaves border and shadow alone. The window keeps the record's address,
// so the record must outlive that use; the colours in effect are written back for later calls that
// pass -1.
void win_fill(Window* win, ColourRec* rec, int fg, int bg, int character) {
  if (rec) win->colour_rec = rec;
  fg = colour_or_stored(fg, win, true);
  bg = colour_or_stored(bg, win, false);
  if (character == -1) character = ' ';
  const Cell cell = static_cast<Cell>(attr_of(fg, bg) << 8 | (character & 0xFF));
  for (int y = 0; y < win->client_height; ++y)
    for (int x = 0; x < win->client_width; ++x) win->client[y * win->width + x] = cell;
  if (win->colour_rec) {
    win->colour_rec->fg = static_cast<int16_t>(fg);
    win->colour_rec->bg = static_cast<int16_t>(bg);
  }
  if (win->level) win_refresh(win);
}

void win_set_colors(Window* win, int fg, int bg) {
  fg = colour_or_stored(fg, win, true);
  bg = colour_or_stored(bg, win, false);
  if (win->colour_rec) {
    win->colour_rec->fg = static_cast<int16_t>(fg);
    win->colour_rec->bg = static_cast<int16_t>(bg);
  }
  const int attr = attr_of(fg, bg) << 8;
  for (int y = 0; y < win->client_height; ++y)
    for (int x = 0; x < win->client_width; ++x) {
      Cell& c = win->client[y * win->width + x];
      // Replaces the attribute byte and keeps the character: 0x1F41 recoloured to 7 on 0 becomes
      // 0x0741.
      c = static_cast<Cell>(attr | (c & 0xFF));
    }
  if (win->level) win_refresh(win);
}

// Returns -1 for a window that already has a level; hide it first to move it. Level 1 is nearest
// the viewer, lower values are raised to 1, and 255 or more makes it the background.
int win_show(Window* win, int col, int row, int level) {
  if (win->level != 0) return -1;
  if (col == -1) col = win->width >= video_state.columns ? 0 : (video_state.columns - win->width) / 2;
  if (row == -1) row = win->height >= video_state.rows ? 0 : (video_state.rows - win->height) / 2;
  win->left = static_cast<int16_t>(col);
  win->top = static_cast<int16_t>(row);
  win->right = static_cast<int16_t>(col + win->width - 1);
  win->bottom = static_cast<int16_t>(row + win->height - 1);
  // Two bytes per cell: with 80 columns, row 2 and column 5 give 330.
  win->screen_offset = static_cast<int16_t>(row * video_state.columns * 2 + col * 2);
  auto& levels = win_state.levels;
  if (level >= kBackgroundLevel) {
    // The former background becomes hidden but stays in the table until it is destroyed.
    if (Window* old = levels[kBackgroundLevel]) old->level = 0;
    levels[kBackgroundLevel] = win;
    win->level = kBackgroundLevel;
    rebuild_owner_map();
  } else {
    if (level < 1) level = 1;
    // A level beyond the deepest one is used as given, so empty levels may lie in between; code
    // walking the levels has to expect null.
    if (level > win_state.deepest_level) {
      win_state.deepest_level = level;
    } else if (levels[level]) {
      // Shifts windows deeper as far as the first gap. With A at 1, B at 2 and 3 free, showing a
      // window at 1 moves B to 3, then A to 2. Going from the gap backwards keeps entries from
      // being overwritten before they are copied.
      int free_level = level;
      while (levels[free_level]) ++free_level;
      for (int l = free_level; l > level; --l) {
        levels[l] = levels[l - 1];
        levels[l]->level = static_cast<int16_t>(l);
      }
      win_state.deepest_level = std::max(win_state.deepest_level, free_level);
    }
    levels[level] = win;
    win->level = static_cast<int16_t>(level);
    // Map entries of deeper windows are still right, so painting starts just below the new window
    // and works towards level 1, letting nearer windows cover it again.
    for (int l = std::min(level + 1, kBackgroundLevel - 1); l >= 1; --l)
      if (levels[l]) paint_owner(levels[l]);
  }
  win_refresh(win);
  return 0;
}

int win_hide(Window* win) {
  if (win->level == 0) return -1;
  auto& levels = win_state.levels;
  if (win->level == kBackgroundLevel) {
    levels[kBackgroundLevel] = nullptr;
  } else {
    // Deeper windows each move one level nearer, carrying gaps along. The last slot is then a
    // duplicate and has to be cleared before the deepest level is searched for.
    for (int l = win->level; l < win_state.deepest_level; ++l) {
      levels[l] = levels[l + 1];
      if (levels[l]) levels[l]->level = static_cast<int16_t>(l);
    }
    levels[win_state.deepest_level] = nullptr;
    recompute_deepest();
  }
  win->level = 0;
  // Must come before the repaint, which asks the map whose cell to show.
  rebuild_owner_map();
  const int r0 = std::max<int>(win->top, 0), r1 = std::min<int>(win->bottom, screen_rows() - 1);
  const int c0 = std::max<int>(win->left, 0), c1 = std::min<int>(win->right, screen_cols() - 1);
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c) {
      // Table slot 0 stays empty, so owner 0 gives null and a blank. The whole rectangle is
      // rewritten, including cells under nearer windows, which get their own contents again.
      const Window* o = win_state.table[win_state.owner[r][c]].get();
      // With the owner at top 2, left 10 and width 20, screen row 3, column 12 is its cell 22.
      const Cell cell = o ? o->cells[(r - o->top) * o->width + (c - o->left)] : kBlankCell;
      put_cell(c, r, cell);
    }
  return 0;
}

// Positive lines move the contents up, negative ones down, and the freed rows are blanked.
// cur_show(0) returns 0 only if it hid the cursor, so a cursor hidden beforehand stays hidden.
int win_scroll(Window* win, int lines, int fg, int bg) {
  const bool hid_cursor = cur_show(0) == 0;
  int result = 0;
  if (win->pad) {
    // Pad branch: the pad layer moves its view and shows it again.
    result = pad_scroll_view(win, lines);
  } else if (lines != 0) {
    const int h = win->client_height, w = win->client_width, stride = win->width;
    // Limited to the client height, so a larger scroll blanks the whole area.
    const int n = std::min(lines < 0 ? -lines : lines, h);
    const Cell blank = static_cast<Cell>(
        attr_of(colour_or_stored(fg, win, true), colour_or_stored(bg, win, false)) << 8 | ' ');
    Cell* c = win->client;
    auto copy_row = [&](int to, int from) {
      std::memmove(c + to * stride, c + from * stride, static_cast<size_t>(w) * sizeof(Cell));
    };
    // Rows are copied in the direction of travel so that each is read before being overwritten. Of
    // 5 rows scrolled by 2, rows 2 to 4 go to 0 to 2 and rows 3 and 4 are blanked.
    if (lines > 0) {
      for (int y = 0; y + n < h; ++y) copy_row(y, y + n);
      for (int y = h - n; y < h; ++y)
        for (int x = 0; x < w; ++x) c[y * stride + x] = blank;
    } else {
      for (int y = h - 1; y - n >= 0; --y) copy_row(y, y - n);
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < w; ++x) c[y * stride + x] = blank;
    }
    if (win->level) win_refresh(win);
  }
  if (hid_cursor) cur_show(1);
  return result;
}

// Null text counts as empty. Centring uses the window's full width after conversion, so multi-byte
// characters count once; row -1 in a window 7 high is row 3. The colours used are not written back
// to the record.
void win_puts(Window* win, int col, int row, int fg, int bg, const char* text) {
  const std::string s = utf8_to_cp437(text ? text : "");
  const int len = static_cast<int>(s.size());
  if (col == -1) col = len >= win->width ? 0 : (win->width - len) / 2;
  if (row == -1) row = (win->height - 1) / 2;
  store_text(win, col, row,
             attr_of(colour_or_stored(fg, win, true), colour_or_stored(bg, win, false)), s);
  if (win->level) win_refresh_row(win, row);
}

void win_printf(Window* win, int col, int row, int fg, int bg, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The shared buffer holds 265 bytes and a terminator; longer output is cut.
  std::vsnprintf(win_state.format, sizeof win_state.format, format, args);
  va_end(args);
  win_puts(win, col, row, fg, bg, win_state.format);
}

void win_putc(Window* win, int col, int row, int fg, int bg, int character) {
  if (col == -1) col = (win->width - 1) / 2;
  if (row == -1) row = (win->height - 1) / 2;
  if (character == -1) character = ' ';
  // A position outside the window is ignored rather than clipped to the edge.
  if (col < 0 || row < 0 || col >= win->width || row >= win->height) return;
  const int attr =
      attr_of(colour_or_stored(fg, win, true), colour_or_stored(bg, win, false));
  win->cells[row * win->width + col] = static_cast<Cell>(attr << 8 | (character & 0xFF));
  if (win->level) win_refresh_row(win, row);
}

// Counts from the client area: left 10, client column 1 and col 3 give screen column 14. For a
// hidden window the position is just stored, and win_show does not apply it. With bios_writes set,
// drawing moves the cursor, so call this afterwards.
void win_set_cursor(Window* win, int col, int row) {
  win->cursor_col = static_cast<int16_t>(col);
  win->cursor_row = static_cast<int16_t>(row);
  if (win->level) cur_goto(win->left + client_x(win) + col, win->top + client_y(win) + row);
}

void win_refresh(Window* win) {
  if (!win->level) return;
  for (int y = 0; y < win->height; ++y) refresh_span(win, y, 0, win->width - 1);
}

void win_refresh_row(Window* win, int row) {
  if (!win->level || row < 0 || row >= win->height) return;
  refresh_span(win, row, 0, win->width - 1);
}

// The cell appears only if this window owns it, except for a top window without a shadow, which
// needs no map check.
void win_refresh_cell(Window* win, int col, int row) {
  if (!win->level || row < 0 || row >= win->height || col < 0 || col >= win->width) return;
  refresh_span(win, row, col, col);
}

// Returns the number of cells captured or win_create's negative code, in which case no background
// remains. Windows on screen at this moment are copied into the background as well.
int scr_capture(int columns, int rows) {
  if (Window* old = win_background()) win_destroy(&old);
  Window* w = nullptr;
  const int rc = win_create(&w, columns, rows);
  if (rc < 0) return rc;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) w->cells[r * columns + c] = console_get(c, r);
  win_show(w, 0, 0, kBackgroundLevel);
  return columns * rows;
}

}  // namespace kiv
