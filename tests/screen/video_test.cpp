/*
 * Checks the lowest screen layer: mode set-up, colour names, direct text, cell writes, cursor
 * shape and key codes. The fixture opens a memory console and initialises colour mode 3 before
 * each test. Text and cells can go out by two routes chosen by video_state.bios_writes, and the
 * tests compare them, including the point where they differ in length. Results are read back from
 * the console cells and from the shared video_state.
 */
#include "screen_fixture.h"

namespace kiv {
namespace {

using Video = ScreenTest;

TEST_F(Video, InitDescribesAnEightyByTwentyFiveColourScreen) {
  EXPECT_EQ(video_state.columns, 80);
  EXPECT_EQ(video_state.rows, 25);
  // A page is 4096 bytes although 80 x 25 cells of two bytes need only 4000.
  EXPECT_EQ(video_state.page_size, 4096);
  EXPECT_EQ(video_state.video_segment, 0xB800);
  EXPECT_EQ(video_state.active_page, 0);
  EXPECT_EQ(video_state.mono, 0);
  EXPECT_EQ(video_state.cga, 0);
  EXPECT_EQ(video_state.vga_active, 1);
  EXPECT_EQ(video_state.blink, 1);
  EXPECT_EQ(video_state.cursor_shape, 0x0607);
  EXPECT_EQ(video_state.startup_cursor_start, 6);
  EXPECT_EQ(video_state.startup_cursor_end, 7);
  EXPECT_EQ(clr_blue, 1);
  EXPECT_EQ(clr_yellow, 14);
  vid_set_blink(0);
  EXPECT_EQ(video_state.blink, 0);
  EXPECT_FALSE(console_blink());
}

TEST_F(Video, MonochromeColourNamesStayLegible) {
  console_open_memory();
  console_memory_set_mono(true);
  // The fixture has already set up a colour screen, so the state is reset for vid_init to describe
  // the monochrome one, mode 7.
  vid_reset();
  ASSERT_EQ(vid_init(), 7);
  EXPECT_EQ(video_state.mono, 1);
  EXPECT_EQ(video_state.video_segment, 0xB000);
  const uint8_t expected[] = {0, 0, 0, 0, 0, 0, 0, 7, 7, 7, 7, 7, 7, 7, 7, 15};
  const uint8_t actual[] = {clr_black, clr_blue, clr_green, clr_cyan, clr_red, clr_magenta,
                            clr_brown, clr_white, clr_dark_grey, clr_light_blue,
                            clr_light_green, clr_light_cyan, clr_light_red,
                            clr_light_magenta, clr_yellow, clr_bright_white};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(actual[i], expected[i]) << "colour " << i;
  EXPECT_EQ(clr_blink, 128);
  EXPECT_EQ(clr_bright, 8);
}

TEST_F(Video, CentredTextPutsTheOddColumnOnTheRight) {
  // Five characters in 80 columns start at (80 - 5) / 2 = 37, which leaves 37 cells on the left
  // and 38 on the right.
  scr_puts(-1, 5, 14, 1, "ABCDE");
  EXPECT_EQ(text(36, 5, 7), " ABCDE ");
  EXPECT_EQ(text(37, 5, 1), "A");
  EXPECT_EQ(attr(37, 5), 0x1E);
  EXPECT_EQ(attr(36, 5), 0x07);
  // Characters, not bytes, are counted.
  scr_puts(-1, 6, 0, 7, "┤ ab ├");
  // Six characters start at column 37. Their ten UTF-8 bytes would have given 35.
  EXPECT_EQ(text(37, 6, 6), "┤ ab ├");
}

TEST_F(Video, DirectTextRunsOnIntoTheNextRowWithoutLimit) {
  scr_puts(75, 3, 7, 0, "0123456789");
  EXPECT_EQ(text(75, 3, 5), "01234");
  EXPECT_EQ(text(0, 4, 6), "56789 ");
  const std::string long_text(200, 'x');
  scr_puts(0, 10, 7, 0, long_text.c_str());
  // Rows 10 and 11 take 160 of the 200 characters, so the last 40 end at column 39 of row 12.
  EXPECT_EQ(text(39, 12, 2), "x ");
}

TEST_F(Video, BiosTextIsCutAfter132AndWrapsTheSameWay) {
  video_state.bios_writes = 1;
  scr_puts(75, 3, 7, 0, "0123456789");
  EXPECT_EQ(text(75, 3, 5), "01234");
  EXPECT_EQ(text(0, 4, 6), "56789 ");
  const std::string long_text(200, 'x');
  scr_puts(0, 10, 7, 0, long_text.c_str());
  // 132 - 80 = 52 characters reach row 11, so column 51 is the last one written.
  EXPECT_EQ(text(50, 11, 3), "xx ");  // cells 0..131
}

TEST_F(Video, PrintfFormatsIntoItsBufferAndStopsAtItsEnd) {
  scr_printf(2, 1, 7, 0, "%d records in %s", 42, "tray");
  EXPECT_EQ(text(2, 1, 16), "42 records in tr");
  const std::string long_text(300, 'y');
  scr_printf(0, 5, 7, 0, "%s", long_text.c_str());
  // 265 = 3 x 80 + 25, so the text ends three rows down at column 24.
  EXPECT_EQ(text(24, 8, 2), "y ");  // 265 characters and the terminating zero
}

TEST_F(Video, ClearFillsEveryCellInBothModes) {
  for (int bios : {0, 1}) {
    video_state.bios_writes = bios;
    scr_clear(14, bios ? 4 : 1);
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c)
        ASSERT_EQ(console_get(c, r), make_cell(' ', 14, bios ? 4 : 1)) << c << "," << r;
  }
}

TEST_F(Video, HidingTwiceKeepsTheFirstSavedShape) {
  cur_set_shape(0, 7);
  EXPECT_EQ(cur_show(0), 0);
  EXPECT_EQ(video_state.saved_shape, 0x0007);
  EXPECT_FALSE(console_cursor_visible());
  // The second hide is refused. Saving again would replace the shape 0-7 with the hidden one, and
  // showing could not bring it back.
  EXPECT_EQ(cur_show(0), -1);
  EXPECT_EQ(video_state.saved_shape, 0x0007);
  EXPECT_EQ(cur_show(1), 0);
  EXPECT_EQ(cur_read_shape(), 0x0007);
  EXPECT_TRUE(console_cursor_visible());
}

TEST_F(Video, ShowingBeforeAnyHideGivesTheStartUpLines) {
  cur_set_shape(1, 3);
  EXPECT_EQ(cur_show(1), 0);
  EXPECT_EQ(cur_read_shape(), 0x0607);
  EXPECT_EQ(video_state.cursor_shape, 0x0607);
}

TEST_F(Video, HiddenShapeSetsBitFiveOfTheStartLine) {
  cur_set_shape(0, 0);
  EXPECT_EQ(video_state.cursor_shape, 0);
  EXPECT_EQ(cur_read_shape() >> 8, 0x21);
  cur_goto(12, 7);
  EXPECT_EQ(console_cursor_col(), 12);
  EXPECT_EQ(console_cursor_row(), 7);
}

TEST_F(Video, KbdReadGivesBiosCodes) {
  console_memory_push_bytes("\x1b[A\x1b[4~\rq\x1b");
  // The scan code is in the high byte and the character in the low one: 0x1071 is scan code 0x10
  // with "q". Up and End have no character, so their low byte is 0. The last Esc has nothing after
  // it and counts as the key itself.
  for (int bios : {0x4800, 0x4F00, 0x1C0D, 0x1071, 0x011B}) EXPECT_EQ(kbd_read(), bios);
}

TEST_F(Video, RestoreClearsGivesTheTerminalBackAndResetsTheCursor) {
  scr_clear(14, 1);
  cur_show(0);
  cur_goto(30, 20);
  vid_restore();
  // A blank in foreground 7 on background 0.
  EXPECT_EQ(console_get(40, 12), 0x0720);
  EXPECT_EQ(console_cursor_col(), 0);  // setting the mode homes the cursor
  EXPECT_EQ(console_cursor_row(), 0);
  EXPECT_EQ(cur_read_shape(), 0x0607);
  EXPECT_TRUE(console_memory_closed());
}

TEST_F(Video, PutCellsBehaveAlikeInBothModes) {
  const Cell run[] = {make_cell('a', 1, 2), make_cell('b', 3, 4), make_cell('c', 5, 6)};
  Screen results[2];
  for (int bios : {0, 1}) {
    console_open_memory();
    video_state.bios_writes = bios;
    // The run starts two cells before the right edge, so its third cell must land at column 0 of
    // row 3 by either route.
    put_cells(78, 2, run, 3);
    put_cell(5, 24, make_cell('z', 15, 0));
    results[bios] = snapshot();
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(text(78, 2, 2) + text(0, 3, 1), "abc");
}

}  // namespace
}  // namespace kiv
