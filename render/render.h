// Pages as a dot-matrix printer would have printed them: the byte stream of
// one of the four printer profiles interpreted into positioned characters with
// their attributes, and written out as PDF, PNG or plain text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "print/profiles.h"

namespace kiv {

// Paper or label stock: the printed area of one page, in inches.
struct PrintStock {
  const char* name;
  double width;
  double height;
  double left_margin;
};

// "paper", "label-A" .. "label-F"; null for an unknown name.
const PrintStock* find_print_stock(const std::string& name);
// "epson", "brother", "tandy", "toshiba"; false for an unknown name.
bool find_printer_profile(const std::string& name, PrinterProfile& out);
// Profile 0..3 as the program numbers its printer types.
PrinterProfile printer_profile_of_type(int printer_type);

enum PrintAttr : uint8_t {
  kAttrWide = 0x01,
  kAttrCondensed = 0x02,
  kAttrBold = 0x04,
  kAttrUnderline = 0x08,
  kAttrSuper = 0x10,
  kAttrUnknown = 0x20,  // a byte or sequence the profile does not know, shown as hex
  kAttrItalic = 0x40,
};

struct PrintGlyph {
  double x;        // inches from the left margin
  double advance;  // inches
  char32_t ch;
  uint8_t attrs;
  int column;      // characters since the last carriage return, for text output
};

struct PrintLine {
  double top;      // inches from the top of the page
  double height;   // the line spacing it was printed with
  std::vector<PrintGlyph> glyphs;
};

struct PrintPage {
  std::vector<PrintLine> lines;
};

struct PrintDocument {
  PrintStock stock;
  std::vector<PrintPage> pages;
  int unknown_sequences = 0;  // bytes or escape sequences shown as hex
};

PrintDocument render_stream(std::span<const uint8_t> bytes, PrinterProfile profile,
                            const PrintStock& stock);

// One text line per printed line, attributes dropped, each page ended by a
// form feed.
std::string render_text(const PrintDocument& doc);

// 0, or -1 with the reason in `error`. A PNG path gets page 1; further pages
// go beside it as NAME-2.png, NAME-3.png ...
[[nodiscard]] int render_pdf(const PrintDocument& doc, const std::string& path, std::string& error);
[[nodiscard]] int render_png(const PrintDocument& doc, const std::string& path, std::string& error);

}  // namespace kiv
