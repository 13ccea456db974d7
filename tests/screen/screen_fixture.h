#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/cp437.h"
#include "screen/screen.h"

namespace kiv {

using Screen = std::array<Cell, kConsoleCols * kConsoleRows>;

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_open_memory();
    vid_reset();
    win_state.reset();
    ASSERT_EQ(vid_init(), 3);
  }
  void TearDown() override { win_state.reset(); }

  // n cells from (col, row) as UTF-8.
  static std::string text(int col, int row, int n) {
    std::string bytes;
    for (int i = 0; i < n; ++i) bytes += static_cast<char>(console_get(col + i, row) & 0xFF);
    return cp437_to_utf8(bytes);
  }
  static int attr(int col, int row) { return console_get(col, row) >> 8; }
  static Screen snapshot() {
    Screen s;
    for (int r = 0; r < kConsoleRows; ++r)
      for (int c = 0; c < kConsoleCols; ++c) s[r * kConsoleCols + c] = console_get(c, r);
    return s;
  }
  // A screen whose every cell differs from its neighbours, so a cell painted
  // from the wrong place shows.
  static void paint_pattern() {
    for (int r = 0; r < kConsoleRows; ++r)
      for (int c = 0; c < kConsoleCols; ++c)
        console_put(c, r, make_cell('0' + (r * 7 + c) % 75, (r + c) % 16, r % 8));
  }
  static Window* filled(int w, int h, int ch, int fg, int bg) {
    Window* win = nullptr;
    EXPECT_GT(win_create(&win, w, h), 0);
    win_fill(win, nullptr, fg, bg, ch);
    return win;
  }
};

}  // namespace kiv
