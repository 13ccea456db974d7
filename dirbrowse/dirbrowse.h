// The directory browser: a drive's entries read through a file filter,
// sorted five ways and listed in a scrolling window, with delete, copy and
// move of the selected file, running programs and the command shell.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "screen/screen.h"

namespace kiv {

constexpr int kFilePatternMax = 79;  // drive, directory and filter, in characters
constexpr int kFilterWidth = 35;     // what the filter prompt lets the user type
constexpr int kMaxListedFiles = 249;
constexpr int kMaxListedDirs = 49;
constexpr int kPageLines = 12;       // listing lines per page
constexpr int kArgumentWidth = 36;   // a program's argument text

// One listed file or sub-directory: the search record DOS gave, then its name
// split at the last ".". The layout is DOS's, byte for byte.
#pragma pack(push, 1)
struct ListingEntry {
  DosFindRecord found;   // offsets 0-42: search bytes, attribute, time, date, size, name
  uint8_t spare = 0;     // 43
  char name_part[13] = {};  // 44
  char ext_part[5] = {};    // 57
};
#pragma pack(pop)
static_assert(sizeof(ListingEntry) == 62);

enum SortOrder : int { kSortName = 0, kSortExtension, kSortSize, kSortDate, kSortTime };

// A positive answer equal to the swap value exchanges a and b.
using EntryCompare = int (*)(const ListingEntry& a, const ListingEntry& b);

// Everything the browser keeps between keys, and the hooks the application
// installs for work that lies above this folder.
struct DirBrowser {
  char file_pattern[kFilePatternMax + 1] = "";  // drive, directory and filter
  int sort = kSortName;                    // order chosen in the sort menu
  EntryCompare compare = nullptr;          // the reader's comparison, from its option
  int swap_value = 1;
  // Entries dated outside this range are not read (the browser takes all).
  uint16_t first_date = 0, last_date = 0xFFFF;

  std::vector<std::unique_ptr<ListingEntry>> entries;  // owned, in reading order
  std::vector<ListingEntry*> table;                   // listing order
  unsigned files = 0, dirs = 0;
  uint32_t total_bytes = 0;

  int selected = 0;  // index into table
  int page = 0;      // pages of kPageLines lines
  int bar_row = 1;   // 1..kPageLines within the page

  Pad* pad = nullptr;
  Window* listing = nullptr;
  Window* blank = nullptr;  // covers the screen while a child runs

  // Run before any child program or shell starts (the application flushes
  // the open catalogue), and after the screen comes back (it redraws its
  // mode line). Null hooks do nothing.
  void (*before_child)() = nullptr;
  void (*redraw_mode_line)() = nullptr;
  // Whether a file is one of the application's own (the open catalogue's,
  // the settings), which the browser never deletes, moves or writes over.
  bool (*own_file)(const char* dos_path) = nullptr;

  // Frees the listing, its pad and windows, and puts every value back.
  void reset();
};

extern DirBrowser dir_state;

// ---- Listing and sorting ------------------------------------------------------

// The filter prompt on the message line; leaves the completed filter in
// dir_state.file_pattern. Esc keeps what was typed.
void ask_file_filter();
// The browser, from the sort menu to Esc. 0, or -1 when the listing's pad
// cannot be made.
int browse_directory();
// The sort menu: 0..4, or -1 on Esc or when the menu cannot be built.
int choose_sort();
// Reads the file pattern into the entry table. Arguments beginning with "/" are
// options (D, E, F, S, T sort; O leaves the reading order), the others file
// patterns. The number of entries read.
int read_directory(const std::vector<std::string>& args);
// Stable ascending order by dir_state.compare.
void sort_entries(std::span<ListingEntry*> table);
// Creates and shows the listing window viewing the pad; 0 or -1.
[[nodiscard]] int show_listing();
// One listing line, as pad text (highlighted: the bar's colours).
std::string entry_line_text(const ListingEntry& entry);
// Writes the entry's line at a row of the pad (0-based), refreshing the
// listing window when it is shown.
void draw_entry_line(const ListingEntry& entry, int row, bool highlighted);
void show_browser_help();

// ---- File operations ----------------------------------------------------------

enum : int { kCopyMode = 1, kMoveMode = 2 };

// F1, F2 (kCopyMode) and F3 (kMoveMode) on the selected entry. 0 when the
// directory is to be read again, -1 when the entry was refused (a
// sub-directory, the volume label or one of the application's own files)
// and the listing stays.
int delete_selected_file();
int copy_or_move_selected_file(int mode);
// 0 when copied (or the user declined to overwrite), -1 after a reported
// failure, or the DOS error code when the buffer or the source cannot be had.
[[nodiscard]] int copy_file(const char* source, const char* destination, int mode);

// ---- Programs and the command shell -------------------------------------------

void run_selected_program();  // F10
void shell_from_browser();    // F8
// Runs the command processor and waits for the user to leave it; used by
// the browser and by the main menu. 0, or -1 when it could not be started
// (after the message). Its own exit status is the user's last command's and
// no failure.
int run_command_shell();
// Leaves the program's screen and writes text on the user's terminal, where
// it stays above the output of the child that follows.
void show_child_heading(const char* text);
// The black window over the whole screen while a child runs; 0 or -1.
int blank_screen();
// Takes the blank window away and redraws the program's screen.
void restore_screen();

}  // namespace kiv
