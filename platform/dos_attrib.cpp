// Attribute bytes from host metadata: mode bits, dot-files, the DOSATTRIB
// extended attribute shared by other DOS-on-Unix tools, and the real bits of
// a mounted FAT file system.
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos_attrib.h"
#include "platform/dos_internal.h"

namespace kiv {

bool dos_on_fat(const std::string& host_dir) {
  struct statfs fs;
  return statfs(host_dir.c_str(), &fs) == 0 && fs.f_type == MSDOS_SUPER_MAGIC;
}

uint8_t dos_xattr_bits(const std::string& host) {
  // Samba follows the "0x.." text with a binary record, so the value can be
  // longer than the text; only the text is read.
  ssize_t size = getxattr(host.c_str(), "user.DOSATTRIB", nullptr, 0);
  if (size < 3) return 0;
  std::vector<char> buf(static_cast<size_t>(size) + 1);
  ssize_t n = getxattr(host.c_str(), "user.DOSATTRIB", buf.data(), buf.size() - 1);
  if (n < 3) return 0;
  buf[static_cast<size_t>(n)] = '\0';
  if (buf[0] != '0' || (buf[1] != 'x' && buf[1] != 'X')) return 0;
  unsigned long v = std::strtoul(buf.data() + 2, nullptr, 16);
  return static_cast<uint8_t>(v & (kAttrHidden | kAttrSystem));
}

uint8_t dos_host_attributes(const std::string& host, const std::string& host_name, const struct stat& st,
                            bool on_fat) {
  uint8_t attr = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (!(st.st_mode & S_IWUSR)) attr |= kAttrReadOnly;
  if (!host_name.empty() && host_name[0] == '.') attr |= kAttrHidden;
  attr |= dos_xattr_bits(host);
  if (on_fat) {
    int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    uint32_t fat = 0;
    if (fd >= 0 && ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &fat) == 0) {
      constexpr uint8_t kFatBits = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
      attr = static_cast<uint8_t>((attr & ~kFatBits) | (fat & kFatBits));
    }
    if (fd >= 0) ::close(fd);
  }
  return attr;
}

int dos_get_attributes(const char* dos_path, uint8_t& attributes) {
  DosPath p;
  if (!dos_parse_path(dos_path, p) || !dos_drive_ready(p.drive)) return -1;
  if (dos_is_image(p.drive)) return dos_image_attributes(p, attributes);
  bool found;
  std::string host = dos_resolve(p, found);
  struct stat st;
  if (!found || stat(host.c_str(), &st) != 0) {
    dos_fail(kDosErrFileNotFound, std::string("not found: ") + (dos_path ? dos_path : ""));
    return -1;
  }
  std::string name = host.substr(host.rfind('/') + 1);
  size_t slash = host.rfind('/');
  attributes = dos_host_attributes(host, name, st, dos_on_fat(slash == 0 ? "/" : host.substr(0, slash)));
  return 0;
}

}  // namespace kiv
