#include <gtest/gtest.h>

#include "browser_fixture.h"

namespace kiv {
namespace {

int children_prepared, mode_lines;

class ProgramsTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    children_prepared = mode_lines = 0;
    dir_state.before_child = [] { ++children_prepared; };
    dir_state.redraw_mode_line = [] { ++mode_lines; };
  }
};

TEST_F(ProgramsTest, ShellExitStatusIsNoFailure) {
  EnvVar comspec("COMSPEC", "/bin/false");
  EXPECT_EQ(run_command_shell(), 0);
  EXPECT_FALSE(on_screen("Unable to execute"));
  EXPECT_EQ(children_prepared, 1);
  EXPECT_GE(console_memory_suspends(), 1);
}

TEST_F(ProgramsTest, ShellThatCannotStartIsReported) {
  EnvVar comspec("COMSPEC", (t.path + "/no-such-shell").c_str());
  console_memory_push_code('x');
  const int bells = console_memory_bells();
  EXPECT_EQ(run_command_shell(), -1);
  EXPECT_EQ(console_memory_keys_left(), 0u);
  EXPECT_GT(console_memory_bells(), bells);
  // The message waited for the key and was cleared.
  EXPECT_EQ(row(23).find("Unable"), std::string::npos);
}

TEST_F(ProgramsTest, ShellFromBrowserGivesTheScreenBack) {
  EnvVar comspec("COMSPEC", "/bin/true");
  Window* w = nullptr;
  ASSERT_GT(win_create(&w, 30, 5), 0);
  win_fill(w, nullptr, clr_black, clr_white, '#');
  win_show(w, 10, 5, 1);
  const std::string before = rows_text(21);
  vid_set_blink(1);
  shell_from_browser();
  EXPECT_EQ(rows_text(21), before);
  EXPECT_EQ(dir_state.blank, nullptr);
  EXPECT_FALSE(console_blink());
  EXPECT_EQ(mode_lines, 1);
  EXPECT_EQ(children_prepared, 1);
  win_destroy(&w);
}

TEST_F(ProgramsTest, BlankScreenCoversEverything) {
  ASSERT_EQ(blank_screen(), 0);
  for (int r : {0, 12, 24}) EXPECT_EQ(row(r), std::string(80, ' '));
  EXPECT_EQ(attr(0, 0), 0x07);
  restore_screen();
  EXPECT_EQ(dir_state.blank, nullptr);
}

}  // namespace
}  // namespace kiv
