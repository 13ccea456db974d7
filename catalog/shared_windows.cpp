/*
 * Builds the application's shared windows from one table and writes the texts that do not change.
 * create_shared_windows() passes each table row to build(), which creates the window and adds
 * shadow, border and fill, keeping the results in session.windows. The texts follow once all the
 * windows exist, because write_fixed_texts() uses the window pointers without testing them.
 */
#include "catalog/session.h"

namespace kiv {
namespace {

constexpr int kFullBlock = 219;
constexpr int kShadowAttribute = 0;

// One table row. slot says which member of SharedWindows is filled, and the colours are held by
// address and read when build() runs.
struct Look {
  SharedWindow SharedWindows::*slot;
  int width, height;
  char hstyle, vstyle;
  const uint8_t* fg;
  const uint8_t* bg;     // border and fill
  const uint8_t* fill;   // interior background when it differs, or null
  int shadow_side;       // 0 none
};

// The shadow, border and colour records passed on are those in the shared slot, so they outlive
// this call.
int build(SharedWindow& s, const Look& l) {
  if (win_create(&s.win, l.width, l.height) < 0) return -1;
  if (l.shadow_side) win_add_shadow(s.win, &s.shadow, l.shadow_side, kShadowAttribute, kFullBlock);
  win_add_border(s.win, &s.border, l.hstyle, l.vstyle, *l.fg, *l.bg);
  // Without a fill of its own the interior takes the border's background. The backdrop is the one
  // row with both: a white border around blue.
  win_fill(s.win, &s.colours, *l.fg, l.fill ? *l.fill : *l.bg, -1);
  return 0;
}

void write_backdrop_stars(Window* w) {
  static const char kOdd[] =
      " *      *      *      *      *      *      *      *      *      *      *     *";
  static const char kEven[] =
      "   *      *      *      *      *      *      *      *      *      *     *";
  // The two loops share out the odd rows, 1, 5, 9, 13, 17 and 3, 7, 11, 15, 19, all inside the
  // 21-row window. The first star falls in column 2 on the former (1 + 1 blank) and in column 6 on
  // the latter (3 + 3 blanks), which staggers the pattern.
  for (int row = 1; row <= 17; row += 4) win_puts(w, 1, row, clr_black, clr_blue, kOdd);
  for (int row = 3; row <= 19; row += 4) win_puts(w, 3, row, clr_black, clr_blue, kEven);
}

void write_fixed_texts() {
  SharedWindows& s = session.windows;
  win_puts(s.msgline.win, -1, 1, clr_black, clr_white,
           "DISK Kiv  \xE2\x94\x80  the catalogue of your diskettes and their labels");
  write_backdrop_stars(s.backdrop.win);

  win_puts(s.prompt.win, -1, 0, clr_black, clr_white, "╡ Report Selection Criteria ╞");
  win_puts(s.prompt.win, 1, 2, clr_black, clr_white, "          Selection criteria: ");

  win_puts(s.progress.win, -1, 1, clr_black, clr_light_cyan, "Record(s) printed");
  win_puts(s.progress.win, 1, 2, clr_black, clr_light_cyan, "├────────────────────────────┤");
  win_puts(s.progress.win, -1, 3, clr_black, clr_light_cyan, "<ESC> to Abort");

  // The heading and the rule below it are aligned by character position, so a column changed in
  // one needs the same change in the other.
  win_puts(s.file_heading.win, 2, 1, clr_blue, clr_white,
           "   Filename      Size       Date       Time     RDO    HID    SYS    ARC ");
  win_puts(s.file_heading.win, 2, 2, clr_blue, clr_white,
           " ────────────  ─────────  ────────  ──────────  ───    ───    ───    ───");

  win_puts(s.disk_info.win, -1, 0, clr_black, clr_white, "╡ Disk Information ╞");
  win_puts(s.comments.win, -1, 0, clr_black, clr_white, "┤ Comments ├");

  static const char* const kBackupLabels[] = {"     Series Title: ", "# disks in backup: ",
                                              "    Path:", " Comment: "};
  // Row 0 carries the border and the title, hence i + 1: the labels take rows 1 to 4, and row 5,
  // the last of the six, is left for the cancel hint.
  for (int i = 0; i < 4; ++i)
    win_puts(s.backup_info.win, 1, i + 1, clr_black, clr_white, kBackupLabels[i]);
}

}  // namespace

int create_shared_windows() {
  const Look looks[] = {
      {&SharedWindows::msgline, 80, 3, 'd', 'd', &clr_black, &clr_white, nullptr, 0},
      {&SharedWindows::backdrop, 80, 21, 's', 's', &clr_black, &clr_white, &clr_blue, 0},
      {&SharedWindows::index_build, 41, 8, 's', 's', &clr_black, &clr_white, nullptr, 4},
      {&SharedWindows::important, 24, 4, 'd', 'd', &clr_red, &clr_white, nullptr, 0},
      {&SharedWindows::prompt, 65, 6, 'd', 'd', &clr_black, &clr_white, nullptr, 4},
      {&SharedWindows::rebuild_warning, 55, 12, 's', 'd', &clr_black, &clr_white, nullptr, 3},
      {&SharedWindows::progress, 31, 6, 'd', 's', &clr_black, &clr_light_cyan, nullptr, 3},
      {&SharedWindows::destroy_warning, 40, 10, 'd', 's', &clr_red, &clr_light_cyan, nullptr, 3},
      {&SharedWindows::catalog_form, 64, 8, 'd', 'd', &clr_black, &clr_white, nullptr, 3},
      {&SharedWindows::file_heading, 76, 6, 'd', 's', &clr_blue, &clr_white, nullptr, 3},
      {&SharedWindows::disk_info, 65, 9, 'd', 's', &clr_black, &clr_white, nullptr, 3},
      {&SharedWindows::comments, 65, 3, 'd', 's', &clr_black, &clr_white, nullptr, 0},
      {&SharedWindows::backup_info, 70, 6, 's', 's', &clr_black, &clr_white, nullptr, 0},
  };
  // The first window that cannot be built ends the work before any text is written; those already
  // built stay in session.windows.
  for (const Look& l : looks)
    if (build(session.windows.*l.slot, l) < 0) return -1;
  // These go over the top and bottom border rows, so they have to come after build() has drawn the
  // border.
  win_puts(session.windows.backup_info.win, -1, 0, clr_black, clr_white, "┤ Backup Label Info ├");
  win_puts(session.windows.backup_info.win, -1, 5, clr_black, clr_white, "┤ <ESC> cancel ├");
  write_fixed_texts();
  return 0;
}

}  // namespace kiv
