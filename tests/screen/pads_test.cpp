/*
 * Checks pads: cell buffers that take text on their own and can be looked at through a window. A
 * write lays the text out by the pad's text mode, moves the pad's cursor and, when a window views
 * the pad, updates that window too. Viewing links the two in both directions, so destroying either
 * one has to clear the pointer held by the other. Layout is read straight from the pad's cells,
 * views from the console.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit_fixture.h"

namespace kiv {
namespace {

class PadsTest : public ToolkitTest {
 protected:
  void make(int width, int height, const TextMode* mode = &kBrowserTextMode) {
    // A failed ASSERT here leaves only make(), not the test that called it.
    ASSERT_GT(pad_create(&pad, width, height), 0);
    // The pad goes on using this colour record after the call, so the record lives in the fixture
    // beside the pad.
    pad_fill(pad, &colours, 0, 15, -1);
    pad->text_mode = mode;
  }
  // Reads the low byte of the pad's cells directly, so it works without a window. A negative count
  // means the rest of the row.
  std::string pad_row(int r, int from = 0, int count = -1) const {
    std::string s;
    if (count < 0) count = pad->width - from;
    for (int c = from; c < from + count; ++c) s += static_cast<char>(cell_char(pad->cells[r * pad->width + c]));
    return s;
  }
  Pad* pad = nullptr;
  ColourRec colours{};
};

struct WriteCase {
  const char* name;
  const char* text;
  int result;
  std::vector<std::string> rows;  // the pad's rows afterwards (width 8, height 3)
  int cursor_col, cursor_row;
};

TEST_F(PadsTest, WriteWithTheBrowsersTextMode) {
  // The corner case, traced: eight digits fill row 0 and wrap to row 1, the newline goes on to row
  // 2, and eight more fill that. The cursor then stands at column 0 of row 3, one past the last
  // row, and the "z" fails with -1.
  const WriteCase cases[] = {
      {"letters upper-cased, tab is four blanks", "a\tb", 0, {"A    B  ", "        ", "        "}, 6, 0},
      {"newline starts a row at column 0", "ab\ncd", 0, {"AB      ", "CD      ", "        "}, 2, 1},
      {"carriage return fails and drops the rest", "ab\rcd", -1, {"AB      ", "        ", "        "}, 2, 0},
      {"codes 20-31 and 127 dropped, lower ones shown", "a\x14\x1f\x7f\x01z", 0,
       {"A\x01Z     ", "        ", "        "}, 3, 0},
      {"line wraps at the right edge", "abcdefghij", 0, {"ABCDEFGH", "IJ      ", "        "}, 2, 1},
      {"line feed on the last row fails, moves nothing", "\n\nxy\n", -1,
       {"        ", "        ", "XY      "}, 2, 2},
      {"output ends at the bottom-right corner", "12345678\n12345678z", -1,
       {"12345678", "        ", "12345678"}, 0, 3},
      {"backspace steps back and overwrites", "abc\bd", 0, {"ABD     ", "        ", "        "}, 3, 0},
      {"backspace at the top-left fails", "\bq", -1, {"        ", "        ", "        "}, 0, 0},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new pad for each case puts the cursor back at the top left and blanks the cells.
    make(8, 3);
    EXPECT_EQ(pad_write(pad, 0, 15, c.text), c.result);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(pad_row(r), c.rows[r]) << r;
    EXPECT_EQ(pad->cursor_col, c.cursor_col);
    EXPECT_EQ(pad->cursor_row, c.cursor_row);
    pad_destroy(&pad);
    EXPECT_EQ(pad, nullptr);
  }
}

TEST_F(PadsTest, PrintfFormatsThenWrites) {
  make(50, 4);
  EXPECT_EQ(pad_printf(pad, 0, 15, "%c\t%c", 'q', 'r'), 0);
  EXPECT_EQ(pad_row(0, 0, 6), "Q    R");
  // 0xF0 is foreground 0 on background 15.
  EXPECT_EQ(pad->cells[0] >> 8, 0xF0);
}

TEST_F(PadsTest, OtherTextModes) {
  TextMode lower{0, 0, kNewlineStay, kBackspaceBlank, kCaseLower, {}, 1};
  make(7, 2, &lower);
  EXPECT_EQ(pad_write(pad, 0, 15, "AB\tC\x7f\nd\rE\b"), 0);
  // This mode stores the tab and code 127 as glyphs, so five cells are filled before the line
  // feed.
  EXPECT_EQ(pad_row(0), "ab\tc\x7f  ");
  // LF kept the column (5), CR went back to 0: "d" at column 5, "e" at 0,
  // then backspace blanked it.
  EXPECT_EQ(pad_row(1), "     d ");
  EXPECT_EQ(pad->cursor_col, 0);
  pad_destroy(&pad);

  make(6, 2, nullptr);  // no record: everything is a glyph
  EXPECT_EQ(pad_write(pad, 0, 15, "a\rb"), 0);
  EXPECT_EQ(pad_row(0), "a\rb   ");
}

TEST_F(PadsTest, ViewShowsPadThroughWindowAndScrolls) {
  make(50, 10);
  // The tenth newline has no row to move to and fails, but its text is already written, so the
  // result is not checked.
  for (int r = 0; r < 10; ++r) pad_printf(pad, 0, 15, "line %d\n", r);
  Window* win = nullptr;
  ASSERT_GT(win_create(&win, 12, 5), 0);
  // The border takes one cell on every side, leaving a client area of 10 by 3 that starts at (21,
  // 11).
  win_add_border(win, nullptr, 's', 's', 0, 7);
  ASSERT_EQ(win_show(win, 20, 10, 1), 0);
  EXPECT_EQ(pad_view(win, pad, 0, 0), 0);
  EXPECT_EQ(text(21, 11, 10), "LINE 0    ");
  EXPECT_EQ(text(21, 13, 10), "LINE 2    ");

  // For a viewed pad the result is the pad row now at the top of the client area. It is held
  // between 0 and 10 - 3 = 7, so asking for 100 more stops at 7 and asking for -100 stops at 0.
  EXPECT_EQ(win_scroll(win, 4, -1, -1), 4);
  EXPECT_EQ(text(21, 11, 10), "LINE 4    ");
  EXPECT_EQ(win_scroll(win, 100, -1, -1), 7);  // last rows at the bottom
  EXPECT_EQ(text(21, 13, 10), "LINE 9    ");
  EXPECT_EQ(win_scroll(win, -100, -1, -1), 0);
  EXPECT_EQ(text(21, 11, 10), "LINE 0    ");

  // Client cells beyond the pad's right edge keep what they showed.
  pad_view(win, pad, 45, 0);
  EXPECT_EQ(text(21, 11, 10), "     0    ");
  win_destroy(&win);
}

TEST_F(PadsTest, WritesAppearInTheShownView) {
  make(10, 5);
  Window* win = nullptr;
  ASSERT_GT(win_create(&win, 6, 4), 0);
  win_add_border(win, nullptr, 's', 's', 0, 7);
  win_show(win, 0, 0, 1);
  pad_view(win, pad, 0, 0);
  pad_write(pad, 0, 15, "abcdef");
  // The view is four cells wide: the fourth letter (last column) shows too.
  EXPECT_EQ(text(1, 1, 4), "ABCD");
  EXPECT_EQ(attr(4, 1), 0xF0);
  EXPECT_EQ(win->cursor_col, 3);  // pad cursor at column 6 is outside the view
  // The pad cursor ends at column 2, row 1, back inside the view. The console cursor is one
  // further each way, at (3, 2), because of the border.
  pad_write(pad, 0, 15, "\nxy");
  EXPECT_EQ(text(1, 2, 4), "XY  ");
  EXPECT_EQ(win->cursor_col, 2);
  EXPECT_EQ(win->cursor_row, 1);
  EXPECT_EQ(console_cursor_col(), 3);
  EXPECT_EQ(console_cursor_row(), 2);
  win_destroy(&win);
}

TEST_F(PadsTest, DestroyingEitherSideDetaches) {
  make(10, 5);
  Window* win = nullptr;
  ASSERT_GT(win_create(&win, 6, 4), 0);
  pad_view(win, pad, 0, 0);
  pad_destroy(&pad);
  EXPECT_EQ(win->pad, nullptr);
  // With its pad gone the window can still be scrolled, and the result is 0 as for a window
  // without a pad.
  EXPECT_EQ(win_scroll(win, 1, 0, 0), 0);

  make(10, 5);
  pad_view(win, pad, 0, 0);
  win_destroy(&win);
  EXPECT_EQ(pad->window, nullptr);
  // A pad outlives its window and still accepts text.
  EXPECT_EQ(pad_write(pad, 0, 15, "still fine"), 0);

  // Dropping every window at once forgets the pad's window as well.
  ASSERT_GT(win_create(&win, 6, 4), 0);
  pad_view(win, pad, 0, 0);
  win_state.reset();
  EXPECT_EQ(pad->window, nullptr);
  pad_destroy(&pad);
}

TEST_F(PadsTest, CreateResults) {
  EXPECT_EQ(pad_create(&pad, 0, 5), -2);
  EXPECT_EQ(pad, nullptr);
  std::vector<Pad*> pads;
  // Handles start at 1, so kMaxPads - 1 pads fill the table and the next request gets -3.
  for (int i = 1; i < kMaxPads; ++i) {
    Pad* p = nullptr;
    EXPECT_EQ(pad_create(&p, 2, 2), i);
    pads.push_back(p);
  }
  EXPECT_EQ(pad_create(&pad, 2, 2), -3);
  // The vector counts from 0, so pads[4] is the pad with handle 5.
  pad_destroy(&pads[4]);
  EXPECT_EQ(pad_create(&pad, 2, 2), 5);  // the lowest free handle again
}

TEST_F(PadsTest, FillTakesStoredColoursForMinusOne) {
  make(3, 1);
  colours = {2, 4};
  // The -1 takes foreground 2 from the record, while the given background 6 replaces the stored 4.
  pad_fill(pad, nullptr, -1, 6, 'x');
  EXPECT_EQ(pad->cells[2], make_cell('x', 2, 6));
  EXPECT_EQ(colours.bg, 6);
}

}  // namespace
}  // namespace kiv
