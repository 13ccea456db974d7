/*
 * Checks the in-memory console that takes a terminal's place in tests, and the rules that turn PC
 * colour attributes into terminal escape sequences. A test queues keys or writes cells through the
 * ordinary console calls, then reads the screen, clock and counters back through the
 * console_memory_ ones. The colour tests need no open console, since they compare returned values
 * only.
 */
#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/term_colours.h"

namespace kiv {
namespace {

// The tests expect a clock at zero, blank rows and counts of one, so opening the console must wipe
// what an earlier test left.
class MemoryConsole : public ::testing::Test {
 protected:
  void SetUp() override { console_open_memory(); }
};

TEST_F(MemoryConsole, ScriptedKeysComeInOrderThenTheTestFails) {
  console_memory_push_code(-72);
  console_memory_push_text("y\r");
  // One push can hold several keys: ESC [21~ is F10 and gives -68, ESC s is Alt-S and gives -31,
  // and an ESC with nothing after it stays 27.
  console_memory_push_bytes("\x1b[21~\x1bs\x1b");
  const int expected[] = {-72, 'y', 13, -68, -31, 27};
  for (int code : expected) {
    ASSERT_TRUE(console_key_ready());
    EXPECT_EQ(console_read_key().code, code);
  }
  EXPECT_FALSE(console_key_ready());
  EXPECT_THROW(console_read_key(), ConsoleScriptExhausted);
}

TEST_F(MemoryConsole, ExhaustedHandlerMayRefillTheScript) {
  int calls = 0;
  console_memory_set_exhausted_handler([&] {
    ++calls;
    console_memory_push_code(27);
  });
  EXPECT_EQ(console_read_key().code, 27);
  EXPECT_EQ(calls, 1);
}

TEST_F(MemoryConsole, ClockMovesOnlyWhenTold) {
  EXPECT_EQ(console_now_ms(), 0);
  console_sleep_ms(250);
  console_tone(880, 100);
  EXPECT_EQ(console_now_ms(), 350);
  EXPECT_EQ(console_memory_bells(), 1);
  console_memory_advance_ms(50);
  EXPECT_EQ(console_now_ms(), 400);
}

TEST_F(MemoryConsole, CellsCursorAndRowText) {
  EXPECT_EQ(console_memory_row_text(3), std::string(80, ' '));
  console_put(0, 3, 0x1FC9);
  console_put(1, 3, 0x1F41);
  console_put(80, 3, 0x1F41);   // off the screen: ignored
  console_put(-1, 3, 0x1F41);
  // Six bytes, not six characters: the corner takes three in UTF-8.
  EXPECT_EQ(console_memory_row_text(3).substr(0, 6), "╔A  ");
  EXPECT_EQ(console_memory_attr(0, 3), 0x1F);
  // In a flat array column 80 of row 3 would be column 0 of row 4, so this row shows whether that
  // write spilled.
  EXPECT_EQ(console_memory_row_text(4), std::string(80, ' '));
  console_set_cursor(5, 6);
  EXPECT_EQ(console_cursor_col(), 5);
  EXPECT_EQ(console_cursor_row(), 6);
  console_set_cursor_shape(0x2100);
  EXPECT_FALSE(console_cursor_visible());
  console_set_cursor_shape(0x0607);
  EXPECT_TRUE(console_cursor_visible());
}

TEST_F(MemoryConsole, SuspendAndCloseAreRecorded) {
  console_suspend();
  console_resume();
  EXPECT_EQ(console_memory_suspends(), 1);
  EXPECT_FALSE(console_memory_closed());
  console_close();
  EXPECT_TRUE(console_memory_closed());
}

TEST(TerminalColours, PcColoursSwapRedAndBlue) {
  // Bits 0 and 2 change places: cyan is 3 (011) on the PC and 6 (110) here. The brightness bit is
  // dropped, so 8 to 15 repeat 0 to 7.
  const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 0, 4, 2, 6, 1, 5, 3, 7};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ansi_colour(i), ansi[i]) << i;
}

TEST(TerminalColours, AttributeToSgrByDepth) {
  EXPECT_EQ(sgr_for_attribute(0x1E, ColourDepth::k16), "\033[0;93;44m");  // yellow on blue
  EXPECT_EQ(sgr_for_attribute(0xF4, ColourDepth::k16), "\033[0;31;107m"); // red on bright white
  EXPECT_EQ(sgr_for_attribute(0x1E, ColourDepth::k8), "\033[0;1;33;44m");
  EXPECT_EQ(sgr_for_attribute(0xF4, ColourDepth::k8), "\033[0;31;47m");
  EXPECT_EQ(sgr_for_attribute(0x70, ColourDepth::kMono), "\033[0;7m");
  EXPECT_EQ(sgr_for_attribute(0x0F, ColourDepth::kMono), "\033[0;1m");
  EXPECT_EQ(sgr_for_attribute(0x07, ColourDepth::kMono), "\033[0m");
}

// Without colours, a menu item (black on bright white) and its hot key (red
// on bright white) must still look different, and a dark shadow stay dark.
TEST(TerminalColours, MonochromeKeepsHotKeysAndShadowsApart) {
  // A lit background gives reverse video; underline is added when the foreground is neither black
  // nor the background's own colour, so 0xF4 gets it and 0xF0 and 0x77 do not.
  const struct {
    int attr;
    const char* sgr;
  } kMono[] = {
      {0xF0, "\033[0;7m"},    // menu item
      {0xF4, "\033[0;7;4m"},  // hot key of that item
      {0x34, "\033[0;7;4m"},  // hot key on cyan
      {0x0A, "\033[0;1m"},    // highlight bar
      {0x08, "\033[0m"},      // dark grey is not bold
      {0x00, "\033[0m"},      // shadow
      {0x77, "\033[0;7m"},    // lit, nothing but background
  };
  for (const auto& c : kMono) EXPECT_EQ(sgr_for_attribute(c.attr, ColourDepth::kMono), c.sgr) << c.attr;
  // Equal nibbles mean text in its own background colour. Only monochrome must blank it, because
  // with 16 colours the terminal hides it by itself.
  EXPECT_TRUE(glyph_hidden(0x00, ColourDepth::kMono));
  EXPECT_TRUE(glyph_hidden(0xBB, ColourDepth::kMono));
  EXPECT_FALSE(glyph_hidden(0x00, ColourDepth::k16));
  EXPECT_FALSE(glyph_hidden(0x08, ColourDepth::kMono));
}

TEST(TerminalColours, DepthFromTheDescription) {
  EXPECT_EQ(colour_depth_for(256, false), ColourDepth::k16);
  EXPECT_EQ(colour_depth_for(8, true), ColourDepth::k16);
  EXPECT_EQ(colour_depth_for(8, false), ColourDepth::k8);
  EXPECT_EQ(colour_depth_for(-1, true), ColourDepth::kMono);
  EXPECT_EQ(colour_depth_for(2, false), ColourDepth::kMono);
}

}  // namespace
}  // namespace kiv
