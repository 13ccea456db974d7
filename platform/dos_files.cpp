// File handles over host files. Reads and writes are one system call each;
// a critical failure is offered to the handler and repeated on retry.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "platform/dos_internal.h"

namespace kiv {
namespace {

// 0xFF stands for a handle without an entry. The services call live() first, so they get the drive
// recorded at open and pass it to dos_with_retry.
int drive_of(int handle) {
  auto& m = dos_state().handle_drive;
  auto it = m.find(handle);
  return it == m.end() ? 0xFF : it->second;
}

// Only handles this layer opened are used: a stray number must not reach the
// terminal, the printer or a closed file's successor.
bool live(int handle) {
  if (dos_state().handle_drive.count(handle)) return true;
  dos_fail(kDosErrBadHandle, "invalid handle " + std::to_string(handle));
  return false;
}

// The read-only attribute holds even for a user the host would let write.
bool is_read_only(const std::string& host) {
  // A file that cannot be examined counts as writable, which lets open_host create new ones.
  struct stat st;
  return stat(host.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

// Parses, checks the drive and resolves; false with the error recorded.
bool locate(const char* dos_path, DosPath& p, std::string& host, bool& found) {
  if (!dos_parse_path(dos_path, p) || !dos_drive_ready(p.drive)) return false;
  if (p.parts.empty()) {
    dos_fail(kDosErrAccessDenied, "a drive's root is not a file");
    return false;
  }
  // A missing file is no failure here: found tells the caller, who may be about to create it.
  host = dos_resolve(p, found);
  return true;
}

bool locate_existing(const char* dos_path, DosPath& p, std::string& host) {
  bool found;
  if (!locate(dos_path, p, host, found)) return false;
  if (!found) {
    // The parent is looked up only to choose the error: file not found when the directory exists,
    // path not found when it does not.
    bool parent_found;
    dos_resolve_parent(p, parent_found);
    dos_fail(parent_found ? kDosErrFileNotFound : kDosErrPathNotFound,
             std::string("not found: ") + (dos_path ? dos_path : ""));
  }
  return found;
}

// Common to the three ways of opening. The checks come before ::open, because O_TRUNC would
// already have emptied a file that is then refused; their order also decides which error is
// reported when several apply.
int open_host(const char* dos_path, int flags, bool must_exist) {
  DosPath p;
  std::string host;
  bool found;
  // A path that does not parse falls through, and the locate call below fails on it again and
  // records why.
  if (dos_parse_path(dos_path, p) && dos_is_image(p.drive)) {
    if (!dos_drive_ready(p.drive)) return -1;
    if (!must_exist) return dos_image_write_protect(p.drive);
    return dos_image_open(p, (flags & O_ACCMODE) == O_RDONLY ? kDosRead : kDosReadWrite);
  }
  if (must_exist) {
    if (!locate_existing(dos_path, p, host)) return -1;
  } else {
    if (!locate(dos_path, p, host, found)) return -1;
    bool parent_found;
    dos_resolve_parent(p, parent_found);
    if (!parent_found) {
      dos_fail(kDosErrPathNotFound, std::string("no directory for ") + (dos_path ? dos_path : ""));
      return -1;
    }
  }
  struct stat st;
  bool exists = stat(host.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    dos_fail(kDosErrAccessDenied, "a directory is not a file");
    return -1;
  }
  // DOS reports an existing file before looking at its attributes.
  if (exists && (flags & O_EXCL)) {
    dos_fail(kDosErrFileExists, std::string("exists already: ") + (dos_path ? dos_path : ""));
    return -1;
  }
  // Opening a pipe or a device could wait for ever.
  if (exists && !S_ISREG(st.st_mode)) {
    dos_fail(kDosErrAccessDenied, "not a regular file: " + host);
    return -1;
  }
  if ((flags & O_ACCMODE) != O_RDONLY && is_read_only(host)) {
    dos_fail(kDosErrAccessDenied, "the file is read-only");
    return -1;
  }
  int fd = dos_with_retry(p.drive, [&] { return ::open(host.c_str(), flags | O_CLOEXEC, 0666); });
  if (fd >= 0) dos_state().handle_drive[fd] = p.drive;
  return fd;
}

// Counts come back as int32_t: 3,000,000,000 is cut to 2,147,483,647 and gives at most a short
// count, where the cast of a larger result would turn negative.
uint32_t clamp_count(uint32_t count) { return count > INT32_MAX ? INT32_MAX : count; }

}  // namespace

int dos_open(const char* p, int mode) {
  int flags = mode == kDosRead ? O_RDONLY : mode == kDosWrite ? O_WRONLY : O_RDWR;
  return open_host(p, flags, true);
}

int dos_create(const char* p) { return open_host(p, O_RDWR | O_CREAT | O_TRUNC, false); }

int dos_create_new(const char* p) { return open_host(p, O_RDWR | O_CREAT | O_EXCL, false); }

int dos_close(int h) {
  if (!live(h)) return -1;
  // The mapping and the entry go before ::close, since the host may give the number to the next
  // open. A failed close therefore still leaves the handle unusable.
  dos_unmap_file(h);
  dos_state().handle_drive.erase(h);
  // An erased entry means an image handle, which is done with here and does not go to ::close.
  if (dos_state().image_files.erase(h)) return 0;
  if (::close(h) == 0) return 0;
  dos_fail_errno(errno);
  return -1;
}

int32_t dos_read(int h, void* b, uint32_t n) {
  if (!live(h)) return -1;
  if (auto* f = dos_image_file(h)) return dos_image_read(*f, drive_of(h), b, n, nullptr);
  return static_cast<int32_t>(dos_with_retry(drive_of(h), [&] { return ::read(h, b, clamp_count(n)); }));
}

int32_t dos_write(int h, const void* b, uint32_t n) {
  if (!live(h)) return -1;
  if (dos_image_file(h)) return dos_image_write_protect(drive_of(h));
  return static_cast<int32_t>(dos_with_retry(drive_of(h), [&] { return ::write(h, b, clamp_count(n)); }));
}

int32_t dos_read_at(int h, void* b, uint32_t n, uint32_t off) {
  if (!live(h)) return -1;
  if (auto* f = dos_image_file(h)) return dos_image_read(*f, drive_of(h), b, n, &off);
  // pread takes its own offset and leaves the handle's position alone, so these calls can be mixed
  // with dos_read and dos_seek.
  return static_cast<int32_t>(
      dos_with_retry(drive_of(h), [&] { return ::pread(h, b, clamp_count(n), static_cast<off_t>(off)); }));
}

int32_t dos_write_at(int h, const void* b, uint32_t n, uint32_t off) {
  if (!live(h)) return -1;
  if (dos_image_file(h)) return dos_image_write_protect(drive_of(h));
  return static_cast<int32_t>(
      dos_with_retry(drive_of(h), [&] { return ::pwrite(h, b, clamp_count(n), static_cast<off_t>(off)); }));
}

int32_t dos_seek(int h, int32_t off, int whence) {
  if (!live(h)) return -1;
  if (auto* f = dos_image_file(h)) {
    // Worked in 64 bits so that the sum cannot overflow. In a file of 100 bytes, kSeekEnd with -10
    // gives 90, while -101 gives -1 and is refused with the position unchanged. A position past
    // the end is accepted.
    int64_t base = whence == kSeekSet ? 0 : whence == kSeekCur ? f->pos : f->file.entry.size;
    int64_t pos = base + off;
    if (pos < 0 || pos > INT32_MAX) {
      dos_fail(kDosErrAccessDenied, "seek outside the file");
      return -1;
    }
    f->pos = static_cast<uint32_t>(pos);
    return static_cast<int32_t>(pos);
  }
  int w = whence == kSeekSet ? SEEK_SET : whence == kSeekCur ? SEEK_CUR : SEEK_END;
  off_t pos = ::lseek(h, off, w);
  if (pos < 0) {
    dos_fail_errno(errno);
    return -1;
  }
  // Beyond this the cast below would give a wrong offset: 4,294,967,296 would come back as 0.
  if (pos > INT32_MAX) {
    dos_fail(kDosErrAccessDenied, "offset beyond what DOS can address");
    return -1;
  }
  return static_cast<int32_t>(pos);
}

int32_t dos_file_length(int h) {
  if (!live(h)) return -1;
  // A size over INT32_MAX is cut to it on an image, while a host file that large is an error.
  if (auto* f = dos_image_file(h)) return static_cast<int32_t>(std::min<uint32_t>(f->file.entry.size, INT32_MAX));
  struct stat st;
  if (fstat(h, &st) != 0) {
    dos_fail_errno(errno);
    return -1;
  }
  if (st.st_size > INT32_MAX) {
    dos_fail(kDosErrAccessDenied, "file too large for DOS");
    return -1;
  }
  return static_cast<int32_t>(st.st_size);
}

int dos_delete(const char* p) {
  DosPath dp;
  std::string host;
  if (dos_parse_path(p, dp) && dos_is_image(dp.drive))
    return dos_drive_ready(dp.drive) && dos_image_exists(dp) ? dos_image_write_protect(dp.drive) : -1;
  if (!locate_existing(p, dp, host)) return -1;
  // unlink goes by the permissions of the directory, not of the file, so the host alone would
  // remove a file without its write bit.
  struct stat st;
  // DOS refuses to delete directories and read-only files.
  if (stat(host.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR))) {
    dos_fail(kDosErrAccessDenied, "access denied");
    return -1;
  }
  return dos_with_retry(dp.drive, [&] { return ::unlink(host.c_str()); }) == 0 ? 0 : -1;
}

int dos_rename(const char* a, const char* b) {
  DosPath from, to;
  std::string host_from, host_to;
  bool to_found;
  if (dos_parse_path(a, from) && dos_is_image(from.drive))
    return dos_drive_ready(from.drive) && dos_image_exists(from) ? dos_image_write_protect(from.drive) : -1;
  if (!locate_existing(a, from, host_from) || !locate(b, to, host_to, to_found)) return -1;
  if (from.drive != to.drive) {
    dos_fail(kDosErrNotSameDevice, "rename across drives");
    return -1;
  }
  // Unlike the host, DOS never replaces an existing file by renaming.
  if (to_found && host_to != host_from) {
    // Reached only when the new name resolves to another host entry. One that resolves back to the
    // source goes on to ::rename, which does nothing for two identical paths and succeeds.
    dos_fail(kDosErrAccessDenied, std::string("exists already: ") + b);
    return -1;
  }
  bool parent_found;
  dos_resolve_parent(to, parent_found);
  if (!parent_found) {
    dos_fail(kDosErrPathNotFound, std::string("no directory for ") + b);
    return -1;
  }
  return dos_with_retry(from.drive, [&] { return ::rename(host_from.c_str(), host_to.c_str()); }) == 0 ? 0
                                                                                                        : -1;
}

// The last name of a DOS path as the caller spelt it.
static std::string spelt_last_name(const char* path) {
  const std::string p = path ? path : "";
  // Takes what follows the last separator or drive colon: "C:\Docs\Read.me" gives "Read.me", "B:x"
  // gives "x", and a path that ends in a separator gives an empty name.
  const size_t cut = p.find_last_of("\\/:");
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

// Runs like dos_rename except that a file already at b is replaced, which ::rename does in one
// step. A directory at b is refused, since the host would let a source directory take the place of
// an empty one.
static int replace_file(const char* a, const char* b, bool as_spelt) {
  DosPath from, to;
  std::string host_from, host_to;
  bool to_found;
  if (dos_parse_path(a, from) && dos_is_image(from.drive))
    return dos_drive_ready(from.drive) && dos_image_exists(from) ? dos_image_write_protect(from.drive) : -1;
  if (!locate_existing(a, from, host_from) || !locate(b, to, host_to, to_found)) return -1;
  if (from.drive != to.drive) {
    dos_fail(kDosErrNotSameDevice, "rename across drives");
    return -1;
  }
  bool parent_found;
  dos_resolve_parent(to, parent_found);
  if (!parent_found) {
    dos_fail(kDosErrPathNotFound, std::string("no directory for ") + b);
    return -1;
  }
  struct stat st;
  if (to_found && stat(host_to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    dos_fail(kDosErrAccessDenied, "a directory is not a file");
    return -1;
  }
  // The caller's spelling is taken only if n83_exact turns it into the name the path was parsed
  // to, so that both stand for the same DOS name. Then "/home/README.TXT" with the spelling
  // "readme.txt" becomes "/home/readme.txt".
  const std::string spelt = spelt_last_name(b);
  if (as_spelt && !to_found && !to.parts.empty() && n83_exact(spelt) == to.parts.back())
    host_to = host_to.substr(0, host_to.rfind('/') + 1) + spelt;
  return dos_with_retry(from.drive, [&] { return ::rename(host_from.c_str(), host_to.c_str()); }) == 0 ? 0
                                                                                                        : -1;
}

int dos_replace(const char* a, const char* b) { return replace_file(a, b, false); }

int dos_replace_as_spelt(const char* a, const char* b) { return replace_file(a, b, true); }

bool dos_exists(const char* p) {
  DosPath dp;
  std::string host;
  bool found;
  if (!dos_parse_path(p, dp) || !dos_drive_ready(dp.drive)) return false;
  if (dos_is_image(dp.drive)) return dos_image_exists(dp);
  host = dos_resolve(dp, found);
  struct stat st;
  return found && stat(host.c_str(), &st) == 0;
}

int dos_lock(int h, bool exclusive) {
  if (!live(h)) return -1;
  // Nothing can change a file on a write-protected image.
  if (dos_image_file(h)) return 0;
  // Zero start and length, from the braces, cover the whole file however far it grows. The lock is
  // the process's: a second handle of this program on the same file meets no conflict, and closing
  // either one lets the lock go.
  struct flock lock{};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  // Process-owned locks, because they name their owner for the message.
  for (;;) {
    if (::fcntl(h, F_SETLK, &lock) == 0) return 0;
    if (errno != EINTR) break;
  }
  int err = errno;
  if (err != EAGAIN && err != EACCES) {
    if (err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS) return 0;
    dos_fail_errno(err);
    return -1;
  }
  std::string text = "in use by another program";
  // F_GETLK overwrites holder with the lock in the way. If that was let go meanwhile the type is
  // F_UNLCK, and the message does without the process number.
  struct flock holder = lock;
  if (::fcntl(h, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK && holder.l_pid > 0)
    text += " (process " + std::to_string(holder.l_pid) + ")";
  dos_fail(kDosErrLockViolation, text);
  return -1;
}

int dos_set_length(int h, uint32_t length) {
  if (!live(h)) return -1;
  if (dos_image_file(h)) return dos_image_write_protect(drive_of(h));
  return dos_with_retry(drive_of(h), [&] { return ::ftruncate(h, static_cast<off_t>(length)); }) == 0 ? 0 : -1;
}

int dos_reserve(int h, uint32_t offset, uint32_t count) {
  if (!live(h)) return -1;
  if (dos_image_file(h)) return kDosCannotReserve;
  // The host reserves past a limit on file sizes that a write then meets.
  rlimit most{};
  if (getrlimit(RLIMIT_FSIZE, &most) == 0 && most.rlim_cur != RLIM_INFINITY &&
      uint64_t{offset} + count > most.rlim_cur) {
    // EFBIG has no entry in dos_fail_errno, so this is recorded as kDosErrGeneral.
    dos_fail_errno(EFBIG);
    return -1;
  }
  // Keeps the errno of the last attempt, since errno itself may have changed by the time
  // dos_with_retry returns.
  int err = 0;
  int r = dos_with_retry(drive_of(h), [&] {
    // A count of 0 is refused by fallocate with EINVAL and so ends as kDosCannotReserve.
    int n = ::fallocate(h, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(count));
    err = n == 0 ? 0 : errno;
    return n;
  });
  if (r == 0) return 0;
  // The error is recorded already; only a lack of room is the disk's answer.
  return err == ENOSPC || err == EDQUOT || err == EFBIG ? -1 : kDosCannotReserve;
}

int dos_sync(int h) {
  if (!live(h)) return -1;
  if (dos_image_file(h)) return 0;
  // The data and what reading it back needs (the length), not the times.
  return dos_with_retry(drive_of(h), [&] { return ::fdatasync(h); }) == 0 ? 0 : -1;
}

int dos_sync_directory_of(const char* dos_path) {
  DosPath p;
  if (!dos_parse_path(dos_path, p) || !dos_drive_ready(p.drive)) return -1;
  if (dos_is_image(p.drive)) return 0;
  bool parent_found;
  // Only the parent has to exist; the file itself may just have been deleted.
  std::string dir = dos_resolve_parent(p, parent_found);
  if (!parent_found) {
    dos_fail(kDosErrPathNotFound, std::string("no directory for ") + (dos_path ? dos_path : ""));
    return -1;
  }
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    dos_fail_errno(errno);
    return -1;
  }
  int r = dos_with_retry(p.drive, [&] { return ::fsync(fd); });
  // Some file systems cannot sync a directory; their metadata is then as
  // safe as they make it.
  if (r != 0 && (errno == EINVAL || errno == EBADF)) r = 0;
  ::close(fd);
  return r == 0 ? 0 : -1;
}

int dos_get_file_time(int h, uint16_t& date, uint16_t& time) {
  if (!live(h)) return -1;
  if (auto* f = dos_image_file(h)) {
    date = f->file.entry.date;
    time = f->file.entry.time;
    return 0;
  }
  struct stat st;
  if (fstat(h, &st) != 0) {
    dos_fail_errno(errno);
    return -1;
  }
  dos_pack_host_time(st.st_mtime, date, time);
  return 0;
}

int dos_set_file_time(int h, uint16_t date, uint16_t time) {
  if (!live(h)) return -1;
  if (dos_image_file(h)) return dos_image_write_protect(drive_of(h));
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time alone; only the last-write time is set.
  times[0].tv_nsec = UTIME_OMIT;
  // DOS keeps seconds halved: 13:45:31 packs as 13 << 11 | 45 << 5 | 15 = 28079, so the odd second
  // is lost.
  times[1].tv_sec = static_cast<time_t>(dos_unpack_host_time(date, time));
  times[1].tv_nsec = 0;
  return dos_with_retry(drive_of(h), [&] { return ::futimens(h, times); }) == 0 ? 0 : -1;
}

}  // namespace kiv
