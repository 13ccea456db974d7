// Drives that hold diskette images: the DOS services over a FAT image read
// from its file, and the stack of images a drive is changed through.
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/dos_internal.h"
#include "platform/medium_open.h"

namespace kiv {
namespace {

// Above any descriptor the host hands out, so that the two never meet.
constexpr int kFirstImageHandle = 0x40000000;
constexpr uint8_t kDirAttr = 0x10;

const char* crit_text(int code) {
  switch (code) {
    case kCritWriteProtect: return "Write protect error";
    case kCritNotReady: return "Drive not ready";
    case kCritDataError: return "Data error (Bad CRC)";
    case kCritUnknownMedia: return "Unknown media type";
    case kCritSectorNotFound: return "Sector not found";
    default: return "General failure";
  }
}

// The file's size and its modification time to the nanosecond stand for its contents: when either
// differs, try_mount reads the image again. Newlines keep the fields apart.
std::string stamp_of(const std::string& path, const struct stat& st) {
  return path + '\n' + std::to_string(st.st_size) + '\n' + std::to_string(st.st_mtim.tv_sec) + '.' +
         std::to_string(st.st_mtim.tv_nsec);
}

// 'a' and 'A' give 0, 'z' gives 25. Other characters fall outside that range (':' gives -7), so
// the caller must check the result. The cast is needed because toupper is undefined for negative
// char values.
int drive_index(char letter) { return std::toupper(static_cast<unsigned char>(letter)) - 'A'; }

// The image's file name, a member's own without its archive's: the prompt
// has room for little more.
std::string base_name(const std::string& name) { return name.substr(name.rfind('/') + 1); }

// 0 with the mount, or the critical code of why the drive cannot be read.
int try_mount(DosDrive& d) {
  // A position equal to images.size() means an empty drive, which also covers a stack with no
  // images at all.
  if (d.medium >= d.images.size()) return kCritNotReady;
  const std::string& name = d.images[d.medium];
  std::string path, member;
  struct stat st;
  // The host file is what gets checked; for a member of an archive that is the archive itself, and
  // the member's name goes into the stamp separately.
  if (!medium_split(name, path, member) || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kCritNotReady;
  std::string stamp = stamp_of(path, st) + '\n' + member;
  if (d.mounted && d.mounted_stamp == stamp) return 0;
  // Dropped before the open, so a failed read leaves no earlier image mounted. The old stamp may
  // stay behind, but it counts only together with a non-null mounted. Files already open hold
  // their own reference to the old image.
  d.mounted.reset();
  std::shared_ptr<const Medium> medium;
  if (int r = medium_open(name, medium)) return r;
  d.mounted = medium;
  d.mounted_stamp = stamp;
  return 0;
}

DosFindRecord record_of(const std::string& name, uint8_t attr, uint16_t date, uint16_t time, uint32_t size) {
  DosFindRecord r{};
  r.attrib = attr;
  r.date = date;
  r.time = time;
  r.size = size;
  // The record starts zeroed and the copy stops one byte short, so a long name is cut but still
  // ends in a null.
  std::strncpy(r.name, name.c_str(), sizeof r.name - 1);
  return r;
}

// The entry a path names, retrying through the handler; -1 with the error
// recorded when it cannot be read or does not exist.
int locate_entry(const DosPath& p, std::shared_ptr<const Medium>& image, MediumEntry& entry) {
  // Each retry fetches the image again, because the file behind the drive may have been replaced
  // while the handler was asking.
  for (;;) {
    image = dos_image_ready(p.drive);
    if (!image) return -1;
    bool found, missing_dir;
    int r = image->lookup(p.parts, entry, found, missing_dir);
    if (r) {
      if (dos_image_critical(p.drive, r)) continue;
      return -1;
    }
    if (found) return 0;
    dos_fail(missing_dir ? kDosErrPathNotFound : kDosErrFileNotFound, "not found: " + (p.parts.empty() ? std::string("\\") : p.parts.back()));
    return -1;
  }
}

}  // namespace

// Remapping starts the drive over: current directory, label, mounted image and stack position are
// all lost. Letters outside A to Z are ignored. A name with wildcards becomes a stack of the
// regular files it matches.
void dos_map_image(char letter, const std::string& host_path) {
  int i = drive_index(letter);
  if (i < 0 || i >= 26) return;
  DosDrive& d = dos_state().drives[i];
  d = DosDrive{};
  d.host = host_path;
  d.image = true;
  if (host_path.find_first_of("*?[") == std::string::npos) {
    d.images = medium_stack(host_path);
    return;
  }
  std::vector<std::string> files;
  glob_t g{};
  if (glob(host_path.c_str(), 0, nullptr, &g) == 0)
    for (size_t k = 0; k < g.gl_pathc; ++k) {
      struct stat st;
      if (stat(g.gl_pathv[k], &st) == 0 && S_ISREG(st.st_mode)) files.emplace_back(g.gl_pathv[k]);
    }
  globfree(&g);
  // Byte order, whatever the locale glob sorted by: disk1.img, disk10.img, disk2.img. Numbered
  // diskettes therefore need leading zeros to come in sequence.
  std::sort(files.begin(), files.end());
  // An archive of diskettes stands in the stack where its name sorts.
  for (const auto& f : files)
    for (auto& m : medium_stack(f)) d.images.push_back(std::move(m));
}

bool dos_is_medium_file(const std::string& host_path) {
  std::string host, member;
  return medium_split(host_path, host, member);
}

std::vector<std::string> dos_media_in(const std::string& host_path) { return medium_stack(host_path); }

bool dos_drive_is_image(int drive) { return drive >= 0 && drive < 26 && dos_state().drives[drive].image; }

bool dos_is_image(int drive) { return dos_drive_is_image(drive); }

// With two images, the first call keeps image 0 and only sets changed, the second moves to image
// 1, and the third leaves the drive empty and returns false, as do later calls. A single image
// stays in the drive however often this is called.
bool dos_next_medium(int drive) {
  if (!dos_is_image(drive)) return false;
  DosDrive& d = dos_state().drives[drive];
  if (d.images.size() > 1 || d.images.empty()) {
    if (!d.changed)
      d.changed = true;
    else if (d.medium < d.images.size())
      ++d.medium;
  }
  // The next diskette need not have the same directories, so the drive goes back to its root.
  d.cwd.clear();
  return d.medium < d.images.size();
}

std::string dos_medium_name(int drive) {
  if (!dos_is_image(drive)) return "";
  const DosDrive& d = dos_state().drives[drive];
  return d.medium < d.images.size() ? base_name(d.images[d.medium]) : "";
}

std::string dos_coming_medium_name(int drive) {
  if (!dos_is_image(drive)) return "";
  const DosDrive& d = dos_state().drives[drive];
  // Must follow the stepping rule of dos_next_medium, so that the name announced is the one the
  // next change brings in.
  size_t next = !d.changed || d.images.size() == 1 ? d.medium : d.medium + 1;
  return next < d.images.size() ? base_name(d.images[next]) : "";
}

// On true the caller must repeat its operation; on false the error is already recorded. The DOS
// error is the write-protect one plus the critical code, so both sets of codes must keep the same
// order.
bool dos_image_critical(int drive, int crit_code) {
  if (dos_critical_error(drive, crit_code)) return true;
  dos_fail(kDosErrWriteProtect + crit_code, std::string(crit_text(crit_code)) + " reading drive " +
                                                static_cast<char>('A' + drive) + ":");
  return false;
}

// The image file is checked on each call, so a changed one is noticed at the next operation. The
// drive number must already be valid, as it indexes the table directly. The returned pointer keeps
// the image alive through a later change of medium.
std::shared_ptr<const Medium> dos_image_ready(int drive) {
  DosDrive& d = dos_state().drives[drive];
  for (;;) {
    int r = try_mount(d);
    if (r == 0) return d.mounted;
    if (!dos_image_critical(drive, r)) return nullptr;
  }
}

// Nothing is attempted again here: a retry only asks the handler once more, until it gives up.
int dos_image_write_protect(int drive) {
  while (dos_critical_error(drive, kCritWriteProtect)) {
  }
  dos_fail(kDosErrWriteProtect, std::string("Write protect error writing drive ") + static_cast<char>('A' + drive) + ":");
  return -1;
}

bool dos_image_collect(const DosPath& dir, const std::string& pattern, int mask, std::vector<DosFindRecord>& out) {
  std::shared_ptr<const Medium> image;
  MediumEntry at;
  if (locate_entry(dir, image, at) != 0) return false;
  if (!at.is_dir()) {
    dos_fail(kDosErrPathNotFound, "not a directory: " + at.name);
    return false;
  }
  std::string fcb = n83_fcb_pattern(pattern);
  for (;;) {
    // A failed pass may already have added the label, which a retry would otherwise list twice.
    out.clear();
    int r = 0;
    if (dir.parts.empty() && (mask & kAttrVolume)) {
      std::string label;
      uint16_t date, time;
      r = image->label(label, date, time);
      std::string name = dos_label_entry_name(label);
      if (!r && !label.empty() && n83_match(fcb, n83_fcb(name)))
        out.push_back(record_of(name, kAttrVolume, date, time, 0));
    }
    std::vector<MediumEntry> entries;
    // A mask of exactly the volume bit asks for the label alone, so the directory is not read.
    if (!r && mask != kAttrVolume) r = image->list(at.start, entries);
    if (r) {
      if (dos_image_critical(dir.drive, r)) continue;
      return false;
    }
    for (const auto& e : entries)
      if (n83_match(fcb, n83_fcb(e.name)) && dos_attr_admitted(e.attrib, mask))
        out.push_back(record_of(e.name, e.attrib, e.date, e.time, e.is_dir() ? 0 : e.size));
    return true;
  }
}

int dos_image_chdir(const DosPath& p) {
  std::shared_ptr<const Medium> image;
  MediumEntry at;
  if (locate_entry(p, image, at) != 0) {
    // A missing last component is reported as a missing path, since the whole argument is meant to
    // be a directory.
    if (dos_last_error() == kDosErrFileNotFound) dos_fail(kDosErrPathNotFound, "no such directory");
    return -1;
  }
  if (!at.is_dir()) {
    dos_fail(kDosErrPathNotFound, "not a directory: " + at.name);
    return -1;
  }
  dos_state().drives[p.drive].cwd = p.parts;
  return 0;
}

int dos_image_open(const DosPath& p, int mode) {
  // Refused before the path is looked up, so even a name that does not exist gives the
  // write-protect error.
  if (mode != kDosRead) return dos_image_write_protect(p.drive);
  std::shared_ptr<const Medium> image;
  MediumEntry at;
  if (p.parts.empty()) {
    dos_fail(kDosErrAccessDenied, "a drive's root is not a file");
    return -1;
  }
  if (locate_entry(p, image, at) != 0) return -1;
  if (at.is_dir()) {
    dos_fail(kDosErrAccessDenied, "a directory is not a file");
    return -1;
  }
  // The open file shares ownership of its image and goes on reading from it after the drive has
  // moved to another diskette.
  DosImageFile f{.image = image, .file = {}, .pos = 0};
  for (;;) {
    int r = image->open(at, f.file);
    if (!r) break;
    if (!dos_image_critical(p.drive, r)) return -1;
  }
  auto& s = dos_state();
  int handle = kFirstImageHandle + s.next_image_handle++;
  s.image_files[handle] = std::move(f);
  s.handle_drive[handle] = p.drive;
  return handle;
}

// Null tells the caller that the handle belongs to no image file. The pointer stays good until
// that handle's map entry is removed.
DosImageFile* dos_image_file(int handle) {
  auto& m = dos_state().image_files;
  auto it = m.find(handle);
  return it == m.end() ? nullptr : &it->second;
}

// With at given, the read starts there and leaves the file position alone; without it, the read
// starts at pos and moves it by the bytes obtained.
int32_t dos_image_read(DosImageFile& f, int drive, void* buffer, uint32_t count, const uint32_t* at) {
  uint32_t offset = at ? *at : f.pos;
  // The result is signed and -1 means failure, so a count of 0xFFFFFFFF is cut to 2147483647.
  count = std::min<uint32_t>(count, INT32_MAX);
  for (;;) {
    uint32_t got = 0;
    int r = f.image->read(f.file, offset, buffer, count, got);
    if (!r) {
      // Moved only after success, so a retry starts from the same offset.
      if (!at) f.pos = offset + got;
      return static_cast<int32_t>(got);
    }
    if (!dos_image_critical(drive, r)) return -1;
  }
}

int dos_image_attributes(const DosPath& p, uint8_t& attributes) {
  std::shared_ptr<const Medium> image;
  MediumEntry at;
  if (locate_entry(p, image, at) != 0) {
    // The reverse of dos_image_chdir: a missing directory on the way is reported as a missing
    // file.
    if (dos_last_error() == kDosErrPathNotFound) dos_fail(kDosErrFileNotFound, "not found");
    return -1;
  }
  attributes = p.parts.empty() ? kDirAttr : at.attrib;
  return 0;
}

// Not a silent probe: an unreadable drive goes through the critical-error handler, and a false
// result leaves an error recorded.
bool dos_image_exists(const DosPath& p) {
  std::shared_ptr<const Medium> image;
  MediumEntry at;
  return locate_entry(p, image, at) == 0;
}

int dos_image_label(int drive, std::string& label) {
  for (;;) {
    auto image = dos_image_ready(drive);
    if (!image) return -1;
    uint16_t date, time;
    int r = image->label(label, date, time);
    if (!r) return 0;
    if (!dos_image_critical(drive, r)) return -1;
  }
}

// Only getting the image ready can fail; space() reports no error, so there is no retry loop here.
int dos_image_free_space(int drive, DosFreeSpace& space) {
  auto image = dos_image_ready(drive);
  if (!image) return -1;
  space = image->space();
  return 0;
}

}  // namespace kiv
