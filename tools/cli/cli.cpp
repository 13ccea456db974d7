/*
 * Turns the engine's last error into one line a tool can print, reading the error state at the
 * moment of the call, so callers use it straight after the failed step.
 */
#include "tools/cli/cli.h"

#include "engine/engine.h"
#include "platform/command_line.h"

namespace kiv {

std::string engine_failure_text(const std::string& operation, const std::string& what, const char* noun) {
  const std::string cause = db_error_cause();
  if (db_error() == kDbInUse) {
    std::string process;
    // A cause containing "(process 1234)" gives " (process 1234)": the cut stops before the
    // bracket.
    if (size_t at = cause.find("process "); at != std::string::npos) {
      size_t end = cause.find(')', at);
      process = " (" + cause.substr(at, end == std::string::npos ? std::string::npos : end - at) + ")";
    }
    return "cannot " + operation + " " + what + ": another program" + process + " has " + noun + " open";
  }
  return host_paths("cannot " + operation + " " + what + ": " + db_error_message(db_error()) +
                    (cause.empty() ? "" : ": " + cause));
}

}  // namespace kiv
