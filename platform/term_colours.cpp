/*
 * Maps PC text attributes and characters to what a terminal can show. The depth from
 * colour_depth_for selects how sgr_for_attribute encodes an attribute; glyph_hidden, given the
 * same attribute and depth, tells when the character itself must not be drawn. ascii_fallback does
 * not depend on the depth, and no state is kept between calls.
 */
#include "platform/term_colours.h"

namespace kiv {

ColourDepth colour_depth_for(int colours, bool claims_too_few) {
  if (colours >= 16) return ColourDepth::k16;
  if (colours >= 8) return claims_too_few ? ColourDepth::k16 : ColourDepth::k8;
  return ColourDepth::kMono;
}

// Bits 0 and 2 trade places and bit 1 stays: 1 becomes 4, 6 becomes 3. The brightness bit is
// dropped, so callers add it themselves.
int ansi_colour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

std::string sgr_for_attribute(int attr, ColourDepth depth) {
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x0F;
  // The leading 0 resets everything, so no bold or reverse from the previous attribute carries
  // over.
  std::string s = "\033[0";
  switch (depth) {
    case ColourDepth::k16:
      // Attribute 0x1E gives 90 + 3 and 40 + 4, that is "0;93;44".
      s += ';' + std::to_string((fg & 8 ? 90 : 30) + ansi_colour(fg));
      s += ';' + std::to_string((bg & 8 ? 100 : 40) + ansi_colour(bg));
      break;
    case ColourDepth::k8:
      // Bold stands in for a bright foreground; a bright background loses its brightness here.
      if (fg & 8) s += ";1";
      s += ';' + std::to_string(30 + ansi_colour(fg));
      s += ';' + std::to_string(40 + ansi_colour(bg));
      break;
    case ColourDepth::kMono: {
      // Light on dark stays plain; anything on a lit background is reversed.
      // Dark grey is dim, so only a bright colour is bold; a coloured letter
      // in dark-on-light text (a hot key) is underlined to stand out.
      const int f = fg & 7, b = bg & 7;
      if (fg == bg) {
        if (b != 0) s += ";7";  // a cell that shows only its background
        break;
      }
      if ((fg & 8) && f != 0) s += ";1";
      // 0x70 is only reversed, 0x74 is reversed and underlined, and 0x1F stays light on dark, just
      // bold.
      if (b != 0 && f != 7) {
        s += ";7";
        if (f != 0) s += ";4";
      }
      break;
    }
  }
  s += 'm';
  return s;
}

bool glyph_hidden(int attr, ColourDepth depth) {
  return depth == ColourDepth::kMono && (attr & 0x0F) == ((attr >> 4) & 0x0F);
}

char ascii_fallback(uint8_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<char>(ch);
  switch (ch) {
    case 0xB3: case 0xBA: case 0xB4: case 0xB5: case 0xB6: case 0xB9: case 0xC3:
    case 0xC6: case 0xC7: case 0xCC:
      return '|';
    case 0xC4: case 0xCD: return '-';
    case 0xDA: case 0xBF: case 0xC0: case 0xD9: case 0xC9: case 0xBB: case 0xC8:
    case 0xBC: case 0xD5: case 0xB8: case 0xD4: case 0xBE: case 0xD6: case 0xB7:
    case 0xD3: case 0xBD: case 0xC1: case 0xC2: case 0xC5: case 0xCA: case 0xCB:
    case 0xCE: case 0xCF: case 0xD0: case 0xD1: case 0xD2: case 0xD7: case 0xD8:
      return '+';
    case 0xB0: case 0xB1: case 0xB2: return '#';
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: case 0xFE: return '#';
    case 0x18: case 0x1E: return '^';
    case 0x19: case 0x1F: return 'v';
    case 0x1A: case 0x10: return '>';
    case 0x1B: case 0x11: return '<';
    case 0x07: case 0xF9: case 0xFA: return '.';
    // 0x7F and unlisted codes from 0x80 up give '?'; unlisted control codes give a blank.
    default: return ch < 0x20 || ch == 0xFF ? ' ' : '?';
  }
}

}  // namespace kiv
