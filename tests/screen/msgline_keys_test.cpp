/*
 * Drives the message line, the keyboard calls, the tones and the yes/no and notice prompts against
 * a console held in memory. A test queues keys, makes the call, then reads back rows, attributes,
 * the bell count, the clock and the keys left over. Time is the console's own clock, so a tone or
 * a delay shows up as elapsed milliseconds.
 */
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
  // Two cells at each end and 76 between them make the full 80 columns.
  for (int i = 0; i < 76; ++i) border += "═";
  border += "╡░";
  EXPECT_EQ(row(22), border);
  EXPECT_EQ(row(24), border);
  EXPECT_EQ(row(23), " " + text79);
  // The attribute holds the background in the high four bits and the foreground in the low four.
  // Column 0 of the text row keeps the box's 0xF1; the message starts at column 1 in 0xF0.
  EXPECT_EQ(attr(0, 22), 0xF1);
  EXPECT_EQ(attr(0, 23), 0xF1);
  EXPECT_EQ(attr(1, 23), 0xF0);
  EXPECT_EQ(attr(79, 23), 0xF0);

  // An empty message must blank the row, or the 79 characters above would stay visible.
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
    // Keys without a character come back as the negated scan code: Down is 0x50, hence -80. Ctrl-Z
    // is the case where the two results differ, -1 returned but 26 kept in last_key.
    console_memory_push_bytes(c.bytes);
    EXPECT_EQ(key_wait(), c.code) << c.code;
    EXPECT_EQ(key_state.last_key, c.last);
  }
}

TEST_F(MessageKeysTest, KeyPollDoesNotWait) {
  key_state.last_key = 42;
  // With no key queued the poll returns 0 and leaves both last_key and the clock alone. With one
  // it returns 1, and the code itself is found in last_key.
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
    // Clock and bell count run on from case to case, so differences are compared.
    const int64_t t0 = console_now_ms();
    const int b0 = console_memory_bells();
    c.run();
    EXPECT_EQ(console_now_ms() - t0, c.ms) << c.name;
    EXPECT_EQ(console_memory_bells() - b0, c.bells) << c.name;
  }
}

TEST_F(MessageKeysTest, YesNoTakesEitherCaseAndRefusesTheRestAsAsked) {
  struct Case {
    const char* keys;
    Refusal refusal;
    bool esc_cancels;
    YesNo answer;
    int bells;
    bool waited;  // the refusal sounded a tone, which takes time
  } cases[] = {
      {"y", Refusal::kErrorBeep, false, YesNo::kYes, 0, false},
      {"N", Refusal::kErrorBeep, false, YesNo::kNo, 0, false},
      {"xY", Refusal::kErrorBeep, false, YesNo::kYes, 2, true},  // two tones
      {"x\x1bn", Refusal::kBell, false, YesNo::kNo, 2, false},  // Esc is refused too
      {"x\x1b", Refusal::kSilent, true, YesNo::kEsc, 0, false},
  };
  for (const Case& c : cases) {
    // The checks below read totals, so every case needs a newly opened console.
    console_open_memory();
    console_memory_push_text(c.keys);
    // One key refused with kErrorBeep gives two bells and takes time; two keys refused with kBell
    // give one bell each and take none.
    EXPECT_EQ(ask_yes_no(c.refusal, c.esc_cancels), c.answer) << c.keys;
    EXPECT_EQ(console_memory_bells(), c.bells) << c.keys;
    EXPECT_EQ(console_now_ms() > 0, c.waited) << c.keys;
    EXPECT_EQ(console_memory_keys_left(), 0u) << c.keys;
  }
}

TEST_F(MessageKeysTest, NoticeAnswersItsKeyAndClearsOrKeepsTheLine) {
  console_memory_push_code(kKeyEsc);
  EXPECT_EQ(notice("Press any key"), kKeyEsc);
  EXPECT_EQ(row(23), std::string(80, ' '));
  console_memory_push_text("q");
  EXPECT_EQ(notice("Stays up", AfterNotice::kKeep), 'q');
  EXPECT_EQ(row(23).substr(0, 9), " Stays up");
  // The "a" is consumed without ending the wait, so no key may be left afterwards.
  console_memory_push_text("a\x1b");
  notice_until_esc("Esc only");
  EXPECT_EQ(console_memory_keys_left(), 0u);
  EXPECT_EQ(row(23), std::string(80, ' '));
}

TEST_F(MessageKeysTest, NoticeOverTheFrameStepsItAsideAndBack) {
  Window* frame = nullptr;
  ASSERT_GT(win_create(&frame, 80, 3), 0);
  win_show(frame, 0, kMsgLineTop, 1);
  int level_while_waiting = -1;
  // Runs when the key queue is empty, that is, while the notice waits. It samples the level at
  // that moment and then supplies the key that ends the wait.
  console_memory_set_exhausted_handler([&] {
    level_while_waiting = frame->level;
    console_memory_push_text("k");
  });
  EXPECT_EQ(notice_over(frame, "Over the frame"), 'k');
  // The handler holds references to this test's locals, so it is removed before they go.
  console_memory_set_exhausted_handler(nullptr);
  // Level 0 means not shown: the frame is hidden during the wait and has a level again afterwards,
  // at the same top row.
  EXPECT_EQ(level_while_waiting, 0);
  EXPECT_NE(frame->level, 0);
  EXPECT_EQ(frame->top, kMsgLineTop);
}

}  // namespace
}  // namespace kiv
