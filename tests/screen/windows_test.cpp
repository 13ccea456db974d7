/*
 * Checks how overlapping windows are put on the screen and taken off again. Windows own their
 * cells and, while shown, have a level, with 1 on top and larger numbers further down; level 0
 * means hidden. A captured background lies beneath them all, and hiding a window must bring back
 * exactly what lies under it. Single tests cover shadows, borders, text, scrolling and handles,
 * and the last one compares random stacking with a simple model.
 */
#include <random>

#include "screen_fixture.h"

namespace kiv {
namespace {

class Windows : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // The pattern has to be on the screen before the capture, so that the snapshot and the
    // captured background hold the same 80 x 25 = 2000 cells.
    paint_pattern();
    background = snapshot();
    ASSERT_EQ(scr_capture(80, 25), 2000);
  }
  Screen background;
};

TEST_F(Windows, HidingTheUpperOfTwoRestoresTheLowerExactly) {
  Window* a = filled(20, 5, 'A', 15, 1);
  Window* b = filled(20, 5, 'B', 14, 4);
  win_show(a, 10, 5, 1);
  // The windows overlap in columns 15 to 29 of rows 7 to 9. Hiding b has to repaint that part from
  // a and the rest of b's area from the background.
  const Screen with_a = snapshot();
  win_show(b, 15, 7, 1);
  EXPECT_EQ(text(15, 7, 20), std::string(20, 'B'));
  EXPECT_EQ(win_hide(b), 0);
  EXPECT_EQ(snapshot(), with_a);
  EXPECT_EQ(win_hide(a), 0);
  EXPECT_EQ(snapshot(), background);
}

TEST_F(Windows, HidingALowerWindowLeavesTheUpperOneAlone) {
  Window* a = filled(20, 5, 'A', 15, 1);
  Window* b = filled(20, 5, 'B', 14, 4);
  win_show(a, 10, 5, 1);
  win_show(b, 15, 7, 1);
  const Screen both = snapshot();
  win_hide(a);
  const Screen now = snapshot();
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      // The 20 by 5 window at (15, 7) covers columns 15 to 34 and rows 7 to 11.
      const bool in_b = c >= 15 && c < 35 && r >= 7 && r < 12;
      const Cell want = in_b ? both[r * 80 + c] : background[r * 80 + c];
      ASSERT_EQ(now[r * 80 + c], want) << c << "," << r;
    }
}

