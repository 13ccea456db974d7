// A scratch host directory for DOS-layer tests, removed afterwards.
#pragma once

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dos.h"

namespace kiv::test {

// Sets an environment variable for one scope.
struct EnvVar {
  std::string name;
  bool had;
  std::string old;
  EnvVar(const char* n, const char* value) : name(n) {
    const char* v = std::getenv(n);
    had = v != nullptr;
    if (had) old = v;
    if (value)
      setenv(n, value, 1);
    else
      unsetenv(n);
  }
  ~EnvVar() {
    if (had)
      setenv(name.c_str(), old.c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

struct TempDir {
  std::string path;
  // An 8.3 name of its own, so that its DOS name does not depend on the
  // other scratch directories that parallel tests make beside it.
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvXXXXXX").string();
    path = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path, ec);
  }
  std::string at(const std::string& rel) const { return path + "/" + rel; }
  void file(const std::string& rel, const std::string& text = "") const {
    std::ofstream(at(rel), std::ios::binary) << text;
  }
  void dir(const std::string& rel) const { std::filesystem::create_directories(at(rel)); }
  void mtime(const std::string& rel, time_t when) const {
    struct utimbuf t{when, when};
    utime(at(rel).c_str(), &t);
  }
};

// The whole content of a host file.
inline std::string slurp(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test starts from the defaults and leaves them behind.
struct DosReset {
  DosReset() { dos_reset(); }
  ~DosReset() { dos_reset(); }
};

}  // namespace kiv::test
