/*
 * Builds a menu window from a Menu record and runs its selection loop. menu_create measures the
 * items, stores last and rows in the record, draws the frame and texts and puts the bar on row 0.
 * menu_run then reads keys and moves the bar through menu_select until a key gives a result. The
 * selected row is kept in the window's cursor_row, which highlight sets through win_set_cursor, so
 * anything else that moves that cursor changes the selection.
 */
#include "screen/menus.h"

#include <algorithm>
#include <string>

#include "platform/cp437.h"

namespace kiv {

MenuState menu_state;

// Esc without a scan code fills the page-up slot: the keyboard never sends
// it, so Esc does nothing in a menu.
const MenuKeys kMenuKeys = {0x4700, 0x4F00, 0x4800, 0x5000, 0x1C0D,
                            0x001B, 0x4900, 0x5100, 0,      nullptr};

namespace {

int item_count(const Menu& m) {
  int n = 0;
  while (m.items && m.items[n]) ++n;
  return n;
}

int text_length(const char* s) { return static_cast<int>(utf8_to_cp437(s).size()); }

// The code page character of item j's hot key, or 0 for none.
int hot_char(const Menu& m, int j) {
  if (!m.hotkeys || m.hotkeys[j] < 0) return 0;
  // Hot-key positions count code page characters, so the item is converted from UTF-8 before it is
  // indexed.
  const std::string text = utf8_to_cp437(m.items[j]);
  const auto p = static_cast<size_t>(m.hotkeys[j]);
  return p < text.size() ? static_cast<unsigned char>(text[p]) : 0;
}

int upper(int ch) { return ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch; }

void colour_row(Window* win, int row, int fg, int bg) {
  Cell* cells = win->client + row * win->width;
  for (int c = 0; c < win->client_width; ++c)
    cells[c] = make_cell(cell_char(cells[c]), fg, bg);
}

void unhighlight(Window* win, int row) {
  const Menu& m = *win->menu;
  colour_row(win, row, m.colours->item.fg, m.colours->item.bg);
  // Colouring the row also covers the hot letter, so its own colour is put back, unless it lies
  // outside the client area.
  if (m.hotkeys && m.colours->hot_fg != -1 && m.hotkeys[row] >= 0 &&
      m.hotkeys[row] < win->client_width) {
    Cell& cell = win->client[row * win->width + m.hotkeys[row]];
    cell = make_cell(cell_char(cell), m.colours->hot_fg, m.colours->item.bg);
  }
}

void highlight(Window* win, int row) {
  const MenuColours& c = *win->menu->colours;
  win_set_cursor(win, 0, row);
  colour_row(win, row, c.bar_fg, c.bar_bg);
}

bool listed(const int* keys, int key) {
  for (; keys && *keys; ++keys)
    if (*keys == key) return true;
  return false;
}

}  // namespace

int menu_create(Window** win, Menu* menu, int width, int height) {
  const int n = item_count(*menu);
  int longest = 0;
  for (int j = 0; j < n; ++j) longest = std::max(longest, text_length(menu->items[j]));
  const int frame = menu->border ? 2 : 0;
  const int shade = menu->shadow ? 1 : 0;
  const int side = menu->shadow ? menu->shadow->side : 0;

  menu->last = n - 1;
  // A menu never shows more rows than it has items.
  menu->rows = height == 0 ? n : std::min(n, height - frame - shade);
  // Width and height include the border and shadow: a longest item of 10 and 4 items, with both,
  // give 10 + 2 + 1 = 13 columns and 4 + 2 + 1 = 7 rows.
  if (width == 0) width = longest + frame + shade;
  if (height == 0) height = n + frame + shade;
  // Items start past the border and past a shadow on the left (sides 1 and 3) or on top (sides 1
  // and 2); a border with side 1 puts the first one at column 2, row 2.
  const int col0 = (menu->border ? 1 : 0) + (side == 1 || side == 3 ? 1 : 0);
  const int row0 = (menu->border ? 1 : 0) + (side == 1 || side == 2 ? 1 : 0);

  const int result = win_create(win, width, height);
  if (result < 0) return result;
  Window* w = *win;
  w->menu = menu;
  if (const ShadowRec* s = menu->shadow)
    win_add_shadow(w, menu->shadow, s->side, s->attribute, s->character);
  if (const BorderRec* b = menu->border)
    win_add_border(w, menu->border, b->hstyle, b->vstyle, b->fg, b->bg);
  if (menu->title)
    win_puts(w, menu->title_col, side == 1 || side == 2 ? 1 : 0, menu->title_fg,
             menu->title_bg, menu->title);

  MenuColours& c = *menu->colours;
  win_fill(w, &c.item, c.item.fg, c.item.bg, menu->fill);
  for (int j = 0; j < menu->rows; ++j) {
    win_puts(w, col0, row0 + j, c.item.fg, c.item.bg, menu->items[j]);
    if (c.hot_fg != -1 && hot_char(*menu, j))
      win_putc(w, col0 + menu->hotkeys[j], row0 + j, c.hot_fg, c.item.bg, hot_char(*menu, j));
  }
  if (menu->rows > 0) highlight(w, 0);
  return 0;
}

int menu_select(Window* win, int item) {
  if (!win || !win->menu || item < 0 || item >= win->menu->rows) return -1;
  // The old row must be restored first, because highlight moves cursor_row to the new one.
  unhighlight(win, win->cursor_row);
  highlight(win, item);
  if (win->level != 0) win_refresh(win);
  return item;
}

int menu_run(Window* win) {
  if (!win || !win->menu) return -1;
  const Menu& m = *win->menu;
  const MenuKeys& k = *m.keys;
  for (;;) {
    const int key = kbd_read();
    if (listed(k.exit_keys, key)) return -1;
    // A key code of 0 switches this handler off; otherwise its key is used up even when no handler
    // is set.
    if (k.handler1_key && key == k.handler1_key) {
      if (menu_state.handler1) menu_state.handler1(win, key);
      continue;
    }
    if (k.handler2_key && key == k.handler2_key) {
      if (menu_state.handler2) menu_state.handler2(win, key);
      continue;
    }
    const int current = win->cursor_row;
    if (key == k.home) {
      menu_select(win, 0);
    } else if (key == k.end) {
      menu_select(win, m.rows - 1);
    } else if (key == k.enter) {
      return current;
    } else if (key == k.up) {
      menu_select(win, current == 0 ? m.rows - 1 : current - 1);
    } else if (key == k.down) {
      menu_select(win, current >= m.rows - 1 ? 0 : current + 1);
    } else if (key == k.page_up || key == k.page_down) {
      // Only menus that scroll their items through a pad page.
    } else if (!m.hotkeys) {
      return key;
    } else if (const int ascii = key & 0xFF; ascii != 0) {
      // Items beyond the visible rows still answer to their hot keys, but the bar moves only to a
      // row that is shown. With the same letter on two items the first one wins.
      for (int j = 0; j <= m.last; ++j) {
        if (hot_char(m, j) && upper(hot_char(m, j)) == upper(ascii)) {
          if (j < m.rows) menu_select(win, j);
          return j;
        }
      }
    }
  }
}

}  // namespace kiv