TEST_F(Windows, ShadowCornersShowWhatLiesBeneath) {
  struct Case {
    int side;
    int transparent[2][2];  // window-relative cells that show the background
    int shadow_cell[2];     // one cell of the visible shadow
    int client[2];          // where the client area starts
  };
  // Side 1 puts the shadow left and above, 2 right and above, 3 left and below, 4 right and below.
  // It takes one column and one row, so a 10 by 5 window keeps a client area of 9 by 4. The two
  // corners at the ends of the L stay see-through.
  const Case cases[] = {
      {3, {{0, 0}, {9, 4}}, {0, 1}, {1, 0}},
      {4, {{9, 0}, {0, 4}}, {9, 1}, {0, 0}},
      {1, {{9, 0}, {0, 4}}, {0, 3}, {1, 1}},
      {2, {{0, 0}, {9, 4}}, {9, 3}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    // The reset drops the background along with the windows, so it is captured again.
    win_state.reset();
    ASSERT_EQ(scr_capture(80, 25), 2000);
    Window* w = nullptr;
    ASSERT_GT(win_create(&w, 10, 5), 0);
    ShadowRec rec;
    win_add_shadow(w, &rec, c.side, 0, 219);
    EXPECT_EQ(rec.side, c.side);
    EXPECT_EQ(w->client_width, 9);
    EXPECT_EQ(w->client_height, 4);
    win_fill(w, nullptr, 0, 7, 'x');
    win_show(w, 20, 5, 1);
    for (const auto& t : c.transparent)
      EXPECT_EQ(console_get(20 + t[0], 5 + t[1]), background[(5 + t[1]) * 80 + 20 + t[0]]);
    // A bare 219 is the block character with attribute 0, foreground 0 on background 0.
    EXPECT_EQ(console_get(20 + c.shadow_cell[0], 5 + c.shadow_cell[1]), 219);
    EXPECT_EQ(console_get(20 + c.client[0], 5 + c.client[1]), make_cell('x', 0, 7));
    win_hide(w);
    EXPECT_EQ(snapshot(), background);
  }
}

TEST_F(Windows, Side3ShadowIsADropShadowDownAndLeft) {
  Window* w = nullptr;
  win_create(&w, 10, 5);
  win_add_shadow(w, nullptr, 3, 0, 219);
  win_fill(w, nullptr, 0, 7, 'x');
  win_show(w, 20, 5, 1);
  // The tenth cell is a see-through corner, so whatever the screen shows there is appended and the
  // nine blocks are what is compared.
  EXPECT_EQ(text(20, 9, 10), "█████████" + text(29, 9, 1));
  for (int r = 6; r <= 9; ++r) EXPECT_EQ(text(20, r, 1), "█") << r;
  EXPECT_EQ(text(21, 5, 9), "xxxxxxxxx");
}

TEST_F(Windows, BorderStyles) {
  struct Case {
    int h, v;
    const char* top;
    const char* middle;
    const char* bottom;
  };
  // "s" and "d" in either case choose single or double lines, and the corners join the two styles.
  // Other codes are drawn as they are, with the horizontal one used for the corners too.
  const Case cases[] = {
      {'s', 's', "┌──┐", "│..│", "└──┘"}, {'d', 'd', "╔══╗", "║..║", "╚══╝"},
      {'s', 'd', "╓──╖", "║..║", "╙──╜"}, {'D', 'S', "╒══╕", "│..│", "╘══╛"},
      {32, 32, "    ", " .. ", "    "},   {'x', '!', "xxxx", "!..!", "xxxx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top);
    win_state.reset();
    scr_capture(80, 25);
    Window* w = nullptr;
    win_create(&w, 4, 3);
    BorderRec rec;
    win_add_border(w, &rec, c.h, c.v, 0, 7);
    EXPECT_EQ(w->client_width, 2);
    EXPECT_EQ(w->client_height, 1);
    // The client area starts at row 1, column 1, and with four cells to a row that is 4 + 1 = 5.
    EXPECT_EQ(w->client, w->cells + 5);
    EXPECT_EQ(rec.hstyle, c.h);
    win_fill(w, nullptr, 7, 0, '.');
    win_show(w, 0, 0, 1);
    EXPECT_EQ(text(0, 0, 4), c.top);
    EXPECT_EQ(text(0, 1, 4), c.middle);
    EXPECT_EQ(text(0, 2, 4), c.bottom);
    // The border has foreground 0 on 7 and the client area 7 on 0, so filling must not have
    // touched the frame.
    EXPECT_EQ(attr(3, 1), 0x70);
    EXPECT_EQ(attr(1, 1), 0x07);
  }
}

TEST_F(Windows, BorderSitsInsideTheShadow) {
  Window* w = nullptr;
  win_create(&w, 10, 6);
  win_add_shadow(w, nullptr, 3, 0, 219);
  win_add_border(w, nullptr, 's', 's', 0, 7);
  // One column of shadow and two of border leave 10 - 1 - 2 = 7; the rows give 6 - 1 - 2 = 3. The
  // client area begins after the shadow and left border, at column 2, and below the top border, at
  // row 1.
  EXPECT_EQ(w->client_width, 7);
  EXPECT_EQ(w->client_height, 3);
  EXPECT_EQ(w->client, w->cells + 1 * 10 + 2);
  win_show(w, 0, 0, 1);
  EXPECT_EQ(text(1, 0, 9), "┌───────┐");
  EXPECT_EQ(text(1, 4, 9), "└───────┘");
  EXPECT_EQ(text(0, 5, 9), "█████████");
  // The position counts from the client area: 2 + 2 = 4 across and 1 + 1 = 2 down.
  win_set_cursor(w, 2, 1);
  EXPECT_EQ(console_cursor_col(), 4);
  EXPECT_EQ(console_cursor_row(), 2);
}

TEST_F(Windows, CentringCountsCharacters) {
  Window* w = filled(40, 6, ' ', 0, 7);
  win_puts(w, -1, 1, 0, 7, "hello");
  // The text starts at (40 - 5) / 2 = 17. The first 40 in the index steps over row 0.
  EXPECT_EQ(w->cells[40 + 17] & 0xFF, 'h');
  EXPECT_EQ(w->cells[40 + 16] & 0xFF, ' ');
  win_puts(w, -1, -1, 0, 7, "┤ DISK Kiv ├");
  EXPECT_EQ(w->cells[2 * 40 + 14] & 0xFF, 0xB4);  // (40 - 12) / 2, row (6 - 1) / 2
  win_putc(w, -1, -1, 1, 7, 'x');
  // A single character is centred the same way: (40 - 1) / 2 = 19.
  EXPECT_EQ(w->cells[2 * 40 + 19], make_cell('x', 1, 7));
  // Five characters fit in columns 35 to 39. Unlike direct screen text, the rest does not run on
  // into the next row.
  win_puts(w, 35, 4, 0, 7, "0123456789");  // cut at the window's edge
  EXPECT_EQ(w->cells[4 * 40 + 39] & 0xFF, '4');
  EXPECT_EQ(w->cells[5 * 40 + 0] & 0xFF, ' ');
}

TEST_F(Windows, TextOnAShownWindowAppearsAtOnce) {
  Window* w = filled(20, 4, ' ', 0, 7);
  // -1 centres the window: (80 - 20) / 2 = 30 and (25 - 4) / 2 = 10.
  win_show(w, -1, -1, 1);
  EXPECT_EQ(w->left, 30);
  EXPECT_EQ(w->top, 10);
  win_printf(w, 1, 2, 4, 7, "%03d", 7);
  EXPECT_EQ(text(31, 12, 3), "007");
  EXPECT_EQ(attr(31, 12), 0x74);
}

TEST_F(Windows, ScrollMovesClientRowsAndBlanksTheRest) {
  Window* w = nullptr;
  win_create(&w, 5, 5);
  win_add_border(w, nullptr, 's', 's', 0, 7);
  win_fill(w, nullptr, 0, 7, ' ');
  // win_putc counts from the window's corner, border included, so the 3 by 3 client area starts at
  // row 1, column 1.
  for (int r = 0; r < 3; ++r) win_putc(w, 1, r + 1, 0, 7, 'a' + r);
  win_show(w, 0, 0, 1);
  auto column = [] { return text(1, 1, 1) + text(1, 2, 1) + text(1, 3, 1); };
  // A positive count moves the rows up and a negative one down. New rows are blank in the colours
  // given, here 1 on 2, hence 0x21.
  EXPECT_EQ(win_scroll(w, 1, 1, 2), 0);
  EXPECT_EQ(column(), "bc ");
  EXPECT_EQ(attr(1, 3), 0x21);
  // Moving "bc " down by two keeps only the "b", now in the bottom row.
  win_scroll(w, -2, 1, 2);
  EXPECT_EQ(column(), "  b");
  EXPECT_EQ(text(0, 1, 1), "│");
  win_putc(w, 1, 1, 0, 7, 'q');
  // A count larger than the client area simply clears it.
  win_scroll(w, 50, 4, 3);
  EXPECT_EQ(column(), "   ");
  EXPECT_EQ(attr(1, 1), 0x34);
}

TEST_F(Windows, ScrollHidesTheCursorOnlyForItsOwnDuration) {
  Window* w = filled(5, 5, ' ', 0, 7);
  cur_show(1);
  win_scroll(w, 1, 0, 7);
  EXPECT_TRUE(console_cursor_visible());
  // The scroll must put back the state it found, so a cursor hidden beforehand stays hidden.
  cur_show(0);
  win_scroll(w, 1, 0, 7);
  EXPECT_FALSE(console_cursor_visible());
}

TEST_F(Windows, ShowAndHideRefuseTheWrongState) {
  Window* w = filled(5, 5, 'w', 0, 7);
  EXPECT_EQ(win_hide(w), -1);
  EXPECT_EQ(win_show(w, 1, 1, 1), 0);
  const Screen shown = snapshot();
  // Showing a window that is already shown is refused and changes neither the screen nor its
  // position.
  EXPECT_EQ(win_show(w, 10, 10, 1), -1);
  EXPECT_EQ(snapshot(), shown);
  EXPECT_EQ(w->left, 1);
}

TEST_F(Windows, LevelsPushDownAndCloseUp) {
  Window* a = filled(5, 5, 'a', 0, 7);
  Window* b = filled(5, 5, 'b', 0, 7);
  Window* c = filled(5, 5, 'c', 0, 7);
  win_show(a, 0, 0, 1);
  // Taking level 1 pushes a down to 2.
  win_show(b, 2, 2, 1);
  EXPECT_EQ(a->level, 2);
  EXPECT_EQ(b->level, 1);
  win_show(c, 4, 4, 2);  // between the two
  EXPECT_EQ(b->level, 1);
  EXPECT_EQ(c->level, 2);
  EXPECT_EQ(a->level, 3);
  EXPECT_EQ(win_state.deepest_level, 3);
  // All three windows cover (4, 4), so the top one shows. Only c reaches (5, 7).
  EXPECT_EQ(text(4, 4, 1), "b");
  EXPECT_EQ(text(5, 7, 1), "c");
  // The levels below b move up by one, leaving no gap: c goes from 2 to 1 and a from 3 to 2.
  win_hide(b);
  EXPECT_EQ(c->level, 1);
  EXPECT_EQ(a->level, 2);
  EXPECT_EQ(win_state.deepest_level, 2);
  EXPECT_EQ(text(4, 4, 1), "c");
  EXPECT_EQ(text(3, 3, 1), "a");
}

TEST_F(Windows, DestroyingAShownWindowHidesItFirst) {
  Window* w = filled(10, 5, 'w', 0, 7);
  const int handle = w->handle;
  win_show(w, 3, 3, 1);
  EXPECT_EQ(win_destroy(&w), 0);
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(win_state.table[handle], nullptr);
  EXPECT_EQ(snapshot(), background);
  // The pointer is null by now, and destroying it again still succeeds.
  EXPECT_EQ(win_destroy(&w), 0);
}

TEST_F(Windows, TableHolds254WindowsAndReusesTheLowestHandle) {
  win_state.reset();  // the background took a slot
  // Entry 0 stays unused so that the index equals the handle.
  Window* wins[255] = {};
  for (int i = 1; i <= 254; ++i) ASSERT_EQ(win_create(&wins[i], 2, 2), i);
  // Starts as a non-null value to prove that a failed create sets the pointer to null.
  Window* extra = reinterpret_cast<Window*>(1);
  EXPECT_EQ(win_create(&extra, 2, 2), -3);
  EXPECT_EQ(extra, nullptr);
  win_destroy(&wins[100]);
  win_destroy(&wins[7]);
  EXPECT_EQ(win_create(&extra, 2, 2), 7);
}

TEST_F(Windows, ImpossibleSizesGetNoCells) {
  Window* w = nullptr;
  EXPECT_EQ(win_create(&w, 0, 5), -2);
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(win_create(&w, 30000, 30000), -2);
}

TEST_F(Windows, FillAndColoursUseTheirRecords) {
  Window* w = nullptr;
  win_create(&w, 6, 3);
  win_add_border(w, nullptr, 's', 's', 0, 7);
  // The window keeps using this record: the fill stores 14 and 1 in it, and later calls with -1
  // read them back.
  ColourRec rec;
  win_fill(w, &rec, 14, 1, 'z');
  EXPECT_EQ(rec.fg, 14);
  EXPECT_EQ(rec.bg, 1);
  // With -1 for all three, the stored colours are used and the character is a blank.
  win_fill(w, nullptr, -1, -1, -1);
  EXPECT_EQ(w->client[0], make_cell(' ', 14, 1));
  win_putc(w, 1, 1, -1, -1, 'k');
  // Changes the foreground in both the cells and the record. The -1 keeps background 1, and the
  // character "k" stays.
  win_set_colors(w, 4, -1);
  EXPECT_EQ(rec.fg, 4);
  EXPECT_EQ(w->client[0], make_cell('k', 4, 1));
  EXPECT_EQ(w->cells[0], make_cell(218, 0, 7));  // the border keeps its colours
}

TEST_F(Windows, CaptureIsTheBackgroundNotLaterDirectText) {
  // Direct text reaches the screen but not the captured background, so showing and hiding a window
  // over it wipes it out.
  scr_puts(0, 0, 7, 0, "direct");
  Window* w = filled(10, 2, 'w', 0, 7);
  win_show(w, 0, 0, 1);
  win_hide(w);
  EXPECT_EQ(snapshot(), background);
  EXPECT_EQ(win_background()->level, kBackgroundLevel);
  EXPECT_EQ(win_owner_at(0, 0), win_background()->handle);
}

// Whatever the order of shows and hides, every cell shows the topmost shown
// window that owns it, or the background.
TEST_F(Windows, RandomStackingMatchesAPaintersModel) {
  // Every run uses a new seed; the trace prints it with a failure so that the run can be repeated.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE(seed);
  std::mt19937 mt(seed);
  // Dropping one bit keeps the value within a positive int, so the remainders below cannot be
  // negative.
  auto rng = [&mt] { return static_cast<int>(mt() >> 1); };
  std::vector<Window*> wins;
  for (int i = 0; i < 12; ++i) {
    Window* w = nullptr;
    ASSERT_GT(win_create(&w, 3 + rng() % 30, 2 + rng() % 12), 0);
    if (rng() % 2) win_add_shadow(w, nullptr, 1 + rng() % 4, 0, 219);
    if (rng() % 2) win_add_border(w, nullptr, 'd', 's', 0, 7);
    win_fill(w, nullptr, i % 16, (i + 3) % 16, 'a' + i);
    wins.push_back(w);
  }
  for (int step = 0; step < 400; ++step) {
    Window* w = wins[rng() % wins.size()];
    const int bios = rng() % 2;
    // The write route changes at random between steps, since both must give the same screen.
    video_state.bios_writes = bios;
    if (w->level) {
      win_hide(w);
    } else {
      // Keeps the whole window on the screen: a width of 30 allows columns 0 to 50.
      const int col = rng() % (81 - w->width), row = rng() % (26 - w->height);
      win_show(w, col, row, 1 + rng() % 4);
    }
    // The window may be hidden at this point; the text then goes to its cells and has to appear
    // when it is next shown.
    if (rng() % 3 == 0) win_puts(w, 1, 0, 15, 0, "zz");
    const Screen now = snapshot();
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) {
        Cell want = background[r * 80 + c];
        // Goes from the deepest level up to 1, so the last window to set the cell is the topmost
        // one.
        for (int level = win_state.deepest_level; level >= 1; --level) {
          const Window* x = win_state.levels[level];
          if (!x || c < x->left || c > x->right || r < x->top || r > x->bottom) continue;
          const int wx = c - x->left, wy = r - x->top;
          // Sides 1 and 4 leave the top right and bottom left corners open, 2 and 3 the other two.
          // At such a corner the value found further down stands, so lower windows show through as
          // well as the background.
          const bool corner_a = (x->shadow_side == 1 || x->shadow_side == 4) &&
                                ((wx == x->width - 1 && wy == 0) || (wx == 0 && wy == x->height - 1));
          const bool corner_b = (x->shadow_side == 2 || x->shadow_side == 3) &&
                                ((wx == 0 && wy == 0) || (wx == x->width - 1 && wy == x->height - 1));
          if (!corner_a && !corner_b) want = x->cells[wy * x->width + wx];
        }
        ASSERT_EQ(now[r * 80 + c], want) << "step " << step << " cell " << c << "," << r;
      }
  }
}

}  // namespace
}  // namespace kiv
