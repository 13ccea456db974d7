// Bar menus: a window made from a static menu record, with a highlight bar
// moved by the cursor keys and one hot-key letter per item.
#pragma once

#include <cstdint>

#include "screen/windows.h"

namespace kiv {

struct MenuColours {
  ColourRec item;  // also the menu window's colour record
  int16_t hot_fg;  // -1: hot keys are not coloured
  int16_t bar_fg, bar_bg;
};

// BIOS key codes (scan code * 256 + ASCII) the selection loop reacts to.
struct MenuKeys {
  int home, end, up, down, enter, page_up, page_down, handler1_key, handler2_key;
  const int* exit_keys;  // ended by 0, or null
};

struct Menu {
  MenuColours* colours;
  BorderRec* border;  // or null
  ShadowRec* shadow;  // or null
  const MenuKeys* keys;
  int title_fg, title_bg;
  int title_col;      // -1 centres
  const char* title;  // or null
  int fill;
  const char* const* items;  // ended by null
  int last;                  // set by menu_create
  int rows;                  // set by menu_create
  const int* hotkeys;        // character position per item (-1 none), or null
};

// The key table every menu of the program uses.
extern const MenuKeys kMenuKeys;

using MenuHandler = void (*)(Window* win, int key);

struct MenuState {
  MenuHandler handler1 = nullptr;
  MenuHandler handler2 = nullptr;

  void reset() { *this = MenuState{}; }
};

extern MenuState menu_state;

// Builds the hidden menu window; width or height 0 fits the items. 0, or the
// error of win_create.
int menu_create(Window** win, Menu* menu, int width, int height);
// Index of the chosen item; -1 for a key of the exit list; the key itself
// when the menu has no hot keys.
int menu_run(Window* win);
// Moves the bar; the item, or -1 when win is no menu or has no such item.
int menu_select(Window* win, int item);

}  // namespace kiv
