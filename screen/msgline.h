// The message line: a three-row box on screen rows 22-24 for every notice
// and question.
#pragma once

namespace kiv {

constexpr int kMsgLineTop = 22;

// Draws the box straight onto the screen with text on its middle row; an
// empty text clears it.
void msg_line(const char* text);

}  // namespace kiv
