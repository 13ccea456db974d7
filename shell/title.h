// The animated title screen shown once at start-up.
#pragma once

namespace kiv {

// Runs until a key is pressed and swallows that key; leaves the screen as it
// found it. Exits the program with status 255 when its windows cannot be made.
void title_screen();

// The colour of the cycle at phase + offset, passing over the colour of the
// background it is drawn on so that nothing vanishes into it.
int title_cycle_colour(int phase, int offset, int background);

}  // namespace kiv
