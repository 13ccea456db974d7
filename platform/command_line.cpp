/*
 * Gives command-line programs their version line, usage errors, conversion of arguments to code
 * page 437, and a last check that standard output was really written. cli_close_stdout closes
 * stdout, so it has to come after all other output.
 */
#include "platform/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/locale_text.h"

namespace kiv {

int cli_version(const char* prog) {
  std::printf("%s (DISK Kiv) %s\n", prog, KIV_VERSION);
  return kCliOk;
}

int cli_usage_error(const char* prog, const std::string& why) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", prog, shown(why).c_str(), prog);
  return kCliUsage;
}

int cli_close_stdout(const char* prog, int status) {
  // A failure already met (and told, when the status says so) leaves only
  // the error mark behind; its cause is whatever errno kept.
  const bool failed_before = std::ferror(stdout) != 0;
  const int earlier = errno;
  // Cleared before each call so that cause comes from that call alone; the saved errno serves when
  // neither left one. A failed flush or close turns even a status of kCliOk into kCliUsage.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  int cause = flushed ? 0 : errno;
  errno = 0;
  const bool closed = std::fclose(stdout) == 0;
  if (flushed && !closed) cause = errno;
  if (flushed && closed && !failed_before) return status;
  if (flushed && closed && status == kCliUsage) return status;
  if (!cause) cause = earlier;
  std::fprintf(stderr, "%s: standard output: %s\n", prog, cause ? std::strerror(cause) : "write error");
  return kCliUsage;
}

bool cli_cp437_arg(const std::string& what, std::string_view arg, std::string& out, std::string& why) {
  std::string missing;
  if (locale_to_cp437(arg, out, missing)) return true;
  if (missing.starts_with("\\x"))
    why = what + ": byte " + missing + " is no character of the locale's encoding";
  else
    why = what + ": '" + missing + "' has no form in the catalogue's code page 437";
  return false;
}

}  // namespace kiv
