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

// Field styles: which catalogue field a form entry shows.
enum : int {
  kStyleDiskno = 0,
  kStyleDisktray = 1,
  kStyleDisktitle = 2,
  kStyleDiskCat = 3,
  kStyleDiskSub = 4,
  kStyleComment1 = 5,
  kStyleFilename = 6,
  kStyleComment2 = 7,
};

constexpr int kMaxFieldWidth = 69;

struct FieldEntry {
  int row, col;  // opening bracket
  int width;
  int style;
  char* buffer;  // holds width + 1 characters
  int type;
};

// Edits buffer in place with its first character at the 1-based screen
// position (col1, row1); returns the exit code of the key that ended it.
int edit_field(int col1, int row1, int width, char* buffer, int type);

// Draws the template at the 0-based position of its opening bracket, edits
// the field and answers the next field index or the command code.
int prompt_field(int row, int col, int width, char* buffer, int type, int index, int style);

int next_field_index(int index, int code);

}  // namespace kiv
