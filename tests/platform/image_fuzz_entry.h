// Shared by the image fuzz targets and the replay of their corpora: opens a
// medium held in memory, or written to a scratch file, and reads all of it
// that can be read.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/archive_medium.h"
#include "platform/critical.h"
#include "platform/dsk_image.h"
#include "platform/fat_image.h"
#include "platform/imd_image.h"
#include "platform/medium_open.h"
#include "tests/platform/scratch_dir.h"

namespace kiv {

// Entries visited; damaged parts are skipped, never trusted.
inline long fuzz_medium_walk(const Medium& medium) {
  constexpr int kMaxDepth = 8;
  constexpr long kMaxVisits = 2000;  // directories that contain themselves
  const DosFreeSpace space = medium.space();
  long visited = static_cast<long>(space.avail_clusters > 0);
  std::string label;
  uint16_t date, time;
  if (medium.label(label, date, time) == 0 && !label.empty()) ++visited;
  std::vector<uint8_t> buf(4096);
  struct Walk {
    const Medium& medium;
    std::vector<uint8_t>& buf;
    long& visited;
    void dir(uint32_t start, int depth) {
      std::vector<MediumEntry> entries;
      if (depth > kMaxDepth || medium.list(start, entries) != 0) return;
      for (const auto& e : entries) {
        if (++visited > kMaxVisits) return;
        if (e.name == "." || e.name == "..") continue;
        if (e.is_dir()) {
          dir(e.start, depth + 1);
          continue;
        }
        MediumFile f;
        if (medium.open(e, f) != 0) continue;
        uint32_t got = 0;
        for (uint32_t at = 0; medium.read(f, at, buf.data(), static_cast<uint32_t>(buf.size()), got) == 0 && got;
             at += got) {
        }
      }
    }
  } walk{medium, buf, visited};
  walk.dir(0, 0);
  return visited;
}

// A raw FAT image.
inline long fuzz_image_walk(const uint8_t* data, size_t size) {
  FatImage image;
  auto reader = [data, size](uint64_t off, void* buf, size_t n) {
    if (off > size || n > size - off) return int{kCritSectorNotFound};
    std::memcpy(buf, data + off, n);
    return 0;
  };
  if (image.mount(reader, size) != 0) return 0;
  return fuzz_medium_walk(image);
}

// A directory of the run's own; the scratch files of libdsk go there too.
inline const std::string& fuzz_media_dir() {
  static const std::string dir = [] {
    std::string made = make_run_scratch_dir("kivmedia");
    if (made != "/tmp") setenv("TMPDIR", made.c_str(), 1);
    return made;
  }();
  return dir;
}

// A sector image in memory, of one format: ImageDisk, or one of libdsk's.
inline long fuzz_sectors_walk(const uint8_t* data, size_t size) {
  fuzz_media_dir();
  auto bytes = std::make_shared<const std::vector<uint8_t>>(data, data + size);
  std::shared_ptr<const Medium> medium;
  if (medium_open_bytes(bytes, medium) != 0) return 0;
  return fuzz_medium_walk(*medium);
}
inline long fuzz_imd_walk(const uint8_t* data, size_t size) {
  return imd_signature(data, size) ? fuzz_sectors_walk(data, size) : 0;
}
inline long fuzz_dsk_walk(const uint8_t* data, size_t size) {
  return dsk_driver_for(data, size) ? fuzz_sectors_walk(data, size) : 0;
}

// A host file: an archive (each medium of its stack) or a CD-ROM image.
inline long fuzz_file_walk(const uint8_t* data, size_t size) {
  const std::string path = fuzz_media_dir() + "/medium";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  long visited = 0;
  for (const auto& name : medium_stack(path)) {
    std::shared_ptr<const Medium> medium;
    if (medium_open(name, medium) == 0) visited += fuzz_medium_walk(*medium);
  }
  return visited;
}
inline long fuzz_archive_walk(const uint8_t* data, size_t size) {
  return archive_signature(data, size) ? fuzz_file_walk(data, size) : 0;
}
inline long fuzz_iso_walk(const uint8_t* data, size_t size) {
  return iso_signature(data, size) ? fuzz_file_walk(data, size) : 0;
}

}  // namespace kiv
