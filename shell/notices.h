// Notices the shell's commands share.
#pragma once

namespace kiv {

// "No match FOUND ... Press any key" on the message line; waits for a key.
void show_no_match();

}  // namespace kiv
