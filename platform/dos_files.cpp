// Provisional DOS file services: drive mapping, case-insensitive path
// resolution and plain POSIX file calls.
#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <vector>

namespace kiv {
namespace {

struct Drive {
  std::string host;  // "" = not mapped
  std::vector<std::string> cwd;
};

struct DosState {
  std::array<Drive, 26> drives;
  int current = 2;
  void reset() {
    for (auto& d : drives) d = Drive{};
    drives[2].host = "/";
    current = 2;
    char buf[4096];
    if (getcwd(buf, sizeof buf)) {
      std::string p = buf;
      size_t i = 1;
      while (i < p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string part = p.substr(i, j - i);
        for (auto& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!part.empty()) drives[2].cwd.push_back(part);
        i = j + 1;
      }
    }
  }
  DosState() { reset(); }
};

DosState& state() {
  static DosState s;
  return s;
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Splits a DOS path into a drive and absolute components; false when invalid.
bool split(const char* path, int& drive, std::vector<std::string>& parts) {
  std::string p = path ? path : "";
  for (auto& c : p) if (c == '/') c = '\\';
  drive = state().current;
  if (p.size() >= 2 && p[1] == ':') {
    if (!std::isalpha(static_cast<unsigned char>(p[0]))) return false;
    drive = std::toupper(static_cast<unsigned char>(p[0])) - 'A';
    p = p.substr(2);
  }
  if (state().drives[drive].host.empty()) return false;
  parts.clear();
  if (p.empty() || p[0] != '\\') parts = state().drives[drive].cwd;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('\\', i);
    if (j == std::string::npos) j = p.size();
    std::string part = p.substr(i, j - i);
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(upper(part));
    }
    i = j + 1;
  }
  return true;
}

std::string find_entry(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.c_str());
  if (!d) return name;
  std::string found = name;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

std::string host_of(int drive, const std::vector<std::string>& parts) {
  std::string h = state().drives[drive].host;
  for (const auto& part : parts) {
    if (h.empty() || h.back() != '/') h += '/';
    h += find_entry(h, part);
  }
  return h;
}

}  // namespace

void dos_reset() { state().reset(); }

void dos_map_drive(char letter, const std::string& host_dir) {
  auto& d = state().drives[std::toupper(static_cast<unsigned char>(letter)) - 'A'];
  d.host = host_dir;
  d.cwd.clear();
}

int dos_get_drive() { return state().current; }

int dos_set_drive(int drive) {
  if (drive < 0 || drive >= 26 || state().drives[drive].host.empty()) return -1;
  state().current = drive;
  return 0;
}

int dos_drive_count() {
  int n = 0;
  for (int i = 0; i < 26; ++i) if (!state().drives[i].host.empty()) n = i + 1;
  return n;
}

int dos_get_cwd(int drive, std::string& out) {
  int d = drive == 0 ? state().current : drive - 1;
  if (d < 0 || d >= 26 || state().drives[d].host.empty()) return -1;
  out.clear();
  for (const auto& part : state().drives[d].cwd) {
    if (!out.empty()) out += '\\';
    out += part;
  }
  return 0;
}

std::string dos_host_path(const char* dos_path) {
  int drive;
  std::vector<std::string> parts;
  if (!split(dos_path, drive, parts)) return "";
  return host_of(drive, parts);
}

int dos_chdir(const char* dos_path) {
  int drive;
  std::vector<std::string> parts;
  if (!split(dos_path, drive, parts)) return -1;
  struct stat st;
  if (stat(host_of(drive, parts).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  state().drives[drive].cwd = parts;
  return 0;
}

int dos_mkdir(const char* p) {
  std::string h = dos_host_path(p);
  return !h.empty() && mkdir(h.c_str(), 0777) == 0 ? 0 : -1;
}

int dos_rmdir(const char* p) {
  std::string h = dos_host_path(p);
  return !h.empty() && rmdir(h.c_str()) == 0 ? 0 : -1;
}

static int open_host(const char* p, int flags) {
  std::string h = dos_host_path(p);
  if (h.empty()) return -1;
  return ::open(h.c_str(), flags | O_CLOEXEC, 0666);
}

int dos_open(const char* p, int mode) {
  int flags = mode == kDosRead ? O_RDONLY : mode == kDosWrite ? O_WRONLY : O_RDWR;
  return open_host(p, flags);
}
int dos_create(const char* p) { return open_host(p, O_RDWR | O_CREAT | O_TRUNC); }
int dos_create_new(const char* p) { return open_host(p, O_RDWR | O_CREAT | O_EXCL); }
int dos_close(int h) { return ::close(h) == 0 ? 0 : -1; }
int32_t dos_read(int h, void* b, uint32_t n) { return static_cast<int32_t>(::read(h, b, n)); }
int32_t dos_write(int h, const void* b, uint32_t n) { return static_cast<int32_t>(::write(h, b, n)); }
int32_t dos_read_at(int h, void* b, uint32_t n, uint32_t off) {
  return static_cast<int32_t>(::pread(h, b, n, off));
}
int32_t dos_write_at(int h, const void* b, uint32_t n, uint32_t off) {
  return static_cast<int32_t>(::pwrite(h, b, n, off));
}
int32_t dos_seek(int h, int32_t off, int whence) {
  int w = whence == kSeekSet ? SEEK_SET : whence == kSeekCur ? SEEK_CUR : SEEK_END;
  return static_cast<int32_t>(::lseek(h, off, w));
}
int32_t dos_file_length(int h) {
  struct stat st;
  return fstat(h, &st) == 0 ? static_cast<int32_t>(st.st_size) : -1;
}
int dos_delete(const char* p) {
  std::string h = dos_host_path(p);
  return !h.empty() && ::unlink(h.c_str()) == 0 ? 0 : -1;
}
int dos_rename(const char* a, const char* b) {
  std::string ha = dos_host_path(a), hb = dos_host_path(b);
  return !ha.empty() && !hb.empty() && ::rename(ha.c_str(), hb.c_str()) == 0 ? 0 : -1;
}
bool dos_exists(const char* p) {
  std::string h = dos_host_path(p);
  struct stat st;
  return !h.empty() && stat(h.c_str(), &st) == 0;
}

}  // namespace kiv
