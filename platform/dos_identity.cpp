// Whether two DOS paths name one host file: different texts, aliases, ".."
// and drives mapped to the same directory all reach the same inode.
#include <sys/stat.h>

#include "platform/dos.h"

namespace kiv {

bool dos_same_file(const char* a, const char* b) {
  const std::string host_a = dos_host_path(a), host_b = dos_host_path(b);
  if (host_a.empty() || host_b.empty()) return false;
  struct stat sa, sb;
  if (stat(host_a.c_str(), &sa) != 0 || stat(host_b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace kiv
