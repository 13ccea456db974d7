// Whether the host would run a file as a program.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/exec.h"

namespace kiv {

bool dos_is_host_program(const char* dos_path) {
  const std::string host = dos_host_path(dos_path);
  struct stat st;
  if (host.empty() || stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return access(host.c_str(), X_OK) == 0;
}

}  // namespace kiv
