// Turns the cell array into terminal output, sending only what changed.
#pragma once

#include <string>

#include "platform/console.h"
#include "platform/term_colours.h"

namespace kiv {

struct CellWriter {
  Cell shown[kConsoleRows][kConsoleCols] = {};  // what the terminal shows
  bool valid = false;                           // false: shown is unknown, send all
  ColourDepth depth = ColourDepth::k16;
  bool utf8 = true;

  // Appends the bytes that bring the terminal from `shown` to `cells`; the
  // colours are reset at the end, the cursor is left wherever it is.
  void render(const Cell (&cells)[kConsoleRows][kConsoleCols], std::string& out);
};

void append_cursor_move(std::string& out, int col, int row);

}  // namespace kiv
