/*
 * Asks the user for a single search or print value in the prompt window, which takes the message
 * line window's place meanwhile. The ask functions supply a message, width and input type; ask
 * opens the window, runs edit_value and restores the message line. The result is -1 for Esc and 0
 * for any other exit, with the value in the caller's buffer.
 */
#include "catalog/prompts.h"

#include <cstring>
#include <string>

#include "catalog/session.h"
#include "screen/screen.h"

namespace kiv {

namespace {

constexpr int kPromptRow = 11;
// Screen position of the template's opening bracket; the value starts one
// column to its right (edit_field counts from 1).
constexpr int kTemplateCol = 38, kTemplateRow = 13;
constexpr int kDateLength = 8;

// The width sets both the length of the drawn template and the limit given to the editor.
struct PromptLayout {
  const char* message;
  int width;
  int type;
};

void open_prompt() {
  win_show(session.windows.prompt.win, -1, kPromptRow, 1);
  win_hide(session.windows.msgline.win);
}

void close_prompt() {
  win_hide(session.windows.prompt.win);
  msg_line("");
  win_show(session.windows.msgline.win, 0, kMsgLineTop, 1);
}

// The template, the edit, and the value left on a dotted mask. Answers the
// editor's exit code.
int edit_value(char* buffer, const PromptLayout& layout) {
  Window* w = session.windows.prompt.win;
  // win_puts counts from the window's corner, so the screen position is reduced by it: a window at
  // left 30 puts column 38 at 8.
  const int col = kTemplateCol - w->left;
  const int row = kTemplateRow - w->top;
  // Every edit starts empty, so the caller's earlier value is gone even after Esc.
  buffer[0] = '\0';
  msg_line(layout.message);
  const std::string templ = "[" + std::string(static_cast<std::size_t>(layout.width), '_') + "]";
  win_puts(w, col, row, clr_white, clr_blue, templ.c_str());
  // The bracket is at column 38 counted from 0 and the value at 39, which is 40 counted from 1.
  const int code = edit_field(kTemplateCol + 2, kTemplateRow + 1, layout.width, buffer, layout.type);
  // The spaces at both ends wipe the brackets; a value of 12 in a width of 3 is left as 12 and one
  // dot.
  const std::string mask = " " + std::string(static_cast<std::size_t>(layout.width), '.') + " ";
  win_puts(w, col, row, clr_blue, clr_white, mask.c_str());
  win_puts(w, col + 1, row, clr_blue, clr_white, buffer);
  return code;
}

int ask(char* buffer, const PromptLayout& layout) {
  open_prompt();
  const int code = edit_value(buffer, layout);
  close_prompt();
  return code == kFieldEsc ? -1 : 0;
}

}  // namespace

int ask_tray(char* buffer, const char* message) {
  return ask(buffer, {message, 3, kInputNumber});
}

int ask_start_disk(char* buffer) {
  return ask(buffer, {"Enter starting disk number ... ", 3, kInputNumber});
}

int ask_filename(char* buffer) {
  return ask(buffer, {"Enter Filename to search for ... BLANK selects ALL", 12, kInputText});
}

int ask_category(char* buffer) {
  return ask(buffer, {"Enter 'CATEGORY' ... BLANK selects ALL", 15, kInputText});
}

int ask_subject(char* buffer) {
  return ask(buffer, {"Enter 'SUBJECT' ... BLANK selects ALL", 15, kInputText});
}

int ask_title(char* buffer) {
  return ask(buffer, {"Enter 'TITLE' ...  BLANK selects ALL", 30, kInputText});
}

int ask_label_date(char* buffer) {
  const PromptLayout layout{
      "Enter 'DATE' of labels to print ie., <MO/DA/YR> ... BLANK selects ALL", kDateLength,
      kInputText};
  open_prompt();
  int code = edit_value(buffer, layout);
  // An empty date passes, as it selects all; 1/2/90 has only six characters and is asked for again
  // from an empty field. Calling edit_value directly keeps the window open between tries.
  while (code != kFieldEsc && buffer[0] != '\0' && std::strlen(buffer) < kDateLength) {
    error_beep();
    notice("Invalid date ... Must be in the form of <MO/DA/YR>.. Press any key", AfterNotice::kKeep);
    code = edit_value(buffer, layout);
  }
  close_prompt();
  return code == kFieldEsc ? -1 : 0;
}

}  // namespace kiv
