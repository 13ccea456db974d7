// The line editor behind every text entry, and the bracketed form fields
// built on it.
#pragma once

namespace kiv {

// Exit codes of edit_field.
enum : int {
  kFieldEnter = 0,
  kFieldTab = 9,
  kFieldCtrlD = 4,
  kFieldCtrlP = 16,
  kFieldCtrlW = 23,
  kFieldEsc = 90,
  kFieldUp = -72,
  kFieldDown = -80,
  kFieldHelp = -59,
  kFieldFailed = -1,
};

// Input types. Text starts with a capital; text as typed keeps every letter
// as it is, for what goes to the host unchanged.
enum : int { kInputText = 1, kInputDrive = 2, kInputNumber = 3, kInputAsTyped = 4 };

constexpr int kMaxFieldWidth = 69;
constexpr int kNoCaret = -1;

struct FieldEntry {
  int row, col;  // opening bracket
  int width;
  int caret;     // column of the template's '^' mark within the field, or kNoCaret
  char* buffer;  // holds width + 1 characters
  int type;
};

// Edits buffer in place with its first character at the 1-based screen
// position (col1, row1); returns the exit code of the key that ended it.
int edit_field(int col1, int row1, int width, char* buffer, int type);

// What ended a field's edit beyond a move to another field.
enum class FieldCommand { kNone, kHelp, kCtrlD, kCtrlP, kCtrlW, kEsc };

// Every form has always taken Ctrl-D to its fifth field; a form with fewer
// fields takes it as a move past its last.
constexpr int kCtrlDField = 4;

// The field editor's answer: the command of the key that ended the edit and
// the field the form goes to next. After a move (kNone) that is the next or
// previous field or the same one again, after Ctrl-D kCtrlDField, after the
// other commands the same field.
struct [[nodiscard]] FieldAnswer {
  FieldCommand command = FieldCommand::kNone;
  int next = 0;

  // A move to the field next, Ctrl-D's included.
  bool moved() const { return command == FieldCommand::kNone || command == FieldCommand::kCtrlD; }
  bool operator==(const FieldAnswer&) const = default;
};

// Draws the template at the 0-based position of its opening bracket, edits
// the field and answers where the form goes. Tab, Down and Up cycle over
// fields 0 to cycle - 1.
FieldAnswer prompt_field(int row, int col, int width, char* buffer, int type, int index, int caret, int cycle);

// The answer for an edit of field index that ended with code.
FieldAnswer next_field(int index, int code, int cycle);

}  // namespace kiv
