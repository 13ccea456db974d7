// Volume labels and free space of drives.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/dos_attrib.h"
#include "platform/dos_internal.h"

namespace kiv {
namespace {

constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kMaxSectorsPerCluster = 64;
// With the largest cluster of 64 * 512 bytes this caps the reported size just below 2 GiB.
constexpr uint64_t kMaxClusters = 65535;
constexpr size_t kLabelLen = 11;

// Failure gives an empty string, so a dangling link never equals a device path.
std::string real(const std::string& p) {
  char buf[PATH_MAX];
  return realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

// Octal escapes of /proc/self/mountinfo and \xNN escapes of udev link names.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A space is \040 in the first form and \x20 in the second; both take four characters, so i
    // skips three here and the loop adds one.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Device the file system holding dir was mounted from, "" when unknown.
std::string mount_source(const std::string& dir) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line, best_source;
  size_t best_len = 0;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string id, parent, devno, root, point;
    f >> id >> parent >> devno >> root >> point;
    point = unescape(point);
    // The number of optional fields before this separator varies, so the type and source are found
    // from it and not by counting.
    size_t sep = line.find(" - ");
    if (sep == std::string::npos) continue;
    std::istringstream tail(line.substr(sep + 3));
    std::string fstype, source;
    tail >> fstype >> source;
    // The added slash keeps a mount on /mnt/a from claiming /mnt/ab.
    bool contains = point == "/" || dir == point || dir.compare(0, point.size() + 1, point + "/") == 0;
    // The deepest mount point wins, and on a tie the later line, since a later mount on the same
    // point covers the earlier one.
    if (contains && point.size() >= best_len) {
      best_len = point.size();
      best_source = unescape(source);
    }
  }
  return best_source;
}

// The file system is asked first, and an empty label from it is final. Only when the call fails is
// the device looked up among the udev links.
std::string fat_label(const std::string& host_dir) {
  char buf[FSLABEL_MAX] = {};
  int fd = ::open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    bool ok = ioctl(fd, FS_IOC_GETFSLABEL, buf) == 0;
    ::close(fd);
    if (ok) return buf;
  }
  std::string device = real(mount_source(real(host_dir)));
  if (device.empty()) return "";
  const std::string links = "/dev/disk/by-label";
  std::string label;
  if (DIR* d = opendir(links.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.' && real(links + "/" + e->d_name) == device) label = unescape(e->d_name);
    closedir(d);
  }
  return label;
}

// Takes a DOS drive number, where 0 is the current drive and 1 is A:, and returns an index from 0,
// or -1 with the error set.
int drive_number(int drive) {
  int d = drive == 0 ? dos_state().current : drive - 1;
  if (d < 0 || d >= 26 || dos_state().drives[d].host.empty()) {
    dos_fail(kDosErrBadDrive, "no such drive");
    return -1;
  }
  return d;
}

}  // namespace

std::string dos_clean_label(const std::string& text) {
  std::string out;
  for (char c : text) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out.substr(0, kLabelLen);
}

void dos_set_drive_label(char letter, const std::string& label) {
  int d = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  // Other characters are ignored without an error. The drive need not be mapped yet.
  if (d >= 0 && d < 26) dos_state().drives[d].label = dos_clean_label(label);
}

int dos_get_volume_label(int drive, std::string& label) {
  int d = drive_number(drive);
  if (d < 0 || !dos_drive_ready(d)) return -1;
  if (dos_is_image(d)) return dos_image_label(d, label);
  const auto& dr = dos_state().drives[d];
  // A real diskette speaks for itself: a set label must not name every
  // unlabelled one put into the drive.
  if (!dos_on_fat(dr.host)) {
    label = dr.label;
    return 0;
  }
  // Cleaning first removes the padding spaces, which the comparison below relies on.
  label = dos_clean_label(fat_label(dr.host));
  // Formatting tools write this into the boot sector of a disk without a label.
  if (label == "NO NAME") label.clear();
  return 0;
}

// Doubles the cluster until the total fits 16 bits: 100,000,000 bytes are 195312 clusters of 512
// bytes, 97656 of 1024 and 48828 of 2048, so 4 sectors per cluster. Free and total space must use
// the same cluster size, or their ratio would be lost. Sizes too large even for 64 sectors are
// capped.
DosFreeSpace dos_clamp_free_space(uint64_t free_bytes, uint64_t total_bytes) {
  uint32_t spc = 1;
  while (spc < kMaxSectorsPerCluster && total_bytes / (kSectorBytes * spc) > kMaxClusters) spc *= 2;
  uint64_t cluster = uint64_t{kSectorBytes} * spc;
  DosFreeSpace out{};
  out.avail_clusters = static_cast<uint16_t>(std::min(free_bytes / cluster, kMaxClusters));
  out.total_clusters = static_cast<uint16_t>(std::min(total_bytes / cluster, kMaxClusters));
  out.bytes_per_sector = kSectorBytes;
  out.sectors_per_cluster = static_cast<uint16_t>(spc);
  return out;
}

int dos_get_free_space(int drive, DosFreeSpace& space) {
  int d = drive_number(drive);
  if (d < 0 || !dos_drive_ready(d)) return -1;
  if (dos_is_image(d)) return dos_image_free_space(d, space);
  struct statvfs vfs;
  std::string host = dos_state().drives[d].host;
  if (dos_with_retry(d, [&] { return statvfs(host.c_str(), &vfs); }) != 0) return -1;
  // Block counts are in units of f_frsize; f_bsize stands in where that is zero.
  uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  // f_bavail leaves out the blocks reserved for the superuser, so the free space is what an
  // ordinary user can fill.
  space = dos_clamp_free_space(uint64_t{vfs.f_bavail} * unit, uint64_t{vfs.f_blocks} * unit);
  return 0;
}

}  // namespace kiv
