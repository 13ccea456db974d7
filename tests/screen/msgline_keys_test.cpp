#include <gtest/gtest.h>

#include <string>

#include "platform/dos.h"
#include "toolkit_fixture.h"

namespace kiv {
namespace {

class MessageKeysTest : public ToolkitTest {};

TEST_F(MessageKeysTest, MessageLineBoxAndText) {
  std::string text79;
  for (int i = 0; i < 79; ++i) text79 += static_cast<char>('a' + i % 26);
  msg_line(text79.c_str());
  std::string border = "░╞";
  for (int i = 0; i < 76; ++i) border += "═";
  border += "╡░";
  EXPECT_EQ(row(22), border);
  EXPECT_EQ(row(24), border);
  EXPECT_EQ(row(23), " " + text79);
  EXPECT_EQ(attr(0, 22), 0xF1);
  EXPECT_EQ(attr(0, 23), 0xF1);
  EXPECT_EQ(attr(1, 23), 0xF0);
  EXPECT_EQ(attr(79, 23), 0xF0);

  msg_line("");
  EXPECT_EQ(row(23), std::string(80, ' '));
  EXPECT_EQ(row(21), std::string(80, ' '));  // nothing above the box
}

TEST_F(MessageKeysTest, KeyWaitCodes) {
  struct Case { const char* bytes; int code, last; };
  const Case cases[] = {
      {"\x1bOP", -59, -59},   // F1
      {"\x1b[B", -80, -80},   // Down
      {"\x1a", -1, 26},       // Ctrl-Z
      {"a", 97, 97},
      {"\r", 13, 13},
      {"\x7f", 8, 8},         // the terminal's backspace
  };
  for (const Case& c : cases) {
    console_memory_push_bytes(c.bytes);
    EXPECT_EQ(key_wait(), c.code) << c.code;
    EXPECT_EQ(key_state.last_key, c.last);
  }
}

TEST_F(MessageKeysTest, KeyPollDoesNotWait) {
  key_state.last_key = 42;
  EXPECT_EQ(key_poll(), 0);
  EXPECT_EQ(key_state.last_key, 42);
  EXPECT_EQ(console_now_ms(), 0);
  console_memory_push_code(kKeyAltS);
  EXPECT_EQ(key_poll(), 1);
  EXPECT_EQ(key_state.last_key, -31);
  EXPECT_EQ(key_poll(), 0);
}

TEST_F(MessageKeysTest, TonesAndDelaysRunOnTheClock) {
  struct Case {
    const char* name;
    void (*run)();
    int ms, bells;
  };
  const Case cases[] = {
      {"short tone lasts 75 ms", [] { tone(440, 20); }, 75, 1},
      {"long tone keeps its length", [] { tone(440, 300); }, 300, 1},
      {"frequency 0 only waits", [] { tone(0, 20); }, 20, 0},
      {"beep", [] { beep(); }, 100, 1},
      {"error beep", [] { error_beep(); }, 75 + 100 + 90, 2},
      {"delay", [] { delay_ms(55); }, 55, 0},
      {"no negative delay", [] { delay_ms(-5); }, 0, 0},
  };
  for (const Case& c : cases) {
    const int64_t t0 = console_now_ms();
    const int b0 = console_memory_bells();
    c.run();
    EXPECT_EQ(console_now_ms() - t0, c.ms) << c.name;
    EXPECT_EQ(console_memory_bells() - b0, c.bells) << c.name;
  }
}

TEST_F(MessageKeysTest, CurrentDriveLetterFollowsTheDrive) {
  dos_reset();
  dos_map_drive('E', ::testing::TempDir());
  ASSERT_EQ(dos_set_drive(4), 0);
  EXPECT_EQ(current_drive_letter(), 'E');
  dos_reset();
}

}  // namespace
}  // namespace kiv
