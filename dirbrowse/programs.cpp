#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "dirbrowse/dirbrowse.h"
#include "dirbrowse/pattern_parts.h"
#include "platform/console.h"
#include "platform/exec.h"

namespace kiv {

namespace {

void before_child() {
  if (dir_state.before_child) dir_state.before_child();
}

void notice(const char* text) {
  msg_line(text);
  key_wait();
  msg_line("");
}

constexpr int kArgTemplateCol = 40, kArgTemplateRow = 23;  // opening bracket, 0-based
constexpr int kArgEditCol = 42, kArgEditRow = 24;          // first character, 1-based

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Makes the file's drive and directory current; false after the message.
bool enter_file_directory(const std::string& pattern) {
  const PatternParts p = split_pattern(pattern);
  bool ok = true;
  if (!p.drive.empty()) ok = dos_set_drive((p.drive[0] & ~0x20) - 'A') == 0;
  std::string dir = p.dir;
  if (dir.size() > 1 && dir.back() == '\\') dir.pop_back();
  if (ok && !dir.empty()) ok = dos_chdir((p.drive + dir).c_str()) == 0;
  if (!ok) {
    error_beep();
    notice("Problem in changing to directory ... Press any key");
  }
  return ok;
}

// The argument text as DOS hands a command tail to a program: words
// separated by blanks, none of them read by a shell.
std::vector<std::string> split_arguments(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text + " ") {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

// Asks for the argument text; false on Esc.
bool ask_arguments(std::string& text) {
  msg_line("Command line arguments/<ENTER> = None: ");
  beep();
  const std::string templ = "[" + std::string(kArgumentWidth, '_') + "]";
  scr_puts(kArgTemplateCol, kArgTemplateRow, clr_white, clr_blue, templ.c_str());
  char typed[kArgumentWidth + 1] = "";
  // Arguments are often host file names, whose letter case counts.
  const int code = edit_field(kArgEditCol, kArgEditRow, kArgumentWidth, typed, kInputAsTyped);
  msg_line("");
  char padded[kArgumentWidth + 1];
  std::snprintf(padded, sizeof padded, "%-36.36s", typed);
  text = padded;
  return code != kFieldEsc;
}

// The child has ended: the user reads what it printed, on the screen it
// printed it to, before the program's screen comes back.
void after_child() {
  cur_show(0);
  console_suspend();
  console_pause("\nPress any key ...");
  console_resume();
  restore_screen();
}

}  // namespace

void run_selected_program() {
  DirBrowser& s = dir_state;
  if (s.selected < 0 || s.selected >= static_cast<int>(s.table.size())) return;
  const ListingEntry& e = *s.table[static_cast<size_t>(s.selected)];
  if (e.found.attrib & kAttrDirectory) {
    error_beep();
    notice("Cannot EXECUTE a sub-directory!  Press any key");
    return;
  }
  const std::string path = path_in_pattern_dir(s.file_pattern, e.found.name);
  const std::string ext = upper(e.ext_part);
  const bool volume = (e.found.attrib & kAttrVolume) != 0;
  if (!volume && ext == "BAT") {
    if (!enter_file_directory(s.file_pattern) || blank_screen() != 0) return;
    before_child();
    if (dos_run_script(path.c_str()) < 0) {
      console_resume();
      error_beep();
      notice("Unable to execute Command.com... Press any key");
      restore_screen();
      return;
    }
    after_child();
    return;
  }
  if (volume || (ext != "COM" && ext != "EXE" && !dos_is_host_program(path.c_str()))) {
    error_beep();
    notice("Not an EXECUTABLE file ... Press any key");
    return;
  }
  if (!enter_file_directory(s.file_pattern)) return;
  std::string text;
  if (!ask_arguments(text) || blank_screen() != 0) return;
  before_child();
  if (dos_exec(path.c_str(), split_arguments(text)) < 0) {
    console_resume();
    error_beep();
    notice("Error in execution of child process ... Press any key");
    restore_screen();
    return;
  }
  after_child();
}

void show_child_heading(const char* text) {
  // The heading belongs on the user's own screen, where the child's output
  // follows it; the exec call gives the program's screen back afterwards.
  console_suspend();
  std::fputs(text, stdout);
  std::fflush(stdout);
}

int run_command_shell() {
  before_child();
  const int status = dos_run_shell();
  // The terminal may still be the user's when the shell never started.
  console_resume();
  if (status < 0) {
    error_beep();
    notice("Unable to execute Command Processor... Press any key");
    return -1;
  }
  return 0;
}

void shell_from_browser() {
  if (blank_screen() != 0) return;
  show_child_heading("\nType 'EXIT' to return to DISK Kiv\n");
  (void)run_command_shell();  // a failure has been shown
  restore_screen();
}

int blank_screen() {
  if (dir_state.blank) return 0;
  if (win_create(&dir_state.blank, kConsoleCols, kConsoleRows) < 0) {
    error_beep();
    notice("Cannot allocate more memory ... Press any key to continue");
    return -1;
  }
  win_fill(dir_state.blank, nullptr, clr_white, clr_black, ' ');
  win_show(dir_state.blank, 0, 0, 1);
  return 0;
}

void restore_screen() {
  if (dir_state.blank) {
    win_hide(dir_state.blank);
    win_destroy(&dir_state.blank);
  }
  vid_set_blink(0);
  if (dir_state.redraw_mode_line) dir_state.redraw_mode_line();
  msg_line("");
}

}  // namespace kiv
