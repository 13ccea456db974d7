/*
 * Runs a directory browser: the user picks a sort order, the directory is read, its entries are
 * drawn into a pad, and a window shows that pad a page at a time. browse_directory repeats
 * list_directory for as long as a key asks for another reading, and a finished pass frees its
 * table, pad and window. after_key turns a key into a bar movement or an action and answers with a
 * Next value. The steps share dir_state, so a sort order or pattern stored there takes effect at
 * the next reading.
 */
#include <algorithm>
#include <cstdio>

#include "dirbrowse/dirbrowse.h"
#include "dirbrowse/pattern_parts.h"

namespace kiv {

namespace {

constexpr int kListingWidth = 54, kListingHeight = 15, kListingRow = 4;
// The totals need three rows below the entries: a blank one, the text, and the one its last
// newline moves to.
constexpr int kPadWidth = 50, kPadExtraLines = 4;
constexpr int kShadowSide = 3, kShadowChar = 219;
constexpr int kSortMenuCol = 45, kSortMenuRow = 9;
constexpr int kHelpWidth = 55, kHelpHeight = 18, kHelpRow = 3;
// The menu compares BIOS key words, scan code 01 in the high byte and character 1B in the low one;
// after_key gets the same key as plain 27.
constexpr int kEscBios = 0x011B;
constexpr int kKeyF2 = kKeyF1 - 1, kKeyF3 = kKeyF1 - 2, kKeyF8 = kKeyF1 - 7;

// dir_state.sort indexes both arrays, so their order must match kItems in choose_sort: 2 is "Size"
// and "/S".
constexpr const char* kSortNames[] = {"Filename", "Extension", "Size", "Date", "Time"};
constexpr const char* kSortOptions[] = {"/F", "/E", "/S", "/D", "/T"};

const char* const kNoMemory = "Cannot allocate more memory ... Press any key to continue";

void notice(const char* text) {
  msg_line(text);
  key_wait();
  msg_line("");
}

// What the key loop asks of the browser.
enum class Next { kKeys, kReread, kEnd };

// Also called on failure paths, where the window or the pad may not exist; hence the tests.
void free_listing() {
  DirBrowser& s = dir_state;
  if (s.listing) win_destroy(&s.listing);
  if (s.pad) pad_destroy(&s.pad);
  // The table holds plain pointers to objects that entries owns, so it is emptied first.
  s.table.clear();
  s.entries.clear();
}

int entry_count() { return static_cast<int>(dir_state.table.size()); }

// Puts the bar on entry index, showing its page.
void select_entry(int index) {
  DirBrowser& s = dir_state;
  // The old line loses its bar before selected changes. The test keeps an index left from a longer
  // table from reading past the end of this one.
  if (s.selected < entry_count()) draw_entry_line(*s.table[s.selected], s.selected, false);
  s.selected = index;
  s.page = index / kPageLines;
  // Pages count from 0 but bar rows from 1. If a page held 10 lines, index 23 would give page 2,
  // row 4.
  s.bar_row = index % kPageLines + 1;
  if (s.listing && s.pad) pad_view(s.listing, s.pad, 0, s.page * kPageLines);
  draw_entry_line(*s.table[index], index, true);
}

bool is_subdirectory(const ListingEntry& e) { return (e.found.attrib & kAttrDirectory) != 0; }

// Enter on an entry: the pattern of the directory it leads to.
Next change_directory(const ListingEntry& e) {
  if (!is_subdirectory(e)) {
    notice("Selected item NOT a SUB-DIRECTORY .. Press any key");
    return Next::kKeys;
  }
  PatternParts p = split_pattern(dir_state.file_pattern);
  const std::string name = e.found.name;
  if (name == "." || name == "..") {
    // Going up drops the last directory: "\A\B\" loses its trailing backslash, the last one left
    // is at index 2, and the first three characters, "\A\", remain.
    std::string dir = p.dir;
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    const size_t cut = dir.rfind('\\');
    p.dir = cut == std::string::npos ? dir : dir.substr(0, cut + 1);
  } else {
    if (!p.dir.empty() && p.dir.back() != '\\') p.dir += '\\';
    p.dir += name + "\\";
  }
  // The filter goes along to the new directory; an empty part of it becomes a wildcard, so that
  // join_pattern yields a pattern and not a bare directory.
  if (p.name.empty()) p.name = "*";
  if (p.ext.empty()) p.ext = ".*";
  const std::string pattern = join_pattern(p);
  // A host tree can be deeper than a file pattern can hold.
  if (pattern.size() > kFilePatternMax) {
    error_beep();
    return Next::kKeys;
  }
  // Written only once the length is known to fit, so a refused change leaves the current listing
  // and its pattern in step.
  std::snprintf(dir_state.file_pattern, sizeof dir_state.file_pattern, "%s", pattern.c_str());
  return Next::kReread;
}

Next after_key(int key) {
  DirBrowser& s = dir_state;
  const int last = entry_count() - 1;
  const int after = last - s.selected;  // entries below the selected one
  switch (key) {
    case kKeyDown:
      if (after == 0) error_beep();
      else select_entry(s.selected + 1);
      return Next::kKeys;
    case kKeyUp:
      if (s.selected == 0) error_beep();
      else select_entry(s.selected - 1);
      return Next::kKeys;
    case kKeyPgDn:
      if (after > kPageLines) select_entry(s.selected + kPageLines);
      return Next::kKeys;
    case kKeyPgUp:
      // Any page after the first has a full page above it, so subtracting kPageLines cannot go
      // below 0 and the bar stays on the same row.
      if (s.page == 0) beep();
      else select_entry(s.selected - kPageLines);
      return Next::kKeys;
    case kKeyHome:
      select_entry(0);
      return Next::kKeys;
    case kKeyEnd:
      // The integer division rounds down to the first entry of the last page, not to the last
      // entry: with 10 lines a page and 25 entries, last is 24 and the bar would land on index 20.
      if (after <= kPageLines) error_beep();
      else select_entry(last / kPageLines * kPageLines);
      return Next::kKeys;
    case '\r':
      return change_directory(*s.table[s.selected]);
    case kKeyF1:
      // Only a result of 0 leads to a new reading; otherwise the listing and the bar stay as they
      // are. Copy and move follow the same rule.
      return delete_selected_file() == 0 ? Next::kReread : Next::kKeys;
    case kKeyF2:
      return copy_or_move_selected_file(kCopyMode) == 0 ? Next::kReread : Next::kKeys;
    case kKeyF3:
      return copy_or_move_selected_file(kMoveMode) == 0 ? Next::kReread : Next::kKeys;
    case kKeyF8:
      shell_from_browser();
      return Next::kKeys;
    case kKeyF10:
      run_selected_program();
      return Next::kKeys;
    case kKeyAltH:
      show_browser_help();
      return Next::kKeys;
    case kKeyAltS: {
      const int sort = choose_sort();
      // Leaving the sort menu without a choice ends the browser too, not just the menu.
      if (sort < 0) return Next::kEnd;
      s.sort = sort;
      return Next::kReread;
    }
    case 27:
      return Next::kEnd;
    default:
      error_beep();
      return Next::kKeys;
  }
}

// One reading of the directory, listed until a key asks for another or for
// the end. 0, or -1 when the listing cannot be made.
int list_directory(Next& next) {
  DirBrowser& s = dir_state;
  msg_line("Reading ... Please wait");
  // DOS takes "/" for a backslash in a path; here it must not pass for an option.
  std::string pattern = s.file_pattern;
  for (char& c : pattern)
    if (c == '/') c = '\\';
  // The option comes first, then the pattern. read_directory stores the completed pattern back in
  // dir_state, which is where the window title and change_directory get it.
  const int count = read_directory({kSortOptions[s.sort], pattern});
  if (count < 0) {
    error_beep();
    notice("Path too long ... Press any key");
    // The user has been told, so this counts as a normal end; -1 is kept for a pad or window that
    // could not be made.
    next = Next::kEnd;
    return 0;
  }
  if (count == 0) {
    notice("No file(s) or sub-directory(s) found.... Press any key");
    next = Next::kEnd;
    return 0;
  }
  msg_line("");
  // The window shows the pad from a page's first line on, and rows past the
  // pad's end would keep an earlier page's lines: the last page is padded
  // with blank lines to the window's height.
  const int last_page_top = (count - 1) / kPageLines * kPageLines;
  const int pad_lines = std::max(count + kPadExtraLines, last_page_top + kListingHeight);
  if (pad_create(&s.pad, kPadWidth, pad_lines) < 0) {
    error_beep();
    notice(kNoMemory);
    free_listing();
    return -1;
  }
  s.pad->text_mode = &kBrowserTextMode;
  pad_fill(s.pad, nullptr, clr_black, clr_white, ' ');
  for (int i = 0; i < count; ++i) draw_entry_line(*s.table[i], i, false);
  if (s.files && s.dirs) {
    // Row count is the first one below the entries, whose rows run from 0 to count - 1.
    s.pad->cursor_col = 0;
    s.pad->cursor_row = static_cast<int16_t>(count);
    (void)pad_printf(s.pad, clr_black, clr_white, "\n %u Files, %lu Total Bytes, %u Sub-directories.\n",
                     s.files, static_cast<unsigned long>(s.total_bytes), s.dirs);
  }
  if (show_listing() != 0) {
    error_beep();
    notice(kNoMemory);
    free_listing();
    return -1;
  }
  // selected may still hold an index from the previous reading. Resetting it first makes
  // select_entry start from this table's first entry.
  s.selected = 0;
  select_entry(0);
  // A key that only moves the bar or runs an action gives kKeys and stays in this loop, with the
  // pad and window kept.
  for (next = Next::kKeys; next == Next::kKeys;) next = after_key(key_wait());
  if (s.listing) win_hide(s.listing);
  free_listing();
  return 0;
}

}  // namespace

// Returns the index of the chosen order, or a negative value on Esc or when the menu cannot be
// made. Callers must test for that before using it as an index.
int choose_sort() {
  static const char* const kItems[] = {"   by Filename   ", "   by File Extension",
                                       "   by File Size",   "   by File Date",
                                       "   by File Time",   nullptr};
  static const int kExitKeys[] = {kEscBios, 0};
  static const MenuKeys kKeys = {.home = 0x4700, .end = 0x4F00, .up = 0x4800, .down = 0x5000,
                                 .enter = 0x1C0D, .page_up = 0x4900, .page_down = 0x5100,
                                 .handler1_key = 0, .handler2_key = 0, .exit_keys = kExitKeys};
  MenuColours colours{{0, 15}, -1, 10, 0};
  BorderRec border{0, 7, 's', 's'};
  ShadowRec shadow{kShadowSide, 0, kShadowChar};
  Menu menu{.colours = &colours, .border = &border, .shadow = &shadow, .keys = &kKeys,
            .title_fg = 0, .title_bg = 7, .title_col = -1, .title = "┤ Sort Selection ├",
            .fill = ' ', .items = kItems, .last = 0, .rows = 0, .hotkeys = nullptr};
  Window* win = nullptr;
  if (menu_create(&win, &menu, 0, 0) != 0) {
    error_beep();
    notice("Out of memory ... Press any key");
    return -1;
  }
  win_show(win, kSortMenuCol, kSortMenuRow, 1);
  int item;
  // Without hot keys the menu hands back any other key: only an item or Esc ends it.
  do item = menu_run(win);
  while (item > menu.last);
  win_hide(win);
  win_destroy(&win);
  return item;
}

// Leaves the window in dir_state.listing, where select_entry and free_listing find it. The pad
// must be filled beforehand for its first page to appear here.
int show_listing() {
  DirBrowser& s = dir_state;
  if (win_create(&s.listing, kListingWidth, kListingHeight) < 0) return -1;
  Window* w = s.listing;
  win_add_shadow(w, nullptr, kShadowSide, 0, kShadowChar);
  win_add_border(w, nullptr, 's', 's', clr_black, clr_white);
  win_fill(w, nullptr, clr_black, clr_white, ' ');
  // The precisions bound the title: a longer pattern shows only its first 28 characters, while 9
  // is just enough for "Extension".
  win_printf(w, 2, 0, clr_black, clr_white, "┤ %-.28s │ Sorted by %-.9s├", s.file_pattern,
             kSortNames[s.sort]);
  win_puts(w, -1, kListingHeight - 2, clr_black, clr_white,
           "┤ <ALT-H> = HELP │ <ALT-S> = Select Sort ├");
  win_show(w, -1, kListingRow, 1);
  if (s.pad) pad_view(w, s.pad, 0, 0);
  return 0;
}

void show_browser_help() {
  Window* w = nullptr;
  if (win_create(&w, kHelpWidth, kHelpHeight) < 0) {
    error_beep();
    notice(kNoMemory);
    return;
  }
  win_add_shadow(w, nullptr, kShadowSide, 0, kShadowChar);
  win_add_border(w, nullptr, 's', 's', clr_black, clr_light_cyan);
  win_fill(w, nullptr, clr_black, clr_light_cyan, ' ');
  win_puts(w, -1, 0, clr_black, clr_light_cyan, "┤ HELP ├");
  struct Line {
    int row, col;
    const char* text;
  };
  static const Line kLines[] = {
      {2, 3, "---- Place cursor bar on selected Item and ..."},
      {3, 3, "<F1>    Will DELETE selected item"},
      {4, 3, "<F2>    Will COPY item to DESTINATION"},
      {5, 3, "<F3>    Will MOVE selected item to DESTINATION"},
      {6, 3, "<ENTER> Will change to selected <DIR>"},
      {7, -1, "------ Other Functions ------"},
      {8, 3, "<F8>    Run 'DOS' Shell"},
      {9, 3, "<F10>   Execute (Run) Selected Program"},
      {10, 3, "<ALT-S> Select New Sorting method"},
      {11, -1, "------ CURSOR CTRL ------"},
      {12, 3, "<↑>/<↓>       Cursor Bar UP/DN"},
      {13, 3, "<PgUP>/<PgDN> Next Page/Previous Page"},
      {14, 3, "<HOME>        First Page"},
      {15, 3, "<END>         Last Page"},
  };
  for (const Line& l : kLines) win_puts(w, l.col, l.row, clr_white, clr_cyan, l.text);
  win_show(w, -1, kHelpRow, 1);
  // The key that closes the help is dropped here and never reaches after_key.
  key_wait();
  win_hide(w);
  win_destroy(&w);
}

// Returns 0 when the user leaves, including from the first sort menu, and -1 when list_directory
// could not make the listing.
int browse_directory() {
  DirBrowser& s = dir_state;
  const int sort = choose_sort();
  if (sort < 0) return 0;
  s.sort = sort;
  for (;;) {
    Next next = Next::kEnd;
    if (list_directory(next) != 0) return -1;
    if (next == Next::kEnd) return 0;
  }
}

}  // namespace kiv
