// The engine's failures as the command-line tools tell them.
#pragma once

#include <string>

namespace kiv {

// The engine's last failure, worded for `operation` on `what` ("cannot check
// /home/me/disks/KIVDAT.DB: ..."): another holder of the lock is named by its
// process ("another program (process 1234) has the catalogue open"); other
// causes are given with host paths.
std::string engine_failure_text(const std::string& operation, const std::string& what,
                                const char* noun = "the catalogue");

}  // namespace kiv
