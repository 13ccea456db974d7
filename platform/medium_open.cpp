/*
 * Turns a medium's name into a mounted Medium, choosing the format by the first bytes of the data.
 * medium_open splits the name with medium_split: a member is extracted whole and handed to
 * medium_open_bytes, while a host file is probed through its head and becomes an archive tree, a
 * decoded sector image or a raw FAT image. Sector and raw images both end in FatImage::mount,
 * whose read callback holds a shared_ptr to the backing store and so keeps it alive. medium_stack
 * produces names in the form medium_split takes apart.
 */
#include "platform/medium_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/archive_medium.h"
#include "platform/critical.h"
#include "platform/dsk_image.h"
#include "platform/fat_image.h"
#include "platform/imd_image.h"

namespace kiv {
namespace {

// An image file kept open for as long as a mount reads from it.
struct HostFile {
  int fd = -1;
  explicit HostFile(int f) : fd(f) {}
  // A copy would close the same descriptor a second time.
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  ~HostFile() {
    if (fd >= 0) ::close(fd);
  }
  // 0, or sector not found where the file ends or cannot be read.
  int read(uint64_t offset, void* buffer, size_t count) const {
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
      // pread may deliver less than asked, so the loop advances until count is used up. Zero bytes
      // means the file has ended, which is an error here but not in head().
      ssize_t n = ::pread(fd, out, count, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return kCritSectorNotFound;
      out += n;
      offset += static_cast<uint64_t>(n);
      count -= static_cast<size_t>(n);
    }
    return 0;
  }
  // Up to count bytes from offset 0; how many there were.
  size_t head(std::vector<uint8_t>& out, size_t count) const {
    // Sized for the reads, then cut to what arrived: a file shorter than count gives a shorter
    // vector, not an error.
    out.resize(count);
    size_t have = 0;
    while (have < count) {
      ssize_t n = ::pread(fd, out.data() + have, count - have, static_cast<off_t>(have));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      have += static_cast<size_t>(n);
    }
    out.resize(have);
    return have;
  }
};

bool is_regular(const std::string& path, struct stat& st) {
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int fat_over(std::shared_ptr<const SectorImage> sectors, std::shared_ptr<const Medium>& out) {
  auto image = std::make_shared<FatImage>();
  const uint64_t size = sectors->size();
  int r = image->mount([sectors](uint64_t off, void* buf, size_t n) { return sectors->read(off, buf, n); }, size);
  if (r) return r;
  // Set only once the mount has succeeded, so a failure leaves the caller's medium as it was.
  out = image;
  return 0;
}

// Passes on a decoder's error, else mounts what it decoded. Callers hand over the decoder's result
// and the shared image in one call; either order of evaluation works, as the pointer refers to the
// same image.
int decoded(int r, std::shared_ptr<SectorImage> sectors, std::shared_ptr<const Medium>& out) {
  return r ? r : fat_over(std::move(sectors), out);
}

// A member of an archive counts as a diskette when its first bytes are one.
bool holds_diskette(const ArchiveMember& m) {
  if (m.size > kMaxDisketteBytes || m.head.empty()) return false;
  return imd_signature(m.head.data(), m.head.size()) || dsk_driver_for(m.head.data(), m.head.size()) ||
         fat_boot_known(m.head.data(), m.head.size(), m.size);
}

}  // namespace

bool medium_split(const std::string& name, std::string& host, std::string& member) {
  struct stat st;
  host = name;
  member.clear();
  // The whole name is tried first, so a plain host path never gets a member part.
  if (is_regular(name, st)) return true;
  // Starting at 1 skips the leading slash of an absolute path. For "disks/set.zip/DISK1.IMG",
  // "disks" is a directory and is passed over; "disks/set.zip" is regular, which leaves
  // "DISK1.IMG" as the member.
  for (size_t slash = name.find('/', 1); slash != std::string::npos; slash = name.find('/', slash + 1)) {
    if (!is_regular(name.substr(0, slash), st)) continue;
    host = name.substr(0, slash);
    member = name.substr(slash + 1);
    return !member.empty();
  }
  return false;
}

std::vector<std::string> medium_stack(const std::string& host_path) {
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {host_path};
  HostFile file(fd);
  std::vector<uint8_t> head;
  file.head(head, kFormatHeadBytes);
  if (!archive_signature(head.data(), head.size())) return {host_path};
  std::vector<ArchiveMember> members;
  if (archive_members(host_path, members) != 0) return {host_path};
  std::vector<std::string> images;
  for (const auto& m : members)
    if (holds_diskette(m)) images.push_back(m.path);
  if (images.empty()) return {host_path};
  std::sort(images.begin(), images.end());
  // unique drops only neighbours, so this relies on the sort above.
  images.erase(std::unique(images.begin(), images.end()), images.end());
  for (auto& m : images) m = host_path + "/" + m;
  return images;
}

int medium_open_bytes(std::shared_ptr<const std::vector<uint8_t>> bytes, std::shared_ptr<const Medium>& out) {
  const uint8_t* data = bytes->data();
  const size_t size = bytes->size();
  if (imd_signature(data, size)) {
    auto sectors = std::make_shared<SectorImage>();
    return decoded(imd_decode(data, size, *sectors), sectors, out);
  }
  if (const char* driver = dsk_driver_for(data, size)) {
    auto sectors = std::make_shared<SectorImage>();
    return decoded(dsk_decode_bytes(data, size, driver, *sectors), sectors, out);
  }
  auto image = std::make_shared<FatImage>();
  int r = image->mount(
      [bytes](uint64_t off, void* buf, size_t n) {
        // Testing off first makes the subtraction valid, and no sum of off and n is formed that
        // could overflow.
        if (off > bytes->size() || n > bytes->size() - off) return int{kCritSectorNotFound};
        std::copy_n(bytes->data() + off, n, static_cast<uint8_t*>(buf));
        return 0;
      },
      size);
  if (r) return r;
  out = image;
  return 0;
}

int medium_open(const std::string& name, std::shared_ptr<const Medium>& out) {
  std::string host, member;
  if (!medium_split(name, host, member)) return kCritNotReady;
  if (!member.empty()) {
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    if (int r = archive_extract(host, member, kMaxDisketteBytes, *bytes)) return r;
    return medium_open_bytes(bytes, out);
  }
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kCritNotReady;
  // Takes over the descriptor before fstat, so each later return closes it.
  auto file = std::make_shared<HostFile>(fd);
  struct stat st;
  if (fstat(fd, &st) != 0) return kCritNotReady;
  const auto size = static_cast<uint64_t>(st.st_size);
  std::vector<uint8_t> head;
  file->head(head, kFormatHeadBytes);
  if (iso_signature(head.data(), head.size())) return archive_tree(host, true, out);
  if (archive_signature(head.data(), head.size())) return archive_tree(host, false, out);
  if (const char* driver = dsk_driver_for(head.data(), head.size())) {
    auto sectors = std::make_shared<SectorImage>();
    return decoded(dsk_decode(host, driver, *sectors), sectors, out);
  }
  if (imd_signature(head.data(), head.size())) {
    // The file is about to be read whole into memory, so its size is bounded first.
    if (size > kMaxDisketteBytes * 2) return kCritUnknownMedia;
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    if (file->head(*bytes, size) != size) return kCritSectorNotFound;
    return medium_open_bytes(bytes, out);
  }
  // No signature matched, so the file is tried as raw FAT and mount decides. The lambda's copy of
  // file keeps the descriptor open after this function returns.
  auto image = std::make_shared<FatImage>();
  int r = image->mount([file](uint64_t off, void* buf, size_t n) { return file->read(off, buf, n); }, size);
  if (r) return r;
  out = image;
  return 0;
}

}  // namespace kiv
