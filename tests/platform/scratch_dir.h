// A directory of the run's own for the fuzz entries, in memory where the
// host has such a file system, removed when the run ends normally.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kiv {

// "/tmp" when none can be made.
inline std::string make_run_scratch_dir(const char* prefix) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return "/tmp";
  // The paths are kept apart from the strings, which are gone by the time the
  // exit handler runs; a run makes one or two.
  static char made[4][256];
  static int count = 0;
  if (count == 4) return pattern;
  std::snprintf(made[count], sizeof made[count], "%s", pattern.c_str());
  if (++count == 1)
    std::atexit([] {
      for (int i = 0; i < count; ++i) {
        std::error_code ignored;
        std::filesystem::remove_all(made[i], ignored);
      }
    });
  return pattern;
}

}  // namespace kiv
