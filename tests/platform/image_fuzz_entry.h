// Shared by the image fuzz target and the replay of its corpus: mounts an
// image held in memory and reads all of it that can be read.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/critical.h"
#include "platform/fat_image.h"

namespace kiv {

// Entries visited; damaged parts are skipped, never trusted.
inline long fuzz_image_walk(const uint8_t* data, size_t size) {
  constexpr int kMaxDepth = 8;
  constexpr long kMaxVisits = 2000;  // directories that contain themselves
  FatImage image;
  auto reader = [data, size](uint64_t off, void* buf, size_t n) {
    if (off > size || n > size - off) return int{kCritSectorNotFound};
    std::memcpy(buf, data + off, n);
    return 0;
  };
  if (image.mount(reader, size) != 0) return 0;
  long visited = static_cast<long>(image.free_clusters() > 0);
  std::string label;
  uint16_t date, time;
  if (image.label(label, date, time) == 0 && !label.empty()) ++visited;
  std::vector<uint8_t> buf(4096);
  struct Walk {
    const FatImage& image;
    std::vector<uint8_t>& buf;
    long& visited;
    void dir(uint32_t cluster, int depth) {
      std::vector<FatEntry> entries;
      if (depth > kMaxDepth || image.list(cluster, entries) != 0) return;
      for (const auto& e : entries) {
        if (++visited > kMaxVisits) return;
        if (e.name == "." || e.name == "..") continue;
        if (e.is_dir()) {
          dir(e.start, depth + 1);
          continue;
        }
        FatFile f;
        if (image.open(e, f) != 0) continue;
        uint32_t got = 0;
        for (uint32_t at = 0; image.read(f, at, buf.data(), static_cast<uint32_t>(buf.size()), got) == 0 && got;
             at += got) {
        }
      }
    }
  } walk{image, buf, visited};
  walk.dir(0, 0);
  return visited;
}

}  // namespace kiv
