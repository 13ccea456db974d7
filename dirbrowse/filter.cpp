/*
 * Asks the user for a file filter on the message line, completes what was typed and stores it in
 * dir_state.file_pattern, which holds "A:\*.*" while the user types.
 */
#include <cstring>
#include <string>

#include "dirbrowse/dirbrowse.h"

namespace kiv {

namespace {

constexpr int kTemplateCol = 41, kTemplateRow = 23;  // opening bracket, 0-based
constexpr int kEditCol = 43, kEditRow = 24;          // first character, 1-based

void set_pattern(const std::string& pattern) {
  std::strncpy(dir_state.file_pattern, pattern.c_str(), kFilePatternMax);
  // strncpy writes no terminator when the pattern fills the limit.
  dir_state.file_pattern[kFilePatternMax] = '\0';
}

}  // namespace

void ask_file_filter() {
  set_pattern("A:\\*.*");
  msg_line("Enter FILTER ie., C:\\*.EXE, F???.*, etc.? ");
  const std::string templ = "[" + std::string(kFilterWidth, '_') + "]";
  scr_puts(kTemplateCol, kTemplateRow, clr_light_blue, clr_white, templ.c_str());
  char typed[kFilterWidth + 1] = "A:\\*.*";
  // Esc keeps what was typed: the filter has no way back.
  (void)edit_field(kEditCol, kEditRow, kFilterWidth, typed, kInputText);
  std::string pattern = typed;
  while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
  // A bare drive or directory gets wildcards: "C:" becomes "C:\*.*" and "C:\SUB\" becomes
  // "C:\SUB\*.*".
  if (pattern.empty())
    pattern = "*.*";
  else if (pattern.back() == '\\')
    pattern += "*.*";
  else if (pattern.back() == ':')
    pattern += "\\*.*";
  set_pattern(pattern);
}

}  // namespace kiv
