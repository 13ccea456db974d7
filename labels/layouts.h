// The six label sizes: how each one's header, file columns and length are
// laid out.
#pragma once

namespace kiv {

enum class HeaderForm { mailing, narrow, wide, medium };

struct LabelLayout {
  HeaderForm form;
  int columns;            // file names per row; 0 for no file list
  const char* row_lead;   // before the first cell
  const char* row_gap;    // between cells
  // Label line counts, [0] Epson/Brother, [1] Tandy/Toshiba: where the file
  // list stops and how far the footer pads.
  int contents_limit[2];
  int pad_line[2];
  int x_width;            // alignment test: a line of X this wide
  int x_lines;            // printed this many times
};

const LabelLayout& label_layout(int label_type);

}  // namespace kiv
