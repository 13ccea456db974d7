// Drive letters over host directories, their current directories, their
// readiness, and the directory services.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/critical.h"
#include "platform/dos_internal.h"
#include "platform/printer.h"

namespace kiv {
namespace {

constexpr int kDriveA = 0;
constexpr int kDriveC = 2;

std::string host_cwd() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// The root "/" keeps its slash, while "/mnt/a//" becomes "/mnt/a". Mount points and the
// directories given to dos_map_drive both pass through here, so holds_medium can look one up among
// the other by plain text.
std::string strip_slash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}


std::set<std::string> read_fstab() {
  std::set<std::string> points;
  FILE* f = std::fopen("/etc/fstab", "r");
  // Without a readable fstab the set stays empty, and holds_medium then takes every directory as
  // holding a medium.
  if (!f) return points;
  char line[1024];
  while (std::fgets(line, sizeof line, f)) {
    // The options field starts empty, so a line with only three fields is still accepted; one with
    // fewer is skipped.
    char device[512], point[512], type[64], options[512] = "";
    if (line[0] == '#' || std::sscanf(line, "%511s %511s %63s %511s", device, point, type, options) < 3) continue;
    // A bind mount shares its device number with its source: it cannot be told apart.
    if (point[0] == '/' && !std::strstr(options, "bind")) points.insert(strip_slash(point));
  }
  std::fclose(f);
  return points;
}

// An empty mount point is a drive with its door open.
bool holds_medium(const std::string& dir, const struct stat& st) {
  // Only a listed mount point can be empty; an ordinary directory counts as a medium whatever it
  // holds.
  if (dir == "/" || !dos_state().mount_points.count(dir)) return true;
  struct stat parent;
  std::string up = dir.substr(0, dir.rfind('/'));
  if (stat(up.empty() ? "/" : up.c_str(), &parent) != 0) return true;
  // A mounted file system has a device number of its own; equal numbers mean that nothing is
  // mounted on dir.
  return parent.st_dev != st.st_dev;
}

// false, with the reason in cwd_problem, when the host's current directory
// cannot be a DOS one.
bool take_host_cwd(DosState& s) {
  std::string cwd = host_cwd();
  // Saved at once, since the calls below may change errno; it is used only when cwd is empty.
  int err = errno;
  s.start_dir = cwd;
  std::vector<std::string> parts;
  int drive = cwd.empty() ? -1 : dos_locate_host(s, cwd, parts);
  if (drive < 0) {
    if (cwd.empty())
      s.cwd_problem = std::string("the current directory cannot be read: ") + std::strerror(err);
    else if (drive == kDosUnnamed)
      s.cwd_problem = "the directory " + cwd + " has no DOS name: a directory above it cannot be read";
    else
      s.cwd_problem = "the directory " + cwd + " lies outside every mapped drive";
    // The current drive and its directory stay as they were; cwd_problem makes dos_get_cwd(0) fail
    // until dos_set_drive or a dos_chdir on the current drive clears it.
    return false;
  }
  s.cwd_problem.clear();
  s.current = drive;
  s.drives[drive].cwd = parts;
  return true;
}

}  // namespace

void DosState::reset() {
  for (auto& d : drives) d = DosDrive{};
  drives[kDriveA].host = "/media/floppy";
  drives[kDriveA + 1].host = "/media/floppy1";
  drives[kDriveC].host = "/";
  current = kDriveC;
  start_dir = host_cwd();
  cwd_problem.clear();
  last_error = 0;
  error_text.clear();
  dos_unmap_all(views);
  handle_drive.clear();
  image_files.clear();
  next_image_handle = 0;
  for (auto& search : searches) search = DosSearch{};
  next_serial = 1;
  use_clock = 0;
  mount_points = read_fstab();
  aliases.clear();
}

DosState& dos_state() {
  // Relative paths mean the host's current directory from the first call on,
  // not only after dos_reset.
  static DosState s = [] {
    // Built apart and passed to take_host_cwd by reference: a call to dos_state() from in here
    // would enter the initialisation of s again before it is done.
    DosState fresh;
    fresh.reset();
    take_host_cwd(fresh);
    return fresh;
  }();
  return s;
}

void dos_fail(int code, const std::string& text) {
  dos_state().last_error = code;
  dos_state().error_text = text;
}

// An errno not listed gives kDosErrGeneral, while the text still carries the host's own reason.
void dos_fail_errno(int err) {
  int code = kDosErrGeneral;
  switch (err) {
    case ENOENT: code = kDosErrFileNotFound; break;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: code = kDosErrPathNotFound; break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENOTEMPTY: code = kDosErrAccessDenied; break;
    case EMFILE:
    case ENFILE: code = kDosErrTooManyFiles; break;
    case EBADF: code = kDosErrBadHandle; break;
    case EEXIST: code = kDosErrFileExists; break;
    case EXDEV: code = kDosErrNotSameDevice; break;
    case EROFS: code = kDosErrWriteProtect; break;
    case ENOMEDIUM: code = kDosErrNotReady; break;
  }
  dos_fail(code, std::strerror(err));
}

int dos_last_error() { return dos_state().last_error; }
std::string dos_error_text() { return dos_state().error_text; }

void dos_reset() {
  dos_state().reset();
  // May record an error of its own, so the error is cleared after it; cwd_problem is left, and
  // dos_get_cwd(0) still reports it.
  dos_take_host_cwd();
  dos_state().last_error = 0;
  dos_state().error_text.clear();
  dos_critical_reset();
  printer_reset();
}

int dos_take_host_cwd() {
  auto& s = dos_state();
  if (take_host_cwd(s)) return 0;
  dos_fail(kDosErrPathNotFound, s.cwd_problem);
  return -1;
}

