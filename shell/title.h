// The animated title screen shown once at start-up.
#pragma once

namespace kiv {

// Runs until a key is pressed and swallows that key; leaves the screen as it
// found it. Exits the program with status 255 when its windows cannot be made.
void title_screen();

}  // namespace kiv
