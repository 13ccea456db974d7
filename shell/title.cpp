/*
 * Shows the title in two stages: text lines roll up the background window, then the seven panels
 * and the rules change colour until a key comes. Both stages wait through key_within, so a key
 * during the roll skips the colours altogether. One TitleWindows local to title_screen owns the
 * windows and destroys them on return.
 */
#include "shell/title.h"

#include <array>
#include <cstdlib>
#include <string>

#include "screen/screen.h"

namespace kiv {

namespace {

constexpr int kPanels = 7;
constexpr int kPanelBackground = 11;  // light cyan
constexpr int kRollStepMs = 90;
constexpr int kFrameMs = 250;  // four colour steps a second
// Waits are cut into slices this long: 90 ms becomes four slices, so about 100 ms, and 250 ms
// exactly ten.
constexpr int kKeyCheckMs = 25;

struct Panel {
  int col, row, height;
  std::array<const char*, 4> art;
};

const Panel kPanelLayout[kPanels] = {
    {2, 4, 7, {" ███████▄ ", "  ██   ██ ", "  ██   ██ ", " ███████▀ "}},
    {13, 7, 6, {"  ██████  ", "    ██    ", "    ██    ", "  ██████  "}},
    {24, 6, 6, {" ▄██████▀ ", " ▀██▄▄▄   ", "    ▀▀██▄ ", " ▄██████▀ "}},
    {35, 5, 6, {"  ██  ▄█▀ ", "  ██▄█▀   ", "  ██▀█▄   ", "  ██  ▀█▄ "}},
    {46, 7, 6, {"  ██  ▄█▀ ", "  ██▄█▀   ", "  ██▀█▄   ", "  ██  ▀█▄ "}},
    {57, 6, 6, {"    ▄▄    ", "   ▀▀▀    ", "    ██    ", "   ████   "}},
    {68, 4, 7, {"          ", "  ██  ██  ", "   ████   ", "    ▀▀    "}},
};

// Foreground offsets per panel, so the colours travel across the letters.
constexpr int kPanelOffset[kPanels] = {1, 2, 3, 4, 5, 6, 7};
constexpr int kPhases[] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 3, 6};

const char* const kShading = "░▒▓▓▒░░▒▓▓";

// The rule character takes several bytes in UTF-8, so it is appended as a string 64 times.
std::string rule() {
  std::string s;
  for (int i = 0; i < 64; ++i) s += "─";
  return s;
}

struct TitleWindows {
  Window* back = nullptr;
  std::array<Window*, kPanels> panels{};
  ColourRec back_colours{};
  BorderRec back_border{};
  std::array<ColourRec, kPanels> panel_colours{};
  std::array<BorderRec, kPanels> panel_borders{};

  // The windows were given the addresses of the records above; this body runs before those members
  // go, so they outlive the windows.
  ~TitleWindows() {
    for (Window*& p : panels)
      if (p) win_destroy(&p);
    if (back) win_destroy(&back);
  }
};

// std::exit does not unwind title_screen, so the TitleWindows destructor does not run on this
// path.
[[noreturn]] void out_of_memory() {
  vid_restore();
  std::exit(255);
}

void make_windows(TitleWindows& t) {
  if (win_create(&t.back, 80, 24) < 0) out_of_memory();
  win_add_border(t.back, &t.back_border, 's', 's', 0, 11);
  win_fill(t.back, &t.back_colours, 0, 0, ' ');
  win_puts(t.back, -1, 23, 0, 11, "┤ Press any key to continue ├");
  for (int i = 0; i < kPanels; ++i) {
    const Panel& p = kPanelLayout[i];
    if (win_create(&t.panels[i], 10, p.height) < 0) out_of_memory();
    Window* w = t.panels[i];
    win_add_border(w, &t.panel_borders[i], ' ', ' ', 0, 11);
    win_fill(w, &t.panel_colours[i], 0, 11, ' ');
    // The four lines of art take rows 2 to 5 of a seven-row panel and rows 1 to 4 of a six-row
    // one.
    const int first = p.height == 7 ? 2 : 1;
    for (int line = 0; line < 4; ++line) win_puts(w, -1, first + line, 0, 11, p.art[line]);
    if (i == 0 || i == kPanels - 1) win_puts(w, 0, 0, 11, 0, kShading);
  }
}

// Waits up to ms, looking for a key now and then; true (key swallowed) when
// one came.
bool key_within(int ms) {
  for (int waited = 0; waited < ms; waited += kKeyCheckMs) {
    if (key_poll()) return true;
    delay_ms(kKeyCheckMs);
  }
  // Catches a key that came during the last slice.
  return key_poll() != 0;
}

struct RollLine {
  std::string text;
  int fg;
};

// Lines rise from the bottom of the background window one by one.
bool roll_text(Window* back) {
  const std::string r = rule();
  const RollLine lines[] = {
      {r, 15}, {r, 11}, {r, 7}, {r, 15}, {r, 11}, {r, 7},
      {"T H E   D I S K E T T E   C A T A L O G U E", 10},
      {"F O R   E V E R Y   T R A Y   Y O U   K E E P", 10},
      {r, 15}, {r, 11}, {"", 0}, {"", 0},
      {"DISK Kiv  version 1.0", 11},
  };
  bool first = true;
  for (const RollLine& line : lines) {
    // An empty entry still scrolls, which leaves a blank row.
    if (!line.text.empty()) win_puts(back, -1, first ? 21 : 22, line.fg, 0, line.text.c_str());
    first = false;
    win_scroll(back, 1, 0, 0);
    if (key_within(kRollStepMs)) return true;
  }
  return false;
}

void colour_step(TitleWindows& t, int phase) {
  for (int i = 0; i < kPanels; ++i)
    win_set_colors(t.panels[i], title_cycle_colour(phase, kPanelOffset[i], kPanelBackground), kPanelBackground);
  const std::string r = rule();
  for (int row = 5; row <= 12; ++row)
    win_puts(t.back, -1, row, title_cycle_colour(phase, row, 0), 0, r.c_str());
}

}  // namespace

// Colours wrap at 16. Phase 4 with offset 7 gives 11, which on background 11 becomes 12; phase 4
// with row 12 gives 0, which on black becomes 1.
int title_cycle_colour(int phase, int offset, int background) {
  const int c = (phase + offset) % 16;
  return c == background ? (c + 1) % 16 : c;
}

void title_screen() {
  vid_set_blink(0);
  cur_show(0);
  TitleWindows t;
  make_windows(t);
  win_show(t.back, 0, 0, 1);
  for (int i = 0; i < kPanels; ++i)
    win_show(t.panels[i], kPanelLayout[i].col, kPanelLayout[i].row, 1);

  if (!roll_text(t.back)) {
    // The break only leaves the pass over kPhases; done then ends the outer loop, which otherwise
    // starts the phases again.
    for (bool done = false; !done;) {
      for (const int phase : kPhases) {
        colour_step(t, phase);
        if ((done = key_within(kFrameMs))) break;
      }
    }
  }
  win_fill(t.back, nullptr, -1, -1, ' ');
  for (Window*& p : t.panels) win_hide(p);
  win_hide(t.back);
}

}  // namespace kiv
