/*
 * Tests the one-line field editor, the choice of the next field and the prompt that joins drawing
 * and editing, all on the memory console. Each editing case queues a script of keys, runs the
 * editor and compares the ending code, the buffer, the cells on screen, the cursor and the number
 * of bells. The ending code matters beyond the editor: next_field turns it into a command and the
 * index of the field to go to, and prompt_field answers in the same form.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "toolkit_fixture.h"

namespace kiv {
namespace {

// The field's first character sits at screen column 10, row 5 (1-based 11, 6).
constexpr int kCol = 10, kRow = 5;

class FieldsTest : public ToolkitTest {
 protected:
  int edit(const char* initial, int width, int type, const std::vector<int>& keys) {
    // Underscores fill the field first, so cells the editor leaves alone or clears can be told
    // from typed text. Screen positions count from 0 and edit_field counts from 1, hence the + 1
    // in its call.
    scr_puts(kCol, kRow, 15, 1, std::string(width, '_').c_str());
    // The buffer is reused from case to case and must be filled again each time; the text has to
    // fit its 80 bytes.
    std::strcpy(buffer, initial);
    for (int k : keys) console_memory_push_code(k);
    const int code = edit_field(kCol + 1, kRow + 1, width, buffer, type);
    // A key left over would mean that the editor ended too early.
    EXPECT_EQ(console_memory_keys_left(), 0u);
    return code;
  }
  char buffer[80] = {};
};

struct EditCase {
  const char* name;
  const char* initial;
  // In the cases below, type 1 capitalises the first letter, type 2 refuses a digit and turns c
  // into C, and type 3 refuses a letter but takes digits and a minus.
  int width, type;
  std::vector<int> keys;
  // Enter gives 0 and Esc gives 90; the control keys give their character, and the arrows and F1 a
  // negative code.
  int code;
  const char* buffer;
  const char* screen;  // the field's cells afterwards
  int cursor;          // column of the cursor within the field
  int bells;           // error_beep rings twice, beep once
};

TEST_F(FieldsTest, KeyScripts) {
  // On a full field the cursor stays on the last cell, so a fourth character typed into width 3
  // overwrites the third: 1, 2, 3, 4 gives "124". Backspace at column 2 of "ABCDE" takes out the C
  // and steps to column 1. Del empties the whole field, so "123", Del, 9 leaves "9". With "12" in
  // width 3 the cursor already stands on the last cell, so the two bells there come from End and
  // not from the two Backspaces.
  const EditCase cases[] = {
      {"first letter upper-cased", "", 5, 1, {'a', 'b', 'c', kKeyEnter}, 0, "Abc", "Abc__", 3, 0},
      {"text as typed keeps its case", "", 5, kInputAsTyped, {'a', 'B', 'c', kKeyEnter}, 0, "aBc", "aBc__", 3, 0},
      {"digit refused in a drive field", "", 5, 2, {'5', kKeyEnter}, 0, "", "_____", 0, 2},
      {"letter refused in a number field", "", 3, 3, {'x', '1', '-', kKeyEnter}, 0, "1-", "1-_", 2, 2},
      {"drive field takes letters and colon", "", 3, 2, {'c', ':', ' ', kKeyEnter}, 0, "C: ", "C: ", 2, 0},
      {"fourth character replaces the third", "", 3, 3, {'1', '2', '3', '4', kKeyEnter}, 0, "124", "124", 2, 0},
      {"initial text is cut to the width", "ABCDEFG", 5, 1, {kKeyEnter}, 0, "ABCDE", "ABCDE", 4, 0},
      {"backspace inside closes the gap", "ABCDE", 8, 1,
       {kKeyHome, kKeyRight, kKeyRight, kKeyBackspace, kKeyEnter}, 0, "ABDE", "ABDE____", 1, 0},
      {"backspace at the end", "AB", 5, 1, {kKeyBackspace, kKeyEnter}, 0, "A", "A____", 1, 0},
      {"backspace on a full last position stays", "123", 3, 3, {kKeyBackspace, kKeyEnter}, 0, "12", "12_", 2, 0},
      {"backspace on the empty last position", "12", 3, 3, {kKeyEnd, kKeyBackspace, kKeyBackspace, kKeyEnter}, 0, "", "___", 0, 2},
      {"backspace on an empty field beeps", "", 5, 1, {kKeyBackspace, kKeyEnter}, 0, "", "_____", 0, 2},
      {"backspace at the start of text does nothing", "ABC", 5, 1, {kKeyHome, kKeyBackspace, kKeyEnter}, 0, "ABC", "ABC__", 0, 0},
      {"del then type on a full field", "123", 3, 3, {kKeyDel, '9', kKeyEnter}, 0, "9", "9__", 1, 0},
      {"del then esc keeps the field empty", "ABC", 5, 1, {kKeyDel, kKeyEsc}, 90, "", "_____", 0, 0},
      {"esc keeps the edited text", "", 5, 1, {'a', 'b', kKeyEsc}, 90, "Ab", "Ab___", 2, 0},
      {"home then type overtypes and capitalises", "abc", 5, 1, {kKeyHome, 'x', kKeyEnter}, 0, "Xbc", "Xbc__", 1, 0},
      {"end goes to the end of the text", "ABC", 5, 1, {kKeyHome, kKeyEnd, 'd', kKeyEnter}, 0, "ABCd", "ABCd_", 4, 0},
      {"end on the last position beeps", "ABC", 3, 1, {kKeyEnd, kKeyEnter}, 0, "ABC", "ABC", 2, 2},
      {"left at the start beeps", "", 5, 1, {kKeyLeft, kKeyEnter}, 0, "", "_____", 0, 2},
      {"right at the end of text beeps once", "AB", 5, 1, {kKeyRight, kKeyEnter}, 0, "AB", "AB___", 2, 1},
      {"right on the last position stays", "123", 3, 3, {kKeyRight, '9', kKeyEnter}, 0, "129", "129", 2, 1},
      {"right within the text", "ABC", 5, 1, {kKeyHome, kKeyRight, 'x', kKeyEnter}, 0, "AxC", "AxC__", 2, 0},
      {"other keys are ignored", "AB", 5, 1,
       {kKeyPgUp, kKeyIns, -60, 1, 200, kKeyCtrlZ, kKeyEnter}, 0, "AB", "AB___", 2, 0},
      {"tab ends", "", 5, 1, {'q', kKeyTab}, 9, "Q", "Q____", 1, 0},
      {"ctrl-d ends", "", 5, 1, {4}, 4, "", "_____", 0, 0},
      {"ctrl-p ends", "", 5, 1, {16}, 16, "", "_____", 0, 0},
      {"ctrl-w ends", "", 5, 1, {23}, 23, "", "_____", 0, 0},
      {"up ends", "", 5, 1, {kKeyUp}, -72, "", "_____", 0, 0},
      {"down ends", "", 5, 1, {kKeyDown}, -80, "", "_____", 0, 0},
      {"f1 ends", "", 5, 1, {kKeyF1}, -59, "", "_____", 0, 0},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The console keeps a running total, so only the difference belongs to this case.
    const int bells = console_memory_bells();
    EXPECT_EQ(edit(c.initial, c.width, c.type, c.keys), c.code);
    EXPECT_STREQ(buffer, c.buffer);
    EXPECT_EQ(text(kCol, kRow, c.width), c.screen);
    EXPECT_EQ(console_cursor_col() - kCol, c.cursor);
    EXPECT_EQ(console_cursor_row(), kRow);
    EXPECT_EQ(console_memory_bells() - bells, c.bells);
    // Of the ending keys here only F1 leaves the cursor showing; it is hidden again below so that
    // the next case starts alike.
    EXPECT_EQ(console_cursor_visible(), c.code == -59);
    cur_show(0);
  }
}

TEST_F(FieldsTest, TextIsDrawnOneCellPerByteBrightWhiteOnBlue) {
  // Two code page bytes that would read as one UTF-8 character.
  edit("\xC3\xA9", 4, 1, {'z', kKeyEnter});
  EXPECT_EQ(cell_char(console_get(kCol, kRow)), 0xC3);
  EXPECT_EQ(cell_char(console_get(kCol + 1, kRow)), 0xA9);
  // The z lands in the third cell, right behind the two bytes, and stays small because it is not
  // the first character.
  EXPECT_EQ(text(kCol + 2, kRow, 2), "z_");
  EXPECT_STREQ(buffer, "\xC3\xA9z");
  EXPECT_EQ(attr(kCol, kRow), 0x1F);
}

TEST_F(FieldsTest, RefusesWidthsItCannotHold) {
  // No key is queued, so the refusal has to come before the editor waits for one.
  EXPECT_EQ(edit_field(1, 1, 0, buffer, 1), -1);
  EXPECT_EQ(edit_field(1, 1, kMaxFieldWidth + 1, buffer, 1), -1);
}

TEST_F(FieldsTest, NextFieldFollowsTheEndingKey) {
  using C = FieldCommand;
  struct Case { int index, code; FieldAnswer next; int cycle = 6; };
  // Moves wrap within the cycle: in six fields, down from 5 goes to 0 and up from 0 goes to 5; an
  // index outside the cycle, 7, restarts at 0. Codes that are not moves keep the index, except
  // Ctrl-D, which answers 4 from field 2. Both 90 and 27 count as Esc.
  const Case cases[] = {
      {0, 9, {C::kNone, 1}}, {4, -80, {C::kNone, 5}}, {5, -80, {C::kNone, 0}}, {7, 9, {C::kNone, 0}},
      {0, -72, {C::kNone, 5}}, {3, -72, {C::kNone, 2}},
      {2, -59, {C::kHelp, 2}}, {2, 4, {C::kCtrlD, 4}}, {2, 16, {C::kCtrlP, 2}},
      {2, 23, {C::kCtrlW, 2}}, {2, 90, {C::kEsc, 2}}, {2, 27, {C::kEsc, 2}},
      {2, -1, {C::kNone, 2}}, {2, 0, {C::kNone, 2}}, {3, 13, {C::kNone, 3}},
      {3, 9, {C::kNone, 0}, 4}, {0, -72, {C::kNone, 3}, 4}, {2, -80, {C::kNone, 3}, 4},  // a form of its own size
  };
  for (const Case& c : cases) {
    const FieldAnswer got = next_field(c.index, c.code, c.cycle);
    EXPECT_TRUE(got == c.next) << c.index << " " << c.code << " of " << c.cycle << ": "
                               << static_cast<int>(got.command) << "/" << got.next;
  }
}

TEST_F(FieldsTest, PromptDrawsTemplateThenFinishedField) {
  struct Case {
    int caret, type, width;
    std::vector<int> keys;
    std::string templ;  // on screen while the first key is read
    std::string after;
    FieldAnswer result;
  };
  // The prompt is field 2 of 6. Enter leads on to field 3 here, although next_field keeps the
  // index for the editor's Enter code 0. Afterwards the brackets and unused cells become blanks,
  // except in the number field, where dots fill up the width: "7" shows as "7..". The caret takes
  // the place of one underscore, so 15 + 1 + 14 makes the width of 30.
  const Case cases[] = {
      {kNoCaret, kInputNumber, 3, {'7', kKeyEnter}, "[___]", " 7.. ", {FieldCommand::kNone, 3}},
      {kNoCaret, kInputText, 6, {'g', 'a', kKeyTab}, "[______]", " Ga     ", {FieldCommand::kNone, 3}},
      {kNoCaret, kInputText, 6, {kKeyUp}, "[______]", "        ", {FieldCommand::kNone, 1}},
      {15, kInputText, 30, {kKeyEsc},
       "[" + std::string(15, '_') + "^" + std::string(14, '_') + "]", std::string(32, ' '), {FieldCommand::kEsc, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templ);
    buffer[0] = '\0';
    std::string seen;
    console_memory_set_exhausted_handler([&] {
      // Only the first wait is of interest: the template is complete by then and nothing has been
      // typed.
      if (!seen.empty()) return;
      seen = text(4, 8, c.width + 2);
      for (int k : c.keys) console_memory_push_code(k);
    });
    // Takes the row before the column, while text and attr take the column first: row 8, column 4.
    EXPECT_TRUE(prompt_field(8, 4, c.width, buffer, c.type, 2, c.caret, 6) == c.result);
    EXPECT_EQ(seen, c.templ);
    EXPECT_EQ(text(4, 8, c.width + 2), c.after);
    EXPECT_EQ(attr(4, 8), 0xF1);  // blue on bright white
    // The handler refers to seen and c, which end with this turn of the loop, so it must be
    // removed first.
    console_memory_set_exhausted_handler(nullptr);
  }
}

}  // namespace
}  // namespace kiv
