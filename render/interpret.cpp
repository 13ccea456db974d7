#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "render/render.h"

namespace kiv {
namespace {

constexpr double kPica = 1.0 / 10;
constexpr double kCondensed = 1.0 / 17.125;
constexpr double kSixthInch = 1.0 / 6;
constexpr double kEpsilon = 1e-9;

enum class Act { wide_on, wide_off, wide_param, cond_on, cond_off, bold_on, bold_off,
                 under_on, under_off, under_param, italic_on, italic_off, reset, super_on,
                 super_off, spacing_param };

struct Sequence {
  std::string_view bytes;  // fixed part
  int params;              // parameter bytes after it
  Act act;
};

// What each role's code does on the printer that is sent it.
constexpr Act kRoleActs[kPrinterCodes] = {
    Act::wide_on,  Act::wide_off,  Act::cond_on,  Act::cond_off,  Act::bold_on,  Act::bold_off,
    Act::under_on, Act::under_off, Act::reset,    Act::super_on,  Act::super_off,
    Act::spacing_param,  // its last byte is the spacing
};

// Codes of the Epson family that a job may hold besides the profile's own:
// the parameter forms of the switches, emphasized and italic print, the
// single-byte condensed switches, superscript and subscript.
constexpr Sequence kEpsonFamily[] = {
    {"\x1bW", 1, Act::wide_param},  {"\x1b-", 1, Act::under_param}, {"\x1bS", 1, Act::super_on},
    {"\x1bT", 0, Act::super_off},   {"\x1b" "A", 1, Act::spacing_param},
    {"\x1b" "E", 0, Act::bold_on},  {"\x1b" "F", 0, Act::bold_off},  {"\x1bG", 0, Act::bold_on},
    {"\x1bH", 0, Act::bold_off},    {"\x1b" "4", 0, Act::italic_on}, {"\x1b" "5", 0, Act::italic_off},
    {"\x1b\x0f", 0, Act::cond_on},  {"\x1b\x12", 0, Act::cond_off},  {"\x0f", 0, Act::cond_on},
    {"\x12", 0, Act::cond_off},      {"\x1b@", 0, Act::reset},
};

// The profile's own codes first, in the order of their roles (so the
// Tandy's initialise, which is its condensed-off, is read as that), then
// for the Epson family the codes its printers share.
std::vector<Sequence> sequences_of(PrinterProfile p) {
  const PrinterProfileInfo& info = printer_profile_info(p);
  std::vector<Sequence> table;
  for (int role = 0; role < kPrinterCodes; ++role) {
    const std::string_view code = info.codes[static_cast<size_t>(role)];
    if (!code.empty()) table.push_back({code, 0, kRoleActs[role]});
  }
  if (info.extras) table.insert(table.end(), std::begin(kEpsonFamily), std::end(kEpsonFamily));
  return table;
}

struct Interpreter {
  PrintDocument doc;
  std::vector<Sequence> table;
  uint8_t attrs = 0;
  double spacing = kSixthInch;
  double x = 0, top = 0;
  int column = 0;
  bool page_open = false;   // the current page exists in doc.pages
  bool line_open = false;   // the current line exists on it

  PrintLine& line() {
    if (!page_open) {
      doc.pages.emplace_back();
      page_open = true;
    }
    if (!line_open) {
      doc.pages.back().lines.push_back(PrintLine{top, spacing, {}});
      line_open = true;
    }
    return doc.pages.back().lines.back();
  }

  double advance() const {
    const double base = (attrs & kAttrCondensed) ? kCondensed : kPica;
    return (attrs & kAttrWide) ? 2 * base : base;
  }

  void put(char32_t ch, uint8_t extra = 0) {
    const double a = advance();
    line().glyphs.push_back(PrintGlyph{x, a, ch, static_cast<uint8_t>(attrs | extra), column});
    x += a;
    ++column;
  }

  void put_hex(std::span<const uint8_t> bytes) {
    char text[8];
    put(U'<', kAttrUnknown);
    for (size_t i = 0; i < bytes.size(); ++i) {
      std::snprintf(text, sizeof text, i ? " %02X" : "%02X", bytes[i]);
      for (const char* c = text; *c; ++c) put(static_cast<char32_t>(*c), kAttrUnknown);
    }
    put(U'>', kAttrUnknown);
    ++doc.unknown_sequences;
  }

  void carriage_return() {
    x = 0;
    column = 0;
  }

  void line_feed() {
    line();  // a feed on an empty line still prints a blank one
    line_open = false;
    top += spacing;
    if (top + spacing > doc.stock.height + kEpsilon) end_page();
  }

  void end_page() {
    if (!page_open) doc.pages.emplace_back();
    page_open = line_open = false;
    top = 0;
  }