void dos_map_drive(char letter, const std::string& host_dir) {
  int d = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  if (d < 0 || d >= 26) return;
  auto& drive = dos_state().drives[d];
  std::string label = drive.label;
  drive = DosDrive{};
  drive.host = strip_slash(host_dir);
  drive.label = label;
}

std::string dos_drive_host(int drive) {
  return drive >= 0 && drive < 26 ? dos_state().drives[drive].host : std::string();
}

std::string dos_start_dir() { return dos_state().start_dir; }

int dos_get_drive() { return dos_state().current; }

char dos_drive_letter() { return static_cast<char>('A' + dos_get_drive()); }

// Asks only for a mapping, not for a medium: a drive that is not ready can be made current, and
// the failure comes with the first call that runs dos_drive_ready.
int dos_set_drive(int drive) {
  auto& s = dos_state();
  if (drive < 0 || drive >= 26 || s.drives[drive].host.empty()) {
    dos_fail(kDosErrBadDrive, "no such drive");
    return -1;
  }
  s.current = drive;
  s.cwd_problem.clear();
  return 0;
}

int dos_drive_count() {
  // Gaps count: with only A: and C: mapped the last hit is i = 2 and the result 3.
  int n = 0;
  for (int i = 0; i < 26; ++i)
    if (!dos_state().drives[i].host.empty()) n = i + 1;
  return n;
}

int dos_get_cwd(int drive, std::string& out) {
  auto& s = dos_state();
  if (drive == 0 && !s.cwd_problem.empty()) {
    dos_fail(kDosErrPathNotFound, s.cwd_problem);
    return -1;
  }
  // Drive numbers here are one higher than the index: 3 gives 2, which is C:. A number given
  // outright passes the cwd_problem check above even if it names the current drive.
  int d = drive == 0 ? s.current : drive - 1;
  if (d < 0 || d >= 26 || s.drives[d].host.empty()) {
    dos_fail(kDosErrBadDrive, "no such drive");
    return -1;
  }
  out.clear();
  for (const auto& part : s.drives[d].cwd) {
    if (!out.empty()) out += '\\';
    out += part;
  }
  return 0;
}

// The drive must be 0 to 25, as it indexes the table directly. Each retry answer looks at the
// directory afresh, so a medium put in meanwhile is found; the loop lasts as long as the handler
// asks for it.
bool dos_drive_ready(int drive) {
  if (dos_is_image(drive)) return dos_image_ready(drive) != nullptr;
  auto& d = dos_state().drives[drive];
  for (;;) {
    struct stat st;
    if (stat(d.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && holds_medium(d.host, st)) return true;
    if (!dos_critical_error(drive, kCritNotReady)) {
      dos_fail(kDosErrNotReady, std::string("drive ") + static_cast<char>('A' + drive) +
                                    ": is not ready (" + d.host + " is missing)");
      return false;
    }
  }
}

int dos_chdir(const char* dos_path) {
  DosPath p;
  if (!dos_parse_path(dos_path, p) || !dos_drive_ready(p.drive)) return -1;
  if (dos_is_image(p.drive)) return dos_image_chdir(p);
  bool found;
  std::string host = dos_resolve(p, found);
  struct stat st;
  if (!found || stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    dos_fail(kDosErrPathNotFound, std::string("no directory ") + (dos_path ? dos_path : ""));
    return -1;
  }
  // The components are stored, not a host path, and the current drive does not change: a path on
  // D: given while C: is current sets only D:'s directory.
  dos_state().drives[p.drive].cwd = p.parts;
  if (p.drive == dos_state().current) dos_state().cwd_problem.clear();
  return 0;
}

// The directory named by a path other than a drive's root; false with the
// error recorded.
bool locate_dir(const char* dos_path, DosPath& p) {
  if (!dos_parse_path(dos_path, p)) return false;
  // The root is refused before the drive is looked at, so that such a path never brings up the
  // critical-error handler.
  if (p.parts.empty()) {
    dos_fail(kDosErrAccessDenied, "a drive's root cannot be made or removed");
    return false;
  }
  if (!dos_drive_ready(p.drive)) return false;
  if (dos_is_image(p.drive)) {
    dos_image_write_protect(p.drive);
    return false;
  }
  return true;
}

int dos_mkdir(const char* dos_path) {
  DosPath p;
  if (!locate_dir(dos_path, p)) return -1;
  bool found, parent_found;
  std::string host = dos_resolve(p, found);
  if (found) {
    dos_fail(kDosErrAccessDenied, "it exists already");
    return -1;
  }
  // Asked apart from the directory itself, so that a missing parent is told as a path error and
  // not by mkdir.
  dos_resolve_parent(p, parent_found);
  if (!parent_found) {
    dos_fail(kDosErrPathNotFound, std::string("no directory for ") + dos_path);
    return -1;
  }
  return dos_with_retry(p.drive, [&] { return ::mkdir(host.c_str(), 0777); }) == 0 ? 0 : -1;
}

int dos_rmdir(const char* dos_path) {
  DosPath p;
  if (!locate_dir(dos_path, p)) return -1;
  bool found;
  std::string host = dos_resolve(p, found);
  if (!found) {
    dos_fail(kDosErrPathNotFound, std::string("no directory ") + dos_path);
    return -1;
  }
  // The drive would be left in a directory that no longer exists.
  if (p.parts == dos_state().drives[p.drive].cwd) {
    dos_fail(kDosErrCurrentDirectory, "it is the current directory of its drive");
    return -1;
  }
  // The host itself refuses a directory that still has entries.
  return dos_with_retry(p.drive, [&] { return ::rmdir(host.c_str()); }) == 0 ? 0 : -1;
}

}  // namespace kiv
