// The one-value selection prompts asked before a report or a label run. Each
// empties the buffer it is given and fills it: 0 when the value was accepted
// (it may be blank), -1 when the user pressed Esc.
#pragma once

namespace kiv {

// buffer holds at least 4 characters; message is the caller's question.
[[nodiscard]] int ask_tray(char* buffer, const char* message);
[[nodiscard]] int ask_start_disk(char* buffer);    // 4 characters
[[nodiscard]] int ask_filename(char* buffer);      // 13
[[nodiscard]] int ask_category(char* buffer);      // 16
[[nodiscard]] int ask_subject(char* buffer);       // 16
[[nodiscard]] int ask_title(char* buffer);         // 31
// Blank selects every date; anything else must be 8 characters (MO/DA/YR).
[[nodiscard]] int ask_label_date(char* buffer);    // 9

}  // namespace kiv
