// termshot: draws a terminal capture (text with SGR colour sequences, as
// `tmux capture-pane -e -p` writes it) into a PNG in the colours of a PC
// text screen.
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Reads a whole capture from standard input, lets parse lay it out on a fixed grid of cells, and
// has draw paint that grid into a Cairo image. Each cell carries its own copy of the style in
// force when its character arrived, so draw needs no knowledge of escape sequences. Colour codes
// are resolved to RGB while parsing, whereas bold, underline and reverse stay flags until the cell
// is painted.
constexpr int kCellW = 10, kCellH = 20;
constexpr double kFontSize = 16.0;

struct Rgb {
  double r, g, b;
};

// The VGA text palette, in ANSI order (black, red, green, yellow, blue...).
constexpr Rgb kAnsi[16] = {
    {0, 0, 0},          {0.667, 0, 0},      {0, 0.667, 0},      {0.667, 0.333, 0},
    {0, 0, 0.667},      {0.667, 0, 0.667},  {0, 0.667, 0.667},  {0.667, 0.667, 0.667},
    {0.333, 0.333, 0.333}, {1, 0.333, 0.333}, {0.333, 1, 0.333}, {1, 1, 0.333},
    {0.333, 0.333, 1},  {1, 0.333, 1},      {0.333, 1, 1},      {1, 1, 1},
};

// Expects n from 0 to 255. Below 16 it is the text palette, from 232 a grey ramp running from 8 to
// 238, and in between a 6x6x6 colour cube. For 208, n becomes 192, whose base-6 digits are 5, 2
// and 0, giving levels 255, 135 and 0: an orange.
Rgb xterm256(int n) {
  if (n < 16) return kAnsi[n];
  if (n >= 232) {
    const double v = (8 + (n - 232) * 10) / 255.0;
    return {v, v, v};
  }
  n -= 16;
  auto level = [](int i) { return i == 0 ? 0.0 : (55 + i * 40) / 255.0; };
  return {level(n / 36), level(n / 6 % 6), level(n % 6)};
}

struct Style {
  // These defaults, light grey on black, are also what SGR code 0 restores.
  Rgb fg = kAnsi[7], bg = kAnsi[0];
  bool bold = false, underline = false, reverse = false;
};

struct Cell {
  char32_t ch = ' ';
  Style style;
};

// Codes are applied from left to right, so in "0;1;31" the reset comes before bold and red. Codes
// that match no branch leave the style as it is.
void apply_sgr(const std::vector<int>& params, Style& s) {
  for (size_t i = 0; i < params.size(); ++i) {
    const int p = params[i];
    if (p == 0) s = Style{};
    else if (p == 1) s.bold = true;
    else if (p == 4) s.underline = true;
    else if (p == 7) s.reverse = true;
    else if (p == 22) s.bold = false;
    else if (p == 24) s.underline = false;
    else if (p == 27) s.reverse = false;
    else if (p >= 30 && p <= 37) s.fg = kAnsi[p - 30];
    else if (p == 39) s.fg = kAnsi[7];
    else if (p >= 40 && p <= 47) s.bg = kAnsi[p - 40];
    else if (p == 49) s.bg = kAnsi[0];
    else if (p >= 90 && p <= 97) s.fg = kAnsi[p - 90 + 8];
    else if (p >= 100 && p <= 107) s.bg = kAnsi[p - 100 + 8];
    else if ((p == 38 || p == 48) && i + 2 < params.size() && params[i + 1] == 5) {
      (p == 38 ? s.fg : s.bg) = xterm256(params[i + 2] & 0xFF);
      // Steps over the colour's own parameters. Without this, the 1 in "38;5;1" would be taken as
      // a code of its own and switch bold on.
      i += 2;
    } else if ((p == 38 || p == 48) && i + 4 < params.size() && params[i + 1] == 2) {
      (p == 38 ? s.fg : s.bg) = {params[i + 2] / 255.0, params[i + 3] / 255.0, params[i + 4] / 255.0};
      i += 4;
    }
  }
}

// Needs i inside the string and moves it on by at least one byte, so the loop in parse always
// advances. The lead byte tells how many bytes follow, each adding six bits: E2 96 88 gives 2,
// then 0x96, then 0x2588, the full block. Input that ends inside a character stops the loop early.
char32_t next_utf8(const std::string& in, size_t& i) {
  const auto b = static_cast<unsigned char>(in[i++]);
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  char32_t cp = extra == 3 ? b & 0x07 : extra == 2 ? b & 0x0F : extra == 1 ? b & 0x1F : b;
  while (extra-- > 0 && i < in.size()) cp = cp << 6 | (static_cast<unsigned char>(in[i++]) & 0x3F);
  return cp;
}

