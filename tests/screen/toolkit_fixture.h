// A memory console with the toolkit's state reset and a captured blank
// background, for tests of the layers above the windows.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"
#include "screen/screen.h"

namespace kiv {

class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_open_memory();
    screen_reset();
    ASSERT_GE(vid_init(), 0);
    scr_clear(7, 0);
    scr_capture(80, 25);
  }
  void TearDown() override { screen_reset(); }

  static std::string row(int r) { return console_memory_row_text(r); }
  // count cells of row r from column c, as UTF-8.
  static std::string text(int c, int r, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) utf8_append(out, cp437_to_unicode(static_cast<uint8_t>(cell_char(console_get(c + i, r)))));
    return out;
  }
  static int attr(int c, int r) { return console_memory_attr(c, r); }
};

}  // namespace kiv
