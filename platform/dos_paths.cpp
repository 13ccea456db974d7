// DOS paths and their resolution to host paths through 8.3 names and
// aliases, and back.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/msdos_fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "platform/dos_attrib.h"
#include "platform/dos_internal.h"

namespace kiv {
namespace {

// A dir ending in '/' gets no second one, so "/" and "a" give "/a". dos_list_names keys its
// aliases by the directory string, so a doubled slash would open a separate set of aliases for the
// same directory.
std::string join(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The part of host below dir ("" for dir itself), or false when dir does
// not contain host.
bool below(const std::string& dir, const std::string& host, std::string& rest) {
  // The root already ends in its separator. The general test below would look one character too
  // far: for "/usr" it would find 'u' instead of '/'.
  if (dir == "/") {
    rest = host.substr(1);
    return host[0] == '/';
  }
  if (host.compare(0, dir.size(), dir) != 0) return false;
  if (host.size() == dir.size()) {
    rest.clear();
    return true;
  }
  // The match must end at a component boundary: "/home/a" holds "/home/a/x" with rest "x", but not
  // "/home/ab".
  if (host[dir.size()] != '/') return false;
  rest = host.substr(dir.size() + 1);
  return true;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A path that realpath cannot resolve, such as that of a missing file, comes back unchanged with
// its symbolic links still in it.
std::string real_or_same(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

}  // namespace

int dos_locate_host(const std::string& host, std::vector<std::string>& parts) {
  return dos_locate_host(dos_state(), host, parts);
}

// host is compared as text with resolved drive roots, so it must be resolved too. A result of -1
// leaves parts as it was; kDosUnnamed leaves the names found up to the component that has none.
int dos_locate_host(DosState& s, const std::string& host, std::vector<std::string>& parts) {
  int best = -1;
  size_t best_len = 0;
  std::string best_rest;
  for (int d = 0; d < 26; ++d) {
    if (s.drives[d].host.empty() || s.drives[d].image) continue;
    std::string root = real_or_same(s.drives[d].host);
    std::string rest;
    // The longest root wins, so with C: on /dos and D: on /dos/games, the file /dos/games/x
    // belongs to D:. When two drives share a root, the lower letter keeps it.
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
    bool readable;
    // An alias depends on the other names in its directory, so each level is listed in full. The
    // listing also records the aliases it assigns.
    for (const auto& e : dos_list_names(s, dir, &readable))
      if (e.host == comp) dos = e.dos;
    // A directory one may pass through but not list still lends its
    // children the names they would have.
    if (dos.empty() && !readable) dos = n83_exact(comp);
    if (dos.empty()) return kDosUnnamed;
    parts.push_back(dos);
    // The descent follows the host name, since the next listing needs a host directory.
    dir = join(dir, comp);
  }
  return best;
}

// On success out.parts runs from the root of the drive, without "." or "..". With a current
// directory of A\B on C:, "C:..\X" gives A and X. A null path counts as empty and gives the
// current directory.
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
  bool relative = p.empty() || p[0] != '\\';
  // Without a current directory a relative name would land in the root.
  if (relative && out.drive == s.current && !s.cwd_problem.empty()) {
    dos_fail(kDosErrPathNotFound, s.cwd_problem);
    return false;
  }
  // Each drive has its own current directory, so "D:X" starts from that of D: even while C: is
  // current.
  if (relative) out.parts = s.drives[out.drive].cwd;
  size_t i = 0;
  // The bound includes p.size(), so a trailing backslash yields one more, empty component. In "A\"
  // the A is therefore not the last: it may hold no wildcards, and if invalid it is reported as a
  // missing path, not a missing file.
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
    // The long name falls back to the short one before that is upper-cased below, so the host name
    // keeps the case the file system reported. A d_reclen of 0 in the second entry means there is
    // no long name.
    std::string long_name = d[1].d_reclen ? std::string(d[1].d_name, strnlen(d[1].d_name, sizeof d[1].d_name))
                                          : short_name;
    for (auto& c : short_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out.push_back({short_name, long_name});
  }
  ::close(fd);
  // A negative result may come after some entries were read; they are dropped so that no partial
  // listing is left.
  if (ret < 0) out.clear();
  return ret == 0;
}

std::vector<NameEntry> dos_list_names(const std::string& host_dir, bool* readable) {
  return dos_list_names(dos_state(), host_dir, readable);
}

// An empty result can mean an empty directory or one that cannot be opened; only readable tells
// them apart. On a FAT mount the stored aliases are neither used nor changed.
std::vector<NameEntry> dos_list_names(DosState& s, const std::string& host_dir, bool* readable) {
  if (readable) *readable = true;
  std::vector<NameEntry> fat;
  if (dos_on_fat(host_dir) && list_fat_names(host_dir, fat)) return fat;
  std::vector<std::string> names;
  DIR* dir = opendir(host_dir.c_str());
  if (!dir) {
    if (readable) *readable = false;
    return {};
  }
  while (dirent* e = readdir(dir))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  closedir(dir);
  // This refers to the stored map, so the aliases assigned now are handed to n83_assign again on
  // the next call.
  std::map<std::string, std::string>& given = s.aliases[host_dir];
  std::vector<NameEntry> assigned = n83_assign(std::move(names), given);
  // A gone entry keeps its alias for its return only while no other holds it.
  std::map<std::string, std::string> kept;
  std::set<std::string> used;
  for (const auto& e : assigned) {
    used.insert(e.dos);
    // A name that is its own DOS name needs no memory, as n83_exact gives it again each time.
    if (e.dos != n83_exact(e.host)) kept[e.host] = e.dos;
  }
  for (const auto& [host, dos] : given)
    if (!kept.count(host) && !used.count(dos)) kept.emplace(host, dos);
  // Replaced only now, because the loop above still reads the old aliases.
  given = std::move(kept);
  return assigned;
}

// After the first component that is not found, the rest are appended as their DOS names. The
// result is then the host path a new file would get, and found is false. A path without parts
// gives the drive's root with found true, without looking at the disk.
std::string dos_resolve(const DosPath& path, bool& found) {
  std::string h = dos_state().drives[path.drive].host;
  found = true;
  for (const auto& part : path.parts) {
    std::string next;
    if (found) {
      struct stat st;
      // lstat lets a symbolic link with a missing target count as an existing entry. A hit here
      // also spares listing the directory.
      if (lstat(join(h, part).c_str(), &st) == 0) {
        next = part;  // an upper-case host name always owns its own DOS name
      } else {
        bool readable;
        for (const auto& e : dos_list_names(h, &readable))
          if (e.dos == part) next = e.host;
        // Where the directory cannot be listed its aliases are unknown, so the lower-case spelling
        // is the one other name tried.
        if (next.empty() && !readable && lstat(join(h, lower(part)).c_str(), &st) == 0) next = lower(part);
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
  // The root has no parent, so it stands as its own.
  if (!parent.parts.empty()) parent.parts.pop_back();
  return dos_resolve(parent, parent_found);
}

// The file need not exist, as found is dropped; an empty result means failure, with the DOS error
// set.
std::string dos_host_path(const char* dos_path) {
  DosPath p;
  if (!dos_parse_path(dos_path, p)) return "";
  // Nothing on an image is a host file.
  if (dos_is_image(p.drive)) {
    dos_fail(kDosErrAccessDenied, "a diskette image holds no host files");
    return "";
  }
  bool found;
  return dos_resolve(p, found);
}

std::string dos_path_of_host(const std::string& host_path) {
  std::vector<std::string> parts;
  int drive = dos_locate_host(real_or_same(host_path), parts);
  if (drive < 0) return "";
  std::string out = std::string(1, static_cast<char>('A' + drive)) + ":";
  for (const auto& part : parts) out += "\\" + part;
  // The root keeps its backslash, as in "C:\", because "C:" alone would mean the drive's current
  // directory.
  return parts.empty() ? out + "\\" : out;
}

}  // namespace kiv
