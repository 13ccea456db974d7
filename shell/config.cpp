/*
 * Keeps the program's settings in session.settings in step with a one-line text file that holds
 * the data path and three numbers. load_config comes first: it fixes where the file is, reads it,
 * forces the numbers into range, selects the printer and writes the result back. The Setup menu
 * and set_data_path then change single settings and save at once, so the file follows the running
 * program. A new data path also needs the database base path derived from it before the status
 * lines are redrawn. A save that fails ends the program.
 */
#include "shell/config.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "catalog/catalog.h"
#include "catalog/settings_file.h"
#include "platform/dos.h"
#include "reports/printer.h"
#include "screen/screen.h"

namespace kiv {

ConfigState config;

namespace {

constexpr int kMaxDataPath = 65;

// Output is flushed before the exit so that a message printed by the caller is not lost. Callers
// that print must call vid_restore first themselves, or the text would land on the program's
// screen.
[[noreturn]] void fatal(int status) {
  vid_restore();
  std::fflush(stdout);
  std::exit(status);
}

// Must follow a change of data_path, or the database would still be looked for in the old place.
// The '\' is added here, so a root kept as "C:" gives "C:\kivdat".
void set_base_path() {
  Settings& s = session.settings;
  std::snprintf(s.db_base_path, sizeof s.db_base_path, "%s\\kivdat", s.data_path);
}

// Cuts the path at 65 characters, the same limit parse_line passes on, so a saved path can be read
// back whole.
void set_data_path_text(const std::string& path) {
  Settings& s = session.settings;
  std::snprintf(s.data_path, sizeof s.data_path, "%.*s", kMaxDataPath, path.c_str());
}

// The current directory in DOS form, a root without its final '\'.
bool current_directory(std::string& out) {
  std::string cwd;
  if (dos_get_cwd(0, cwd) != 0) return false;
  // Drive number 2 with "KIV" gives "C:\KIV"; at a root cwd is empty and the result is just "C:".
  out = std::string(1, static_cast<char>('A' + dos_get_drive())) + ":";
  if (!cwd.empty()) out += "\\" + cwd;
  return true;
}

bool read_file(std::string& text) { return read_settings_text(config.config_file.c_str(), text); }

int parse_line(const std::string& text, std::string& path, int* numbers, int wanted) {
  return parse_settings_line(text, path, numbers, wanted, kMaxDataPath);
}

// A setting of 0 turns BIOS writes off. Any other value turns them on only with a CGA; without one
// both the running state and the setting stay as they are.
void apply_video_option() {
  Settings& s = session.settings;
  if (s.video_bios_writes == 0) {
    video_state.bios_writes = 0;
  } else if (video_state.cga) {
    s.video_bios_writes = 1;
    video_state.bios_writes = 1;
  }
}

// The printer or label type chosen in Setup, kept in the file at once.
void select_and_save(int printer_type, int label_type) {
  select_printer(printer_type, label_type);
  save_config();
}

}  // namespace

void save_config() {
  const Settings& s = session.settings;
  char line[128];
  // Fits the buffer: at most 65 characters of path, three ints of up to 11 characters and three
  // spaces make 101 of the 128.
  const int len = std::snprintf(line, sizeof line, "%s %i %i %i", s.data_path, s.printer_type,
                                s.label_type, s.video_bios_writes);
  // The old file stays until the new one is complete.
  const std::string temp = config.config_file.substr(0, config.config_file.size() - 4) + ".new";
  // The last four characters of the file name give way to ".new", so the name must end in a
  // three-letter extension. The temporary file lies in the same directory, which keeps the rename
  // on one drive.
  const int h = dos_create(temp.c_str());
  bool ok = h >= 0;
  // A short count, as on a full disk, is a failure too.
  if (ok) ok = dos_write(h, line, static_cast<uint32_t>(len)) == len;
  // The handle is closed even after a failed write, and an error that shows only on closing also
  // keeps the old file in place.
  if (h >= 0 && dos_close(h) != 0) ok = false;
  // A first file gets the name users look for on the host, in lower case.
  if (ok) ok = dos_replace_as_spelt(temp.c_str(), config.config_file.c_str()) == 0;
  if (!ok) {
    if (h >= 0) (void)dos_delete(temp.c_str());
    vid_restore();
    std::printf("Error in write file %s", config.config_file.c_str());
    fatal(255);
  }
}

void load_config() {
  Settings& s = session.settings;
  // True only on the first call. Later calls, such as the one after Esc in set_data_path, keep the
  // file found at the start.
  if (config.config_file.empty()) {
    std::string cwd;
    if (!current_directory(cwd)) {
      vid_restore();
      std::fprintf(stderr, "Cannont find path: %s\n", dos_error_text().c_str());
      fatal(255);
    }
    config.start_dir = cwd;
    config.config_file = cwd + "\\" + kSettingsFileName;
  }
  // The start directory is the data path unless the file names another. It has to be set before
  // save_config, which writes it into a first file.
  set_data_path_text(config.start_dir);
  if (!dos_exists(config.config_file.c_str())) save_config();
  std::string text;
  if (!read_file(text)) {
    error_beep();
    msg_line("Cannot open KIVcf.ini file ... Aborting");
    key_wait();
    msg_line("");
    set_base_path();
    // Nothing could be read, so nothing is written over it; the status lines
    // still show what the run uses.
    select_printer(s.printer_type, s.label_type);
    show_path_status();
    return;
  }
  std::string path;
  int numbers[3] = {s.printer_type, s.label_type, s.video_bios_writes};
  if (parse_line(text, path, numbers, 3) > 0) {
    set_data_path_text(path);
    s.printer_type = numbers[0];
    s.label_type = numbers[1];
    s.video_bios_writes = numbers[2];
  } else {
    // Nothing readable: the defaults, written back below.
    s.printer_type = s.label_type = s.video_bios_writes = 0;
  }
  set_base_path();
  // Numbers out of range fall back to 0 before select_and_save uses them and writes them back: a
  // printer type of -1 becomes 0, while a video option of 7 becomes 1.
  if (s.printer_type < 0 || s.printer_type >= kPrinterProfiles) s.printer_type = 0;
  if (s.label_type < 0 || s.label_type >= kLabelTypes) s.label_type = 0;
  if (s.video_bios_writes != 0) s.video_bios_writes = 1;
  select_and_save(s.printer_type, s.label_type);
  apply_video_option();
  show_path_status();
}

void show_path_status() {
  Window* w = session.windows.backdrop.win;
  // Set before the window is tested, so session.today is filled even when there is no backdrop to
  // draw in.
  std::snprintf(session.today, sizeof session.today, "%s", dos_date_text().c_str());
  if (!w) return;
  std::string rule;
  // The whole row is drawn first, which wipes what a longer path left there.
  for (int i = 0; i < 78; ++i) rule += "─";
  win_puts(w, 1, 20, clr_black, clr_white, rule.c_str());
  win_printf(w, 1, 20, clr_black, clr_white, "┤ Current Data path is %-.47s ├",
             session.settings.data_path);
  // Drawn last: a path of more than 41 characters reaches column 67, and the date then stays whole
  // on top of it.
  win_printf(w, 67, 20, clr_black, clr_white, "┤ %s ├", session.today);
}

// ---- Setup menu -------------------------------------------------------------

namespace {

MenuColours g_colours{{0, 15}, 4, 10, 0};
BorderRec g_border{0, 7, 's', 's'};
ShadowRec g_shadow{3, 0, 219};
MenuColours g_label_colours{{0, 3}, 4, 10, 0};
BorderRec g_label_border{0, 3, 'd', 'd'};

constexpr int kTitleFg = 0, kTitleBg = 7;

const char* const kSetupItems[] = {"    Select Printer Type    ", "    Select Label Type ",
                                   "    Video Bios Writes ON/OFF ", "    Return to Main Menu",
                                   nullptr};
// Positions of the hot letters in the item texts, counted from 0: 11 is the 'P' of "Printer" and
// the 'L' of "Label". A changed text needs its number checked.
const int kSetupHot[] = {11, 11, 4, 4};
// The values are the item numbers menu_run returns, so they must keep the order of kSetupItems.
enum { kSetupPrinter, kSetupLabel, kSetupVideo, kSetupReturn };

const char* const kPrinterItems[] = {"    Epson Compatible     ", "    Brother M-1049  ",
                                     "    Tandy DMP-200 ", "    Toshiba P321/P351 ",
                                     "    Return  ", nullptr};
// Toshiba answers to its 'o' at position 5, since Tandy already has the 'T'.
const int kPrinterHot[] = {4, 4, 4, 5, 4};

const char* const kLabelItems[] = {
    "    A- Mailing Label    (3-1/2 x 15/16)    ",
    "    B- 3.5 Disk Label   (2-3/4 x 2-3/4 [Avery# 4241])",
    "    C- 3.5 Disk Label   (2-3/4 x 1-15/16)",
    "    D- 5-1/4 Disk Label (4 x 1-7/16)   [Avery# 4146])",
    "    E- 5-1/4 Disk Label (4-3/4 x 1-1/4 [Avery# 4240])",
    "    F- 5-1/4 Disk Label (3.5 x 1-7/16)",
    "    Return to previous",
    nullptr};
const int kLabelHot[] = {4, 4, 4, 4, 4, 4, 4};
// The letters name the labels by size; the numbers are what the file keeps.
const int kLabelTypeOfItem[] = {0, 1, 3, 5, 2, 4};

Menu g_setup{&g_colours, &g_border, &g_shadow, &kMenuKeys, kTitleFg, kTitleBg, -1,
             "┤ Setup Menu ├", ' ', kSetupItems, 0, 0, kSetupHot};
Menu g_printer{&g_colours, &g_border, &g_shadow, &kMenuKeys, kTitleFg, kTitleBg, -1,
               "┤ Printer Select ├", ' ', kPrinterItems, 0, 0, kPrinterHot};
Menu g_label{&g_label_colours, &g_label_border, &g_shadow, &kMenuKeys, 0, 3, -1,
             "┤ Label Selection Menu ├", ' ', kLabelItems, 0, 0, kLabelHot};

// The choice is saved at once and the menu stays open for another. "Return" comes right after the
// last printer, so the loop can end only while kPrinterProfiles equals the number of printers
// listed.
void printer_menu() {
  Window* w = nullptr;
  if (menu_create(&w, &g_printer, 0, 0) < 0) return;
  win_show(w, 5, 10, 1);
  vid_set_blink(0);
  for (;;) {
    const int item = menu_run(w);
    if (item == kPrinterProfiles) break;
    if (item >= 0 && item < kPrinterProfiles)
      select_and_save(item, session.settings.label_type);
    vid_set_blink(0);
  }
  win_hide(w);
  win_destroy(&w);
}

// Works like printer_menu, but the item number is translated before it is saved: the third item,
// C, has index 2 and is stored as type 3.
void label_menu() {
  Window* w = nullptr;
  if (menu_create(&w, &g_label, 0, 0) < 0) return;
  win_show(w, 3, 10, 1);
  for (;;) {
    const int item = menu_run(w);
    if (item == kLabelTypes) break;
    if (item >= 0 && item < kLabelTypes)
      select_and_save(session.settings.printer_type, kLabelTypeOfItem[item]);
  }
  win_hide(w);
  win_destroy(&w);
}

// Goes by the running state, not by the saved setting. Switching off works on any adapter,
// switching on only with a CGA; otherwise nothing changes, though the file is still written.
void toggle_video_option() {
  Settings& s = session.settings;
  if (video_state.bios_writes) {
    s.video_bios_writes = 0;
    video_state.bios_writes = 0;
  } else if (video_state.cga) {
    s.video_bios_writes = 1;
    video_state.bios_writes = 1;
  }
  select_and_save(s.printer_type, s.label_type);
}

}  // namespace

void setup_menu() {
  Window* w = nullptr;
  if (menu_create(&w, &g_setup, 0, 0) < 0) return;
  win_show(w, -1, 6, 1);
  // The Setup window stays on the screen beneath the printer and label menus, so it needs no
  // redrawing when they close.
  for (;;) {
    const int item = menu_run(w);
    if (item == kSetupReturn) break;
    switch (item) {
      case kSetupPrinter: printer_menu(); break;
      case kSetupLabel: label_menu(); break;
      case kSetupVideo: toggle_video_option(); break;
      default: break;
    }
  }
  win_hide(w);
  win_destroy(&w);
}

// ---- Data path ----------------------------------------------------------------

int path_dialog(char* drive, char* pathname) {
  cur_show(1);
  Window* w = nullptr;
  if (win_create(&w, 50, 9) < 0) {
    msg_line("Cannot allocate more memory ... Press any key");
    cur_show(0);
    return -1;
  }
  ColourRec colours;
  BorderRec border;
  ShadowRec shadow;
  win_add_shadow(w, &shadow, 3, 0, 219);
  win_add_border(w, &border, 'd', 'd', clr_black, clr_light_cyan);
  win_fill(w, &colours, clr_black, clr_light_cyan, ' ');
  std::string separator = "╠";
  for (int i = 0; i < 47; ++i) separator += "═";
  separator += "╣";
  win_puts(w, 1, 5, clr_black, clr_light_cyan, separator.c_str());
  win_puts(w, -1, 6, clr_red, clr_light_cyan, "ESC>Quit                      <ENTER>Continue");
  win_puts(w, 4, 2, clr_black, clr_light_cyan, "Enter drive letter: ");
  win_puts(w, 8, 3, clr_black, clr_light_cyan, "Enter pathname: ");
  win_printf(w, -1, 1, clr_red, clr_light_cyan, "Current path = %s", session.settings.data_path);
  // Emptied once, before the loop, so going back and forth between the fields keeps what was
  // typed.
  drive[0] = pathname[0] = '\0';
  int result = 0;
  for (bool on_drive = true;;) {
    if (on_drive) {
      win_puts(w, 24, 2, clr_blue, clr_light_cyan, "[_]");
      win_show(w, -1, 8, 1);
      int code;
      for (;;) {
        // The bracket stands at column 24, so the letter goes in column 25 of row 2; the border
        // adds one each way, which gives left + 26 and top + 3.
        code = edit_field(w->left + 26, w->top + 3, 1, drive, kInputDrive);
        // Enter on an empty drive field is refused with a beep; Esc leaves even then.
        if (code == kFieldEsc || drive[0] != '\0') break;
        error_beep();
      }
      if (code == kFieldEsc) {
        result = -1;
        break;
      }
      if (code == kFieldUp) {
        beep();
        continue;
      }
      on_drive = false;
    }
    win_puts(w, 24, 3, clr_blue, clr_light_cyan, "[_____________________]");
    // Takes up to 21 characters, which with the final null fill the caller's 22.
    const int code = edit_field(w->left + 26, w->top + 4, 21, pathname, kInputText);
    if (code == kFieldEsc) {
      result = -1;
      break;
    }
    if (code == kFieldDown) {
      beep();
      continue;
    }
    // Up returns to the drive letter; Down has no field to go to and only beeps.
    if (code == kFieldUp) {
      on_drive = true;
      continue;
    }
    break;
  }
  win_hide(w);
  win_destroy(&w);
  cur_show(0);
  return result;
}

void set_data_path() {
  Settings& s = session.settings;
  for (;;) {
    std::string text;
    // With no readable file, load_config gets the chance to write one or fall back to the start
    // directory before the second attempt.
    if (!read_file(text)) {
      load_config();
      (void)read_file(text);
    }
    std::string path;
    int printer = s.printer_type;
    if (parse_line(text, path, &printer, 1) > 0) {
      set_data_path_text(path);
      s.printer_type = printer;
    }
    char drive[2], pathname[22];
    if (path_dialog(drive, pathname) < 0) {
      // Esc may come after the path and printer were taken from the file above, so all settings
      // are loaded afresh and the status lines redrawn.
      load_config();
      return;
    }
    if (drive[0] == '\0' || drive[0] == ' ') {
      error_beep();
      continue;
    }
    // Builds the path from both fields: 'c' and "KIV\" give "C:\KIV". An empty name gives "C:\"
    // for make_path, and the final '\' is dropped afterwards.
    std::string p(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0]))));
    p += ":";
    std::string name = pathname;
    if (name.empty() || name[0] != '\\') p += "\\";
    if (!name.empty() && name.back() == '\\') name.pop_back();
    p += name;
    // Nothing has been stored yet, so a path that cannot be made leaves the settings alone and the
    // dialog opens again.
    if (make_path(p.c_str()) < 0) continue;
    if (p.back() == '\\') p.pop_back();
    set_data_path_text(p);
    set_base_path();
    show_path_status();
    cur_show(0);
    save_config();
    return;
  }
}

}  // namespace kiv
