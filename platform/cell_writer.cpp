/*
 * Repaints the terminal by comparing each wanted cell with the one last shown and sending glyphs
 * just for those that differ. render tracks cursor and colour within one call, so neighbouring
 * changes need no new cursor move or colour sequence.
 */
#include "platform/cell_writer.h"

#include <wchar.h>

#include "platform/cp437.h"

namespace kiv {
namespace {

// Appends one cell's glyph; false when the terminal may not have advanced
// exactly one column (East Asian locales draw box characters double width).
bool append_glyph(std::string& out, uint8_t ch, bool utf8) {
  if (!utf8) {
    out += ascii_fallback(ch);
    return true;
  }
  const char32_t cp = cp437_to_unicode(ch);
  utf8_append(out, cp);
  return cp < 0x80 || wcwidth(static_cast<wchar_t>(cp)) == 1;
}

}  // namespace

void append_cursor_move(std::string& out, int col, int row) {
  out += "\033[";
  out += std::to_string(row + 1);
  out += ';';
  out += std::to_string(col + 1);
  out += 'H';
}

void CellWriter::render(const Cell (&cells)[kConsoleRows][kConsoleCols], std::string& out) {
  int cur_attr = -1, at_col = -1, at_row = -1;
  for (int r = 0; r < kConsoleRows; ++r) {
    for (int c = 0; c < kConsoleCols; ++c) {
      const Cell cell = cells[r][c];
      if (valid && shown[r][c] == cell) continue;
      if (at_row != r || at_col != c) append_cursor_move(out, c, r);
      // The high byte is the attribute, the low byte the character: 0x1F41 is 'A' in attribute
      // 0x1F.
      const int attr = cell >> 8;
      if (attr != cur_attr) {
        out += sgr_for_attribute(attr, depth);
        cur_attr = attr;
      }
      const uint8_t ch = glyph_hidden(attr, depth) ? ' ' : static_cast<uint8_t>(cell & 0xFF);
      const bool one_column = append_glyph(out, ch, utf8);
      shown[r][c] = cell;
      at_row = r;
      // After a glyph of doubtful width the column is unknown; -1 matches no c, so the next
      // changed cell gets its own cursor move.
      at_col = one_column ? c + 1 : -1;
    }
  }
  valid = true;
  if (cur_attr != -1) out += "\033[0m";
}

}  // namespace kiv
