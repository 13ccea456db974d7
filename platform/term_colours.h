// How a cell's attribute and character reach a terminal of a given kind.
#pragma once

#include <cstdint>
#include <string>

namespace kiv {

enum class ColourDepth { kMono, k8, k16 };

// `colours` as the terminal description states it; `claims_too_few` for
// descriptions known to understate (plain xterm, screen).
ColourDepth colour_depth_for(int colours, bool claims_too_few);

// ANSI colour number of a PC colour: the two orders swap red and blue.
int ansi_colour(int pc_colour);

// SGR sequence selecting an attribute (background * 16 + foreground); bit 7
// is a bright background, never blinking.
std::string sgr_for_attribute(int attr, ColourDepth depth);

// True when the terminal cannot show the cell's character in the cell's
// colours: on a display without colours it is drawn as a blank, so a shadow
// of solid blocks stays dark.
bool glyph_hidden(int attr, ColourDepth depth);

// A plain ASCII stand-in for a code page character, for terminals that
// cannot show Unicode.
char ascii_fallback(uint8_t ch);

}  // namespace kiv
