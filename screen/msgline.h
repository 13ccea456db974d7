// The message line: a three-row box on screen rows 22-24 for every notice
// and question.
#pragma once

namespace kiv {

struct Window;

constexpr int kMsgLineTop = 22;

// Draws the box straight onto the screen with text on its middle row; an
// empty text clears it.
void msg_line(const char* text);

enum class AfterNotice { kClear, kKeep };

// Shows text on the message line and waits for a key, which comes back;
// the line is cleared after it unless the text is to stay.
int notice(const char* text, AfterNotice after = AfterNotice::kClear);
// The same over the window that frames the line, which steps aside while
// the box is drawn on the screen itself and comes back after.
int notice_over(Window* frame, const char* text, AfterNotice after = AfterNotice::kClear);
// Shows text and waits for Esc alone.
void notice_until_esc(const char* text, AfterNotice after = AfterNotice::kClear);

enum class YesNo { kYes, kNo, kEsc };
// How a key that is no answer is refused.
enum class Refusal { kErrorBeep, kBell, kSilent };

// Waits for Y or N in either case (and Esc where it may cancel); every
// other key is refused and waited past.
[[nodiscard]] YesNo ask_yes_no(Refusal refusal = Refusal::kErrorBeep, bool esc_cancels = false);

}  // namespace kiv
