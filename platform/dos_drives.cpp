// Drive letters over host directories, DOS paths and their resolution to
// host paths through 8.3 names and aliases.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cerrno>
#include <cstring>

#include "platform/critical.h"
#include "platform/dos_attrib.h"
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

std::string strip_slash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string join(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The part of host below dir ("" for dir itself), or false when dir does
// not contain host.
bool below(const std::string& dir, const std::string& host, std::string& rest) {
  if (dir == "/") {
    rest = host.substr(1);
    return host[0] == '/';
  }
  if (host.compare(0, dir.size(), dir) != 0) return false;
  if (host.size() == dir.size()) {
    rest.clear();
    return true;
  }
  if (host[dir.size()] != '/') return false;
  rest = host.substr(dir.size() + 1);
  return true;
}

std::string real_or_same(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// The drive whose mapping is the longest one containing host, with the DOS
// components of the rest; -1 when none does.
int locate_host(const std::string& host, std::vector<std::string>& parts) {
  auto& s = dos_state();
  int best = -1;
  size_t best_len = 0;
  std::string best_rest;
  for (int d = 0; d < 26; ++d) {
    if (s.drives[d].host.empty()) continue;
    std::string root = real_or_same(s.drives[d].host);
    std::string rest;
    if (below(root, host, rest) && (best < 0 || root.size() > best_len)) {
      best = d;
      best_len = root.size();
      best_rest = rest;
    }
  }
  if (best < 0) return -1;
  parts.clear();
  std::string dir = real_or_same(s.drives[best].host);
  size_t i = 0;
  while (i < best_rest.size()) {
    size_t j = best_rest.find('/', i);
    if (j == std::string::npos) j = best_rest.size();
    std::string comp = best_rest.substr(i, j - i);
    i = j + 1;
    if (comp.empty()) continue;
    std::string dos;
    for (const auto& e : dos_list_names(dir))
      if (e.host == comp) dos = e.dos;
    if (dos.empty()) return -1;
    parts.push_back(dos);
    dir = join(dir, comp);
  }
  return best;
}

std::set<std::string> read_fstab() {
  std::set<std::string> points;
  FILE* f = std::fopen("/etc/fstab", "r");
  if (!f) return points;
  char line[1024];
  while (std::fgets(line, sizeof line, f)) {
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
  if (dir == "/" || !dos_state().mount_points.count(dir)) return true;
  struct stat parent;
  std::string up = dir.substr(0, dir.rfind('/'));
  if (stat(up.empty() ? "/" : up.c_str(), &parent) != 0) return true;
  return parent.st_dev != st.st_dev;
}

}  // namespace

void DosState::reset() {
  for (auto& d : drives) d = DosDrive{};
  drives[kDriveA].host = "/media/floppy";
  drives[kDriveA + 1].host = "/media/floppy1";
  drives[kDriveC].host = "/";
  current = kDriveC;
  start_dir = host_cwd();
  cwd_outside = false;
  last_error = 0;
  error_text.clear();
  handle_drive.clear();
  for (auto& search : searches) search = DosSearch{};
  next_serial = 1;
  mount_points = read_fstab();
}

DosState& dos_state() {
  static DosState s = [] {
    DosState fresh;
    fresh.reset();
    return fresh;
  }();
  return s;
}

void dos_fail(int code, const std::string& text) {
  dos_state().last_error = code;
  dos_state().error_text = text;
}

void dos_fail_errno(int err) {
  int code = kDosErrGeneral;
  switch (err) {
    case ENOENT: code = kDosErrFileNotFound; break;
    case ENOTDIR: code = kDosErrPathNotFound; break;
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
  dos_take_host_cwd();
  dos_state().last_error = 0;
  dos_state().error_text.clear();
  dos_critical_reset();
  printer_reset();
}

int dos_take_host_cwd() {
  auto& s = dos_state();
  std::string cwd = host_cwd();
  s.start_dir = cwd;
  std::vector<std::string> parts;
  int drive = cwd.empty() ? -1 : locate_host(cwd, parts);
  if (drive < 0) {
    s.cwd_outside = true;
    dos_fail(kDosErrPathNotFound, cwd.empty() ? std::string(std::strerror(errno))
                                              : "the directory " + cwd + " lies outside every mapped drive");
    return -1;
  }
  s.cwd_outside = false;
  s.current = drive;
  s.drives[drive].cwd = parts;
  return 0;
}

void dos_map_drive(char letter, const std::string& host_dir) {
  int d = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  if (d < 0 || d >= 26) return;
  auto& drive = dos_state().drives[d];
  drive.host = strip_slash(host_dir);
  drive.cwd.clear();
}

std::string dos_drive_host(int drive) {
  return drive >= 0 && drive < 26 ? dos_state().drives[drive].host : std::string();
}

std::string dos_start_dir() { return dos_state().start_dir; }

int dos_get_drive() { return dos_state().current; }

int dos_set_drive(int drive) {
  auto& s = dos_state();
  if (drive < 0 || drive >= 26 || s.drives[drive].host.empty()) {
    dos_fail(kDosErrBadDrive, "no such drive");
    return -1;
  }
  s.current = drive;
  s.cwd_outside = false;
  return 0;
}

int dos_drive_count() {
  int n = 0;
  for (int i = 0; i < 26; ++i)
    if (!dos_state().drives[i].host.empty()) n = i + 1;
  return n;
}

int dos_get_cwd(int drive, std::string& out) {
  auto& s = dos_state();
  if (drive == 0 && s.cwd_outside) {
    dos_fail(kDosErrPathNotFound, "the directory " + s.start_dir + " lies outside every mapped drive");
    return -1;
  }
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

bool dos_parse_path(const char* path, DosPath& out, bool wildcard_last) {
  auto& s = dos_state();
  std::string p = path ? path : "";
  for (auto& c : p)
    if (c == '/') c = '\\';
  out.drive = s.current;
  if (p.size() >= 2 && p[1] == ':') {
    int letter = std::toupper(static_cast<unsigned char>(p[0]));
    if (letter < 'A' || letter > 'Z') {
      dos_fail(kDosErrBadDrive, "invalid drive in " + p);
      return false;
    }
    out.drive = letter - 'A';
    p = p.substr(2);
  }
  if (s.drives[out.drive].host.empty()) {
    dos_fail(kDosErrBadDrive, std::string("drive ") + static_cast<char>('A' + out.drive) + ": is not mapped");
    return false;
  }
  out.parts.clear();
  if (p.empty() || p[0] != '\\') out.parts = s.drives[out.drive].cwd;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('\\', i);
    if (j == std::string::npos) j = p.size();
    std::string comp = p.substr(i, j - i);
    bool last = j == p.size();
    i = j + 1;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      if (out.parts.empty()) {
        dos_fail(kDosErrPathNotFound, "path goes above the root of its drive");
        return false;
      }
      out.parts.pop_back();
      continue;
    }
    std::string name = n83_normalize(comp, last && wildcard_last);
    if (name.empty()) {
      dos_fail(last ? kDosErrFileNotFound : kDosErrPathNotFound, "invalid DOS name " + comp);
      return false;
    }
    out.parts.push_back(name);
  }
  return true;
}

bool dos_drive_ready(int drive) {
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

// On a FAT mount the file system's own short names are the DOS names, in the
// directory's own order, as DOS itself would list them. false when the file
// system will not tell.
static bool list_fat_names(const std::string& host_dir, std::vector<NameEntry>& out) {
  int fd = ::open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct __fat_dirent d[2];
  int ret;
  while ((ret = ioctl(fd, VFAT_IOCTL_READDIR_BOTH, d)) > 0) {
    std::string short_name(d[0].d_name, strnlen(d[0].d_name, sizeof d[0].d_name));
    if (short_name == "." || short_name == "..") continue;
    std::string long_name = d[1].d_reclen ? std::string(d[1].d_name, strnlen(d[1].d_name, sizeof d[1].d_name))
                                          : short_name;
    for (auto& c : short_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out.push_back({short_name, long_name});
  }
  ::close(fd);
  if (ret < 0) out.clear();
  return ret == 0;
}

std::vector<NameEntry> dos_list_names(const std::string& host_dir) {
  std::vector<NameEntry> fat;
  if (dos_on_fat(host_dir) && list_fat_names(host_dir, fat)) return fat;
  std::vector<std::string> names;
  if (DIR* dir = opendir(host_dir.c_str())) {
    while (dirent* e = readdir(dir))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(dir);
  }
  return n83_assign(std::move(names));
}

std::string dos_resolve(const DosPath& path, bool& found) {
  std::string h = dos_state().drives[path.drive].host;
  found = true;
  for (const auto& part : path.parts) {
    std::string next;
    if (found) {
      struct stat st;
      if (lstat(join(h, part).c_str(), &st) == 0) {
        next = part;  // an upper-case host name always owns its own DOS name
      } else {
        for (const auto& e : dos_list_names(h))
          if (e.dos == part) next = e.host;
      }
    }
    if (next.empty()) {
      found = false;
      next = part;
    }
    h = join(h, next);
  }
  return h;
}

std::string dos_resolve_parent(const DosPath& path, bool& parent_found) {
  DosPath parent = path;
  if (!parent.parts.empty()) parent.parts.pop_back();
  return dos_resolve(parent, parent_found);
}

std::string dos_host_path(const char* dos_path) {
  DosPath p;
  if (!dos_parse_path(dos_path, p)) return "";
  bool found;
  return dos_resolve(p, found);
}

std::string dos_path_of_host(const std::string& host_path) {
  std::vector<std::string> parts;
  int drive = locate_host(real_or_same(host_path), parts);
  if (drive < 0) return "";
  std::string out = std::string(1, static_cast<char>('A' + drive)) + ":";
  for (const auto& part : parts) out += "\\" + part;
  return parts.empty() ? out + "\\" : out;
}

int dos_chdir(const char* dos_path) {
  DosPath p;
  if (!dos_parse_path(dos_path, p) || !dos_drive_ready(p.drive)) return -1;
  bool found;
  std::string host = dos_resolve(p, found);
  struct stat st;
  if (!found || stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    dos_fail(kDosErrPathNotFound, std::string("no directory ") + (dos_path ? dos_path : ""));
    return -1;
  }
  dos_state().drives[p.drive].cwd = p.parts;
  if (p.drive == dos_state().current) dos_state().cwd_outside = false;
  return 0;
}

int dos_mkdir(const char* dos_path) {
  DosPath p;
  if (!dos_parse_path(dos_path, p) || p.parts.empty() || !dos_drive_ready(p.drive)) return -1;
  bool found;
  std::string host = dos_resolve(p, found);
  if (found) {
    dos_fail(kDosErrAccessDenied, "it exists already");
    return -1;
  }
  return dos_with_retry(p.drive, [&] { return ::mkdir(host.c_str(), 0777); }) == 0 ? 0 : -1;
}

int dos_rmdir(const char* dos_path) {
  DosPath p;
  if (!dos_parse_path(dos_path, p) || p.parts.empty() || !dos_drive_ready(p.drive)) return -1;
  bool found;
  std::string host = dos_resolve(p, found);
  return dos_with_retry(p.drive, [&] { return ::rmdir(host.c_str()); }) == 0 ? 0 : -1;
}

}  // namespace kiv
