/*
 * Edits one line of text in a drawn field and works out which form field comes next. prompt_field
 * draws the template, hands the buffer to edit_field, repaints the finished text and turns the
 * exit code into a FieldAnswer, through next_field for codes other than Enter. edit_field works on
 * a copy held in an Editor: printable keys go to type_char, editing keys to the matching method,
 * and other keys end the edit if exit_code knows them. The loop sets the screen cursor from pos
 * before each key.
 */
#include "screen/fields.h"

#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "screen/keys.h"
#include "screen/msgline.h"
#include "screen/video.h"

namespace kiv {

namespace {

// Field buffers hold code page text, one byte a cell, whatever bytes follow.
void put_text(int col, int row, int fg, int bg, const char* bytes) {
  scr_puts(col, row, fg, bg, cp437_to_utf8(bytes).c_str());
}

bool accepted(int type, int ch) {
  switch (type) {
    case kInputDrive: return ch == ' ' || (ch >= ':' && ch <= 'z');
    case kInputNumber: return (ch >= '0' && ch <= '9') || ch == '-';
    default: return true;
  }
}

int exit_code(int key) {
  switch (key) {
    case kKeyEnter: return kFieldEnter;
    case kKeyTab: return kFieldTab;
    case kKeyCtrlD: return kFieldCtrlD;
    case kKeyCtrlP: return kFieldCtrlP;
    case kKeyCtrlW: return kFieldCtrlW;
    case kKeyEsc: return kFieldEsc;
    case kKeyUp: return kFieldUp;
    case kKeyDown: return kFieldDown;
    case kKeyF1: return kFieldHelp;
    default: return kFieldFailed;  // not an exit key
  }
}

// The text being edited and where on screen it lives. pos never passes the
// end of the text, and the cursor is always on pos's column.
struct Editor {
  int col, row;  // 0-based screen position of the first character
  int width, last;
  char text[kMaxFieldWidth + 1] = {};
  int pos = 0;

  int len() const { return static_cast<int>(std::strlen(text)); }
  void put(int at, const char* s) const { put_text(col + at, row, clr_bright_white, clr_blue, s); }
  void put(int at, char c) const {
    const char s[2] = {c, '\0'};
    put(at, s);
  }
  void place_cursor() const { cur_goto(col + pos, row); }

  void type_char(int type, int ch) {
    if (pos == 0 && type != kInputAsTyped && ch >= 'a' && ch <= 'z') ch = ch - 'a' + 'A';
    if (!accepted(type, ch)) {
      error_beep();
      return;
    }
    // Typing replaces the character at pos instead of inserting, so a new terminator is needed
    // only when pos is at the end. On the last cell pos stays: with width 3 and "ABC", typing x at
    // pos 2 gives "ABx".
    const bool appending = pos == len();
    text[pos] = static_cast<char>(ch);
    if (appending) text[pos + 1] = '\0';
    put(pos, static_cast<char>(ch));
    if (pos < last) ++pos;
  }

  void backspace() {
    const int n = len();
    // In a full field pos rests on the last character rather than after it, so that character
    // itself is removed and pos stays.
    if (pos == last && n == width) {
      text[last] = '\0';
      put(last, '_');
    } else if (pos == 0) {
      if (n == 0) {
        put(0, '_');
        error_beep();
      }
    } else if (pos == n) {
      text[--pos] = '\0';
      put(pos, '_');
    } else {
      std::memmove(text + pos, text + pos + 1, n - pos);
      put(0, (std::string(text) + '_').c_str());
      --pos;
    }
  }

  void clear() {
    put(0, std::string(width, '_').c_str());
    text[0] = '\0';
    pos = 0;
  }

  void end() {
    const int n = len();
    if (pos == last)
      error_beep();
    else if (n == width)
      pos = last;
    else
      pos = n;
  }

  void left() {
    if (pos > 0)
      --pos;
    else
      error_beep();
  }

  void right() {
    // On the last position there is nowhere to go: refuse and stay.
    if (pos < len() && pos < last)
      ++pos;
    else
      beep();
  }
};

}  // namespace

int edit_field(int col1, int row1, int width, char* buffer, int type) {
  if (width < 1 || width > kMaxFieldWidth || !buffer) return kFieldFailed;
  Editor ed{col1 - 1, row1 - 1, width, width - 1};
  cur_show(1);
  // strncpy writes no terminator when buffer holds width characters or more, so the next line sets
  // it.
  std::strncpy(ed.text, buffer, width);
  ed.text[width] = '\0';
  ed.put(0, ed.text);
  // A full field has no free cell after its text, so editing starts on the last character: in
  // width 8, 8 characters give pos 7 and 5 characters give pos 5.
  ed.pos = ed.len() == width ? ed.last : ed.len();

  for (;;) {
    ed.place_cursor();
    const int key = key_wait();
    if (key >= 32 && key <= 127) {
      ed.type_char(type, key);
      continue;
    }
    switch (key) {
      case kKeyBackspace: ed.backspace(); continue;
      // Del empties the caller's buffer at once; other edits reach it when an exit key is pressed.
      case kKeyDel: ed.clear(); buffer[0] = '\0'; continue;
      case kKeyHome: ed.pos = 0; continue;
      case kKeyEnd: ed.end(); continue;
      case kKeyLeft: ed.left(); continue;
      case kKeyRight: ed.right(); continue;
      default: break;
    }
    const int code = exit_code(key);
    // Ctrl-Z arrives as -1, the value of kFieldFailed, and is ignored here like other keys without
    // an exit code.
    if (code == kFieldFailed) continue;
    // Esc copies the edit back too, so a caller that wants the old text must keep it itself.
    std::memcpy(buffer, ed.text, ed.len() + 1);
    if (code != kFieldHelp) cur_show(0);
    return code;
  }
}

FieldAnswer prompt_field(int row, int col, int width, char* buffer, int type, int index, int caret, int cycle) {
  if (width < 1 || width > kMaxFieldWidth) return {FieldCommand::kNone, index};
  std::string templ = "[" + std::string(width, '_') + "]";
  if (caret >= 0 && caret < width) templ[1 + caret] = '^';
  scr_puts(col, row, 15, 1, templ.c_str());

  // The bracket is at col, so the text starts at col + 1, which is col + 2 counted from 1.
  const int code = edit_field(col + 2, row + 1, width, buffer, type);
  const char pad = code == kFieldEnter ? '.' : ' ';
  scr_puts(col, row, 1, 15, (" " + std::string(width, pad) + " ").c_str());
  put_text(col + 1, row, 1, 15, buffer);
  // Enter does not wrap: with cycle 5, field 4 answers 5, while Tab there answers 0.
  return code == kFieldEnter ? FieldAnswer{FieldCommand::kNone, index + 1} : next_field(index, code, cycle);
}

FieldAnswer next_field(int index, int code, int cycle) {
  const int last = cycle - 1;
  switch (code) {
    case kFieldTab:
    case kFieldDown: return {FieldCommand::kNone, index >= last ? 0 : index + 1};
    case kFieldUp: return {FieldCommand::kNone, index <= 0 ? last : index - 1};
    case kFieldHelp: return {FieldCommand::kHelp, index};
    case kFieldCtrlD: return {FieldCommand::kCtrlD, kCtrlDField};
    case kFieldCtrlP: return {FieldCommand::kCtrlP, index};
    case kFieldCtrlW: return {FieldCommand::kCtrlW, index};
    case kFieldEsc:
    case kKeyEsc: return {FieldCommand::kEsc, index};
    default: return {FieldCommand::kNone, index};
  }
}

}  // namespace kiv
