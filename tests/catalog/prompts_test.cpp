/*
 * Runs the prompts that ask for one selection value each, such as a tray, a title or a label date.
 * Every prompt writes into the caller's buffer and returns 0 when the entry is accepted or -1 on
 * Esc. Simple cases queue all their keys before the call, while the later tests use steps to look
 * at the screen while the prompt is waiting and then type the answer.
 */
#include <cstring>
#include <string>

#include "catalog_fixture.h"

namespace kiv {
namespace {

using Prompts = CatalogTest;

struct Case {
  const char* name;
  int (*ask)(char*);
  const char* typed;
  int last_key;
  int result;
  const char* value;
};

// Supplies the message, so that the tray prompt has the same signature as the others and fits the
// table.
int tray(char* b) { return ask_tray(b, "Enter tray number ... "); }

TEST_F(Prompts, EachPromptAcceptsBlankCapitalisesTextAndCancelsOnEsc) {
  // The tray prompt drops the letter in "1a-2" but keeps the hyphen. The title has 30 places: 26
  // letters and "012" fill 29, and the digits 3 to 9 then replace each other in the last one,
  // leaving 9.
  const Case cases[] = {
      {"tray", tray, "", kKeyEnter, 0, ""},
      {"tray digits only", tray, "1a-2", kKeyEnter, 0, "1-2"},
      {"tray esc", tray, "12", kKeyEsc, -1, ""},
      {"start disk", ask_start_disk, "7", 9, 0, "7"},  // Tab leaves too
      {"filename", ask_filename, "util.exe", kKeyEnter, 0, "Util.exe"},
      {"filename blank", ask_filename, "", kKeyEnter, 0, ""},
      {"category", ask_category, "games", kKeyEnter, 0, "Games"},
      {"category esc", ask_category, "games", kKeyEsc, -1, ""},
      {"subject", ask_subject, "util", kKeyEnter, 0, "Util"},
      {"title", ask_title, "my title", kKeyEnter, 0, "My title"},
      // Typing on at the last place overwrites it.
      {"title too long", ask_title, "abcdefghijklmnopqrstuvwxyz0123456789", kKeyEnter, 0,
       "Abcdefghijklmnopqrstuvwxyz0129"},
      {"date", ask_label_date, "12/24/26", kKeyEnter, 0, "12/24/26"},
      {"date without slashes", ask_label_date, "12242026", kKeyEnter, 0, "12242026"},
      {"date blank", ask_label_date, "", kKeyEnter, 0, ""},
      {"date esc", ask_label_date, "12/2", kKeyEsc, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[40];
    // Old text in the buffer shows that a blank entry really empties it.
    std::strcpy(buffer, "stale");
    console_memory_push_text(c.typed);
    console_memory_push_code(c.last_key);
    EXPECT_EQ(c.ask(buffer), c.result);
    // After Esc the content of the buffer is not part of what is checked.
    if (c.result == 0) {
      EXPECT_STREQ(buffer, c.value);
    }
    EXPECT_EQ(console_memory_keys_left(), 0u);
    // However the prompt ends, its own window must be hidden and the message line must be back at
    // level 1.
    EXPECT_EQ(session.windows.prompt.win->level, 0);
    EXPECT_EQ(session.windows.msgline.win->level, 1);
  }
}

TEST_F(Prompts, ShowsItsMessageTemplateAndLeavesTheValueOnADottedMask) {
  std::string message, field;
  int template_attr = 0;
  steps({[&] {
    message = console_memory_row_text(23);
    field = screen_text(38, 13, 17);
    template_attr = console_memory_attr(38, 13);
    console_memory_push_text("abc\r");
  }});
  char buffer[16];
  ASSERT_EQ(ask_category(buffer), 0);
  EXPECT_EQ(message.substr(1, 38), "Enter 'CATEGORY' ... BLANK selects ALL");
  EXPECT_EQ(field, "[_______________]");
  EXPECT_EQ(template_attr, 0x17);  // white on blue
  Window* w = session.windows.prompt.win;
  // The screen position is turned into a window position by subtracting the corner. The width of
  // 17 is 15 places and one column on each side, where the brackets have given way to blanks.
  EXPECT_EQ(window_text(w, 38 - w->left, 13 - w->top, 17), " Abc............ ");
}

// "1/2/26" has six characters and is refused. The second step saves the refusal before its key
// dismisses it, and the third answers the repeated question.
TEST_F(Prompts, LabelDateShorterThanEightIsRefusedAndAskedAgain) {
  std::string refusal;
  steps({[] { console_memory_push_text("1/2/26\r"); },
         [&] {
           refusal = console_memory_row_text(23);
           console_memory_push_text(" ");
         },
         [] { console_memory_push_text("01/02/26\r"); }});
  char buffer[9];
  ASSERT_EQ(ask_label_date(buffer), 0);
  EXPECT_STREQ(buffer, "01/02/26");
  EXPECT_NE(refusal.find("Invalid date ... Must be in the form of <MO/DA/YR>.. Press any key"),
            std::string::npos);
}

}  // namespace
}  // namespace kiv
