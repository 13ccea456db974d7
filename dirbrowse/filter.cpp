#include <cstring>
#include <string>

#include "dirbrowse/dirbrowse.h"

namespace kiv {

namespace {

constexpr int kTemplateCol = 41, kTemplateRow = 23;  // opening bracket, 0-based
constexpr int kEditCol = 43, kEditRow = 24;          // first character, 1-based

void set_spec(const std::string& spec) {
  std::strncpy(dir_state.file_spec, spec.c_str(), kFileSpecMax);
  dir_state.file_spec[kFileSpecMax] = '\0';
}

}  // namespace

void ask_file_filter() {
  set_spec("A:\\*.*");
  msg_line("Enter FILTER ie., C:\\*.EXE, F???.*, etc.? ");
  const std::string templ = "[" + std::string(kFilterWidth, '_') + "]";
  scr_puts(kTemplateCol, kTemplateRow, clr_light_blue, clr_white, templ.c_str());
  char typed[kFilterWidth + 1] = "A:\\*.*";
  // Esc keeps what was typed: the filter has no way back.
  (void)edit_field(kEditCol, kEditRow, kFilterWidth, typed, kInputText);
  std::string spec = typed;
  while (!spec.empty() && spec.back() == ' ') spec.pop_back();
  if (spec.empty())
    spec = "*.*";
  else if (spec.back() == '\\')
    spec += "*.*";
  else if (spec.back() == ':')
    spec += "\\*.*";
  set_spec(spec);
}

}  // namespace kiv
