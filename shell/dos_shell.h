// "Dos Shell": the command processor on the user's own screen, then the
// program's screen back as it was.
#pragma once

namespace kiv {

void dos_shell();

}  // namespace kiv
