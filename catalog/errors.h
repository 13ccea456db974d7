// The window that explains a failed engine operation.
#pragma once

namespace kiv {

// Shows the message for the engine's current error code and waits for a key.
// Ends the program with status 255 when even this window cannot be made.
void engine_error_window();

}  // namespace kiv
