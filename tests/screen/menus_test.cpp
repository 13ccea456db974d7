/*
 * Tests vertical menus on the memory console: how a menu is sized and drawn, how keys move the bar
 * or choose an item, and how a run ends. A test builds a Menu, has menu_create make its window,
 * shows it at a fixed place and then feeds key events to menu_run, which returns the chosen index
 * or the key that ended the run. The window's cursor_row holds the bar's position between runs, so
 * it is checked along with the colours on screen.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit_fixture.h"

namespace kiv {
namespace {

// These give the attributes checked below: 0 on 15 is 0xF0 for an item, 4 on 15 is 0xF4 for its
// hot key, and 10 on 0 is 0x0A for the bar.
MenuColours colours{{0, 15}, 4, 10, 0};
BorderRec border{0, 7, 's', 's'};
ShadowRec shadow{3, 0, 219};

// Nine items; "Beta" and "Bravo" share the hot key B.
const char* const kItems[] = {"    Alpha", "    Beta  ", "    Bravo", "    Charlie",
                              "    Delta", "    Echo",   "    Foxtrot", "    Golf",
                              "    Return", nullptr};
// Offsets into the item texts: four blanks come first, so the letter stands at 4. There is one
// offset for each item.
const int kHot[] = {4, 4, 4, 4, 4, 4, 4, 4, 4};

// Passing null for hot makes a menu without hot keys. The Menu keeps pointers to the shared
// colours, border and lists, and menu_create fills in last and rows, so each window gets a Menu of
// its own.
Menu make_menu(const int* hot = kHot, const MenuKeys* keys = &kMenuKeys) {
  return Menu{&colours, &border, &shadow, keys, 0, 7, -1, "┤ Test ├", ' ', kItems, 0, 0, hot};
}

KeyEvent scan(int s) { return key_for_scan(s); }
KeyEvent ch(int c) { return key_for_char(c); }

class MenusTest : public ToolkitTest {
 protected:
  void create(Menu& m) {
    ASSERT_GE(menu_create(&win, &m, 0, 0), 0);
    ASSERT_EQ(win_show(win, 10, 2, 1), 0);
  }
  // The last key must be one that ends the run, as the check afterwards allows no key to remain.
  int run(const std::vector<KeyEvent>& keys) {
    for (const KeyEvent& k : keys) console_memory_push_key(k);
    const int r = menu_run(win);
    EXPECT_EQ(console_memory_keys_left(), 0u);
    return r;
  }
  // Screen row of item j: window at row 2, border row above the items.
  static int item_row(int j) { return 3 + j; }
  Window* win = nullptr;
};

// The window starts at column 10 with the shadow, then the border at 11 and the items at 12. It is
// 14 wide and the title takes 8, so 3 columns stay free on the left and the title begins at column
// 13.
TEST_F(MenusTest, CreateFitsItemsAndDrawsTitleHotKeysAndBar) {
  Menu m = make_menu();
  create(m);
  EXPECT_EQ(m.last, 8);
  EXPECT_EQ(m.rows, 9);
  EXPECT_EQ(win->width, 11 + 3);   // longest item, border, shadow
  EXPECT_EQ(win->height, 9 + 3);
  // Shadow on side 3 puts the client one column right of the border column.
  EXPECT_EQ(text(11, 2, 13), "┌─┤ Test ├──┐");  // title centred in the whole width
  EXPECT_EQ(text(12, item_row(3), 11), "    Charlie");
  EXPECT_EQ(attr(16, item_row(3)), 0xF4);  // hot key red on bright white
  EXPECT_EQ(attr(17, item_row(3)), 0xF0);
  // The bar covers all 11 cells, including column 16, where the hot key would otherwise be red.
  for (int c = 12; c < 23; ++c) EXPECT_EQ(attr(c, item_row(0)), 0x0A) << c;
  EXPECT_EQ(text(10, item_row(3), 1), "█");  // shadow column
}

struct NavCase {
  const char* name;
  std::vector<KeyEvent> keys;
  int result;
};

TEST_F(MenusTest, KeysMoveTheBarAndChoose) {
  // Hot keys are compared without regard to case and choose without Enter. B belongs to items 1
  // and 2, and the upper one is taken. In the last case the bar goes down to 1 and the other keys
  // leave it there until Enter.
  const NavCase cases[] = {
      {"up on first wraps to last", {scan(kScanUp), ch(13)}, 8},
      {"down on last wraps to first", {scan(kScanEnd), scan(kScanDown), ch(13)}, 0},
      {"down twice", {scan(kScanDown), scan(kScanDown), ch(13)}, 2},
      {"home after end", {scan(kScanEnd), scan(kScanHome), ch(13)}, 0},
      {"lower-case hot key chooses at once", {ch('e')}, 5},
      {"upper-case hot key chooses at once", {scan(kScanDown), ch('G')}, 7},
      {"equal hot keys: the upper one", {ch('b')}, 1},
      {"ignored keys keep the bar",
       {scan(kScanDown), ch(27), scan(kScanPgUp), scan(kScanPgDn), scan(kScanF1),
        key_for_alt('x'), ch('z'), ch('1'), ch(13)},
       1},
  };
  for (const NavCase& c : cases) {
    SCOPED_TRACE(c.name);
    Menu m = make_menu();
    create(m);
    EXPECT_EQ(run(c.keys), c.result);
    EXPECT_EQ(win->cursor_row, c.result);
    EXPECT_EQ(attr(12, item_row(c.result)), 0x0A);
    // The window has to go before m does at the end of this turn, and before create makes the next
    // one.
    win_destroy(&win);
  }
}

TEST_F(MenusTest, BarLeavesOldRowWithItsHotKeyColour) {
  Menu m = make_menu();
  create(m);
  EXPECT_EQ(run({scan(kScanDown), ch(13)}), 1);
  EXPECT_EQ(attr(12, item_row(0)), 0xF0);
  EXPECT_EQ(attr(16, item_row(0)), 0xF4);
  EXPECT_EQ(attr(16, item_row(1)), 0x0A);  // no hot-key colour in the bar
}

TEST_F(MenusTest, BarIsRememberedAcrossRunsAndHiding) {
  Menu m = make_menu();
  create(m);
  EXPECT_EQ(run({ch('d')}), 4);
  win_hide(win);
  win_show(win, 10, 2, 1);
  // Showing the window again draws the bar from the remembered row, not on the first item.
  EXPECT_EQ(attr(12, item_row(4)), 0x0A);
  EXPECT_EQ(run({ch(13)}), 4);
}

TEST_F(MenusTest, ExitListAndMenusWithoutHotKeys) {
  // The scan code is in the high byte with a zero character below it, and a 0 ends the list.
  const int exits[] = {0x3C00, 0};  // F2
  MenuKeys keys = kMenuKeys;
  keys.exit_keys = exits;
  Menu with_exit = make_menu(kHot, &keys);
  create(with_exit);
  EXPECT_EQ(run({ch('x'), scan(0x3C)}), -1);
  win_destroy(&win);

  Menu plain = make_menu(nullptr);
  create(plain);
  // Without hot keys a character the menu does not handle ends the run and comes back as its key
  // code, with the bar left where it was.
  EXPECT_EQ(run({scan(kScanDown), ch('q')}), ch('q').bios);
  EXPECT_EQ(win->cursor_row, 1);
}

TEST_F(MenusTest, SelectRefusesNonMenusAndMissingItems) {
  Menu m = make_menu();
  create(m);
  EXPECT_EQ(menu_select(win, 6), 6);
  EXPECT_EQ(attr(12, item_row(6)), 0x0A);
  EXPECT_EQ(menu_select(win, 9), -1);
  EXPECT_EQ(menu_select(win, -1), -1);
  // The refused calls, 9 just past the last item and -1, must leave the bar on item 6.
  EXPECT_EQ(win->cursor_row, 6);
  Window* plain = nullptr;
  ASSERT_GT(win_create(&plain, 5, 5), 0);
  EXPECT_EQ(menu_select(plain, 0), -1);
}

TEST_F(MenusTest, HandlerKeyRunsTheInstalledHandlerOnly) {
  // Static, because the handler below captures nothing; it is zeroed separately so that a repeated
  // run of the test starts from 0.
  static int calls;
  calls = 0;
  // 0x5100 is Page Down, scan code 0x51 in the high byte. The handler does not end the run or move
  // the bar, so both presses count and Enter still chooses item 0.
  menu_state.handler1 = [](Window*, int key) { calls += key == 0x5100; };
  Menu m = make_menu();
  create(m);
  EXPECT_EQ(run({scan(kScanPgDn), scan(kScanPgDn), ch(13)}), 0);
  EXPECT_EQ(calls, 2);
}

TEST_F(MenusTest, CreatePassesOnWindowErrors) {
  std::vector<Window*> filler;
  // Uses up the windows, stopping early if one is refused, so that menu_create fails at making its
  // own and has to hand that error back.
  for (int i = 1; i < kMaxWindows; ++i) {
    Window* w = nullptr;
    if (win_create(&w, 1, 1) < 0) break;
    filler.push_back(w);
  }
  Menu m = make_menu();
  EXPECT_EQ(menu_create(&win, &m, 0, 0), -3);
}

}  // namespace
}  // namespace kiv
