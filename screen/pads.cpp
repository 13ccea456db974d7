/*
 * Keeps pads, their cells and the views of them in windows. pad_create enters a pad in pad_state's
 * table, pad_view links it to a window and copies the visible part, and pad_write converts text
 * and passes it character by character to write_char. There the text mode picks between a glyph, a
 * cursor move and nothing; show_in_window copies a stored cell on to a window that is shown. Pad
 * and window point at each other, so whatever parts them must leave no pointer behind on the side
 * that lives on.
 */
#include "screen/pads.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

#include "platform/cp437.h"

namespace kiv {

PadState pad_state;

namespace {

constexpr TextMode make_browser_mode() {
  TextMode m{0, 4, kNewlineLf, 4, kCaseUpper, {}, 0};
  for (int i = 0; i < 20; ++i) m.control_shown[i] = 1;
  return m;
}

// client points into the window's own cells, so its offset gives the position: offset 43 in a
// window 20 wide is column 3, row 2.
int client_col0(const Window* w) { return static_cast<int>((w->client - w->cells) % w->width); }
int client_row0(const Window* w) { return static_cast<int>((w->client - w->cells) / w->width); }

bool in_view(const Pad& p, int col, int row) {
  const Window* w = p.window;
  return col >= p.view_left && col < p.view_left + w->client_width && row >= p.view_top &&
         row < p.view_top + w->client_height;
}

// Shows the cell just written and the pad cursor through the viewing window.
void show_in_window(Pad& p, int col, int row) {
  Window* w = p.window;
  if (!w || w->level == 0) return;
  if (in_view(p, col, row)) {
    const int c = col - p.view_left, r = row - p.view_top;
    w->client[r * w->width + c] = p.cells[row * p.width + col];
    win_refresh_cell(w, client_col0(w) + c, client_row0(w) + r);
  }
  if (in_view(p, p.cursor_col, p.cursor_row))
    win_set_cursor(w, p.cursor_col - p.view_left, p.cursor_row - p.view_top);
}

// Stores ch at the cursor and advances it, wrapping to the next row.
int put_advance(Pad& p, int ch, int attr) {
  // Filling the last cell succeeds and leaves the cursor on the row below the pad, so the next
  // write fails; nothing scrolls.
  if (p.cursor_col >= p.width || p.cursor_row >= p.height) return -1;
  const int col = p.cursor_col, row = p.cursor_row;
  p.cells[row * p.width + col] = static_cast<Cell>((ch & 0xFF) | (attr << 8));
  if (++p.cursor_col >= p.width) {
    p.cursor_col = 0;
    ++p.cursor_row;
  }
  show_in_window(p, col, row);
  return 0;
}

int backspace(Pad& p, int ch, int attr) {
  if (p.cursor_col > 0) {
    --p.cursor_col;
  } else if (p.cursor_row > 0) {
    --p.cursor_row;
    p.cursor_col = p.width - 1;
  } else {
    return -1;
  }
  p.cells[p.cursor_row * p.width + p.cursor_col] = static_cast<Cell>((ch & 0xFF) | (attr << 8));
  show_in_window(p, p.cursor_col, p.cursor_row);
  return 0;
}

int next_row(Pad& p, bool to_column0) {
  if (p.cursor_row >= p.height - 1) return -1;
  ++p.cursor_row;
  if (to_column0) p.cursor_col = 0;
  return 0;
}

// kNewlineCrLf has no case here and kNewlineLf none in carriage_return, so in those modes the
// other half of a line end fails the write.
int line_feed(Pad& p, int mode) {
  switch (mode) {
    case kNewlineStay: return next_row(p, false);
    case kNewlineLf: return next_row(p, true);
    case kNewlineIgnore: return 0;
    default: return -1;
  }
}

int carriage_return(Pad& p, int mode) {
  switch (mode) {
    case kNewlineStay: p.cursor_col = 0; return 0;
    case kNewlineCrLf: return next_row(p, true);
    case kNewlineIgnore: return 0;
    default: return -1;
  }
}

int write_char(Pad& p, int ch, int attr) {
  if (p.cursor_col >= p.width || p.cursor_row >= p.height) return -1;
  const TextMode* m = p.text_mode;
  if (!m || m->raw) return put_advance(p, ch, attr);
  switch (ch) {
    case 8: return backspace(p, m->backspace_mode == kBackspaceBlank ? ' ' : ch, attr);
    case 9:
      if (m->tab_width == 0) return put_advance(p, ch, attr);
      // A tab is a fixed run of blanks, not a jump to a tab stop: width 4 from column 2 ends at
      // column 6.
      for (int i = 0; i < m->tab_width; ++i)
        if (put_advance(p, ' ', attr) < 0) return -1;
      return 0;
    case 10: return line_feed(p, m->newline_mode);
    case 13: return carriage_return(p, m->newline_mode);
    default: break;
  }
  // ch comes from pad_write as an unsigned char, which keeps this index from going below 0.
  if (ch < 32) return m->control_shown[ch] ? put_advance(p, ch, attr) : 0;
  if (ch == 127) return m->del_shown ? put_advance(p, ch, attr) : 0;
  if (m->case_mode == kCaseUpper && ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
  if (m->case_mode == kCaseLower && ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
  return put_advance(p, ch, attr);
}

}  // namespace

int pad_scroll_view(Window* win, int lines) {
  Pad* p = win->pad;
  // The view stops at the pad's edges: with 100 pad rows and 20 client rows most is 80, so top row
  // 70 moved by 20 lines gives 80.
  const int most = std::max(0, p->height - win->client_height);
  const int top = std::clamp(p->view_top + lines, 0, most);
  pad_view(win, p, p->view_left, top);
  return top;
}

const TextMode kBrowserTextMode = make_browser_mode();

void PadState::reset() {
  for (Pad*& p : table) {
    if (p && p->window) p->window->pad = nullptr;
    delete p;
    p = nullptr;
  }
}

int pad_create(Pad** pad, int width, int height) {
  *pad = nullptr;
  int handle = 1;
  while (handle < kMaxPads && pad_state.table[handle]) ++handle;
  Pad* p = new (std::nothrow) Pad;
  if (!p) return -1;
  // Sizes are stored as int16_t, hence the upper limit.
  if (width < 1 || height < 1 || width > INT16_MAX || height > INT16_MAX) {
    delete p;
    return -2;
  }
  try {
    p->cells.assign(static_cast<size_t>(width) * height, 0);
  } catch (const std::bad_alloc&) {
    delete p;
    return -2;
  }
  // The search for a free slot runs up to kMaxPads when slots 1 to 254 are all taken.
  if (handle >= kMaxPads) {
    delete p;
    return -3;
  }
  p->width = static_cast<int16_t>(width);
  p->height = static_cast<int16_t>(height);
  p->handle = static_cast<int16_t>(handle);
  pad_state.table[handle] = p;
  *pad = p;
  return handle;
}

void pad_destroy(Pad** pad) {
  Pad* p = *pad;
  if (!p) return;
  if (p->window) p->window->pad = nullptr;
  if (p->handle > 0 && p->handle < kMaxPads && pad_state.table[p->handle] == p)
    pad_state.table[p->handle] = nullptr;
  delete p;
  *pad = nullptr;
}

void pad_fill(Pad* pad, ColourRec* rec, int fg, int bg, int character) {
  if (rec) pad->colour_rec = rec;
  ColourRec* r = pad->colour_rec;
  if (fg == -1) fg = r ? r->fg : 0;
  if (bg == -1) bg = r ? r->bg : 0;
  // The colours settled on are written back to the record, so a later call with -1 repeats them,
  // and whatever shares the record sees the change.
  if (r) {
    r->fg = static_cast<int16_t>(fg);
    r->bg = static_cast<int16_t>(bg);
  }
  if (character == -1) character = ' ';
  std::fill(pad->cells.begin(), pad->cells.end(), make_cell(character, fg, bg));
}

int pad_view(Window* win, Pad* pad, int view_left, int view_top) {
  // A pad shows through one window at a time, a window shows one pad.
  if (pad->window && pad->window != win) pad->window->pad = nullptr;
  if (win->pad && win->pad != pad) win->pad->window = nullptr;
  win->pad = pad;
  pad->window = win;
  pad->view_left = static_cast<int16_t>(view_left);
  pad->view_top = static_cast<int16_t>(view_top);
  for (int r = 0; r < win->client_height; ++r) {
    const int pr = view_top + r;
    // Client cells that fall outside the pad keep what they held.
    if (pr < 0 || pr >= pad->height) continue;
    for (int c = 0; c < win->client_width; ++c) {
      const int pc = view_left + c;
      if (pc < 0 || pc >= pad->width) continue;
      win->client[r * win->width + c] = pad->cells[pr * pad->width + pc];
    }
  }
  if (win->level != 0) win_refresh(win);
  return 0;
}

int pad_write(Pad* pad, int fg, int bg, const char* text) {
  // The background goes in the high four bits and the foreground in the low four: fg 15 on bg 1
  // gives 31.
  const int attr = (bg & 0xF) * 16 + (fg & 0xF);
  for (const char c : utf8_to_cp437(text ? text : ""))
    if (write_char(*pad, static_cast<unsigned char>(c), attr) < 0) return -1;
  return 0;
}

int pad_printf(Pad* pad, int fg, int bg, const char* format, ...) {
  // vsnprintf cuts longer results to 265 bytes plus the terminator.
  char buffer[266];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return pad_write(pad, fg, bg, buffer);
}

}  // namespace kiv
