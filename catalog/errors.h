// The window that explains a failed engine operation.
#pragma once

namespace kiv {

// Shows the message for the engine's current error code, and on a line below
// it the cause when there is one (the host's reason, another program holding
// the catalogue), and waits for a key. Ends the program with status 255 when
// even this window cannot be made.
void engine_error_window();
// The same window with a message of the caller's, for a failure the engine
// did not see (a file renamed beside it).
void error_window(const char* message, const char* cause = "");

}  // namespace kiv