std::vector<std::vector<Cell>> parse(const std::string& in, int cols, int rows) {
  std::vector<std::vector<Cell>> grid(static_cast<size_t>(rows), std::vector<Cell>(static_cast<size_t>(cols)));
  // Lives outside the loop because a style stays in force across line ends until a later sequence
  // changes it.
  Style style;
  int row = 0, col = 0;
  for (size_t i = 0; i < in.size() && row < rows;) {
    const char c = in[i];
    if (c == '\033' && i + 1 < in.size() && in[i + 1] == '[') {
      size_t j = i + 2;
      // Starting with a single 0 makes a bare "ESC[m" a reset. Each semicolon opens a new 0, so an
      // omitted parameter also counts as 0.
      std::vector<int> params{0};
      while (j < in.size() && ((in[j] >= '0' && in[j] <= '9') || in[j] == ';')) {
        if (in[j] == ';') params.push_back(0);
        else params.back() = params.back() * 10 + (in[j] - '0');
        ++j;
      }
      // Only sequences ending in m change anything; others that reach their final byte here are
      // skipped together with it. If the input ends first, i lands past the end and the loop
      // stops.
      if (j < in.size() && in[j] == 'm') apply_sgr(params, style);
      i = j + 1;
      continue;
    }
    if (c == '\n') {
      ++row;
      col = 0;
      ++i;
      continue;
    }
    const char32_t cp = next_utf8(in, i);
    // Characters beyond the last column are dropped rather than wrapped; col keeps counting until
    // a newline resets it.
    if (col < cols) grid[static_cast<size_t>(row)][static_cast<size_t>(col)] = {cp, style};
    ++col;
  }
  return grid;
}

// Block and shade characters are drawn as shapes so that they join up.
bool draw_block(cairo_t* cr, char32_t ch, double x, double y) {
  double alpha = 1.0;
  double bx = x, by = y, bw = kCellW, bh = kCellH;
  switch (ch) {
    case U'█': break;
    case U'▀': bh = kCellH / 2.0; break;
    case U'▄': by = y + kCellH / 2.0; bh = kCellH / 2.0; break;
    case U'▌': bw = kCellW / 2.0; break;
    case U'▐': bx = x + kCellW / 2.0; bw = kCellW / 2.0; break;
    case U'░': alpha = 0.25; break;
    case U'▒': alpha = 0.5; break;
    case U'▓': alpha = 0.75; break;
    // Tells draw to fall back to a font glyph.
    default: return false;
  }
  cairo_save(cr);
  cairo_rectangle(cr, bx, by, bw, bh);
  // The clip limits the paint to the shape, and the enclosing save and restore keep it from
  // affecting later cells. With alpha below 1 the foreground blends into the background already
  // there, so a light shade is a quarter foreground.
  cairo_clip(cr);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
  return true;
}

void draw(const std::vector<std::vector<Cell>>& grid, const char* path) {
  // The width comes from the first row, so the grid must have at least one row and all rows the
  // same length.
  const int rows = static_cast<int>(grid.size()), cols = static_cast<int>(grid[0].size());
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cols * kCellW, rows * kCellH);
  cairo_t* cr = cairo_create(surface);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr, options);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const Cell& cell = grid[static_cast<size_t>(r)][static_cast<size_t>(c)];
      Rgb fg = cell.style.fg, bg = cell.style.bg;
      // Swapping copies at this point lets reverse apply to whichever colours the cell ended up
      // with, regardless of the order in which codes set them.
      if (cell.style.reverse) std::swap(fg, bg);
      const double x = c * kCellW, y = r * kCellH;
      // The background goes first because the glyph, block or underline is painted over it.
      cairo_set_source_rgb(cr, bg.r, bg.g, bg.b);
      cairo_rectangle(cr, x, y, kCellW, kCellH);
      cairo_fill(cr);
      // This source colour serves draw_block, the text and the underline alike.
      cairo_set_source_rgb(cr, fg.r, fg.g, fg.b);
      if (cell.ch != ' ' && !draw_block(cr, cell.ch, x, y)) {
        cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL,
                               cell.style.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, kFontSize);
        // Cairo takes text as UTF-8, so the code point is encoded again: U+00E9 becomes C3 A9.
        std::string utf8;
        const char32_t cp = cell.ch;
        if (cp < 0x80) utf8 += static_cast<char>(cp);
        else if (cp < 0x800) {
          utf8 += static_cast<char>(0xC0 | (cp >> 6));
          utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
          utf8 += static_cast<char>(0xE0 | (cp >> 12));
          utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        }
        // Cairo places text by its baseline, here 15 pixels below the cell top, which leaves 5 for
        // descenders.
        cairo_move_to(cr, x, y + kCellH - 5);
        cairo_show_text(cr, utf8.c_str());
      }
      // Outside the test for a space, so underlined blanks get their line too.
      if (cell.style.underline) {
        cairo_rectangle(cr, x, y + kCellH - 2, kCellW, 1);
        cairo_fill(cr);
      }
    }
  }
  cairo_font_options_destroy(options);
  cairo_destroy(cr);
  // The surface must outlive this call, so it is released last; destroying the context drops only
  // the context's own reference.
  cairo_surface_write_to_png(surface, path);
  cairo_surface_destroy(surface);
}

}  // namespace

int main(int argc, char** argv) {
  // The count is tested first, so argv[1] is read only when it exists. A single argument starting
  // with a dash prints the usage as help with status 0; a wrong count is an error with status 2.
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs("usage: termshot OUT.png < capture\n"
               "Draws an 80x25 terminal capture with colour sequences (tmux capture-pane -e -p)\n"
               "into a PNG.\n",
               argc == 2 ? stdout : stderr);
    return argc == 2 ? 0 : 2;
  }
  // The stream buffer iterators keep spaces and newlines, which formatted input would skip and
  // which parse needs to place characters.
  const std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  draw(parse(in, 80, 25), argv[1]);
  return 0;
}