  void apply(Act act, uint8_t param) {
    const bool on = (param & 1) != 0;  // both 0/1 and '0'/'1' are accepted
    switch (act) {
      case Act::wide_on: attrs |= kAttrWide; break;
      case Act::wide_off: attrs &= static_cast<uint8_t>(~kAttrWide); break;
      case Act::wide_param: apply(on ? Act::wide_on : Act::wide_off, 0); break;
      case Act::cond_on: attrs |= kAttrCondensed; break;
      case Act::cond_off: attrs &= static_cast<uint8_t>(~kAttrCondensed); break;
      case Act::bold_on: attrs |= kAttrBold; break;
      case Act::bold_off: attrs &= static_cast<uint8_t>(~kAttrBold); break;
      case Act::under_on: attrs |= kAttrUnderline; break;
      case Act::under_off: attrs &= static_cast<uint8_t>(~kAttrUnderline); break;
      case Act::under_param: apply(on ? Act::under_on : Act::under_off, 0); break;
      case Act::italic_on: attrs |= kAttrItalic; break;
      case Act::italic_off: attrs &= static_cast<uint8_t>(~kAttrItalic); break;
      case Act::super_on: attrs |= kAttrSuper; break;
      case Act::super_off: attrs &= static_cast<uint8_t>(~kAttrSuper); break;
      case Act::spacing_param: spacing = param ? param / 72.0 : kSixthInch; break;
      case Act::reset:
        attrs = 0;
        spacing = kSixthInch;
        break;
    }
  }

  // The length of the control sequence at the front of `rest` that the
  // profile knows and has acted on, or 0.
  size_t control(std::span<const uint8_t> rest) {
    for (const Sequence& s : table) {
      const size_t n = s.bytes.size();
      if (rest.size() < n + static_cast<size_t>(s.params)) continue;
      if (std::memcmp(rest.data(), s.bytes.data(), n) != 0) continue;
      // A fixed code carries its setting in its last byte ("ESC W 1", "ESC A 6").
      apply(s.act, s.params ? rest[n] : static_cast<uint8_t>(s.bytes.back()));
      return n + static_cast<size_t>(s.params);
    }
    return 0;
  }

  void run(std::span<const uint8_t> bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      const uint8_t b = bytes[i];
      if (const size_t n = control(bytes.subspan(i))) {
        i += n;
        continue;
      }
      switch (b) {
        case 0x0D: carriage_return(); ++i; continue;
        case 0x0A: line_feed(); ++i; continue;
        case 0x0C:
          end_page();
          carriage_return();
          ++i;
          continue;
        case 0x07: ++i; continue;  // the bell prints nothing
        default: break;
      }
      if (b == 0x1B) {
        const size_t n = std::min<size_t>(2, bytes.size() - i);
        put_hex(bytes.subspan(i, n));
        i += n;
      } else if (b < 0x20) {
        put_hex(bytes.subspan(i, 1));
        ++i;
      } else {
        put(cp437_to_unicode(b));
        ++i;
      }
    }
  }
};

// A label's page is its pitch on the backing sheet, which is what the
// program feeds per label: 15/16-inch mailing labels one inch apart, the
// 1-7/16-inch labels 17/12 inch apart.
constexpr PrintStock kStocks[] = {
    {"paper", 8.5, 11.0, 0.25},
    {"label-A", 3.5, 1.0, 0.05},
    {"label-B", 2.75, 3.0, 0.05},
    {"label-C", 2.75, 2.0, 0.05},
    {"label-D", 4.0, 17.0 / 12, 0.05},
    {"label-E", 4.75, 1.5, 0.05},
    {"label-F", 3.5, 17.0 / 12, 0.05},
};

}  // namespace

const PrintStock* find_print_stock(const std::string& name) {
  for (const PrintStock& s : kStocks)
    if (name == s.name) return &s;
  return nullptr;
}

bool find_printer_profile(const std::string& name, PrinterProfile& out) {
  for (int type = 0; type < kPrinterProfiles; ++type)
    if (name == kPrinterProfileTable[type].key) {
      out = static_cast<PrinterProfile>(type);
      return true;
    }
  return false;
}

PrinterProfile printer_profile_of_type(int printer_type) {
  return printer_type >= 0 && printer_type < kPrinterProfiles ? static_cast<PrinterProfile>(printer_type)
                                                              : PrinterProfile::epson;
}

PrintDocument render_stream(std::span<const uint8_t> bytes, PrinterProfile profile,
                            const PrintStock& stock) {
  Interpreter in;
  in.doc.stock = stock;
  in.table = sequences_of(profile);
  in.run(bytes);
  return std::move(in.doc);
}

std::string render_text(const PrintDocument& doc) {
  std::string out;
  for (const PrintPage& page : doc.pages) {
    for (const PrintLine& line : page.lines) {
      std::u32string cells;
      for (const PrintGlyph& g : line.glyphs) {
        const size_t c = static_cast<size_t>(g.column);
        if (cells.size() <= c) cells.resize(c + 1, U' ');
        // Overprinting shows the last mark, but an underscore goes under a letter.
        if (g.ch == U' ' || (g.ch == U'_' && cells[c] != U' ')) continue;
        cells[c] = g.ch;
      }
      while (!cells.empty() && cells.back() == U' ') cells.pop_back();
      for (char32_t ch : cells) utf8_append(out, ch);
      out += '\n';
    }
    out += '\f';
  }
  return out;
}

}  // namespace kiv
