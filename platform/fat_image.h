// FAT12 and FAT16 diskette images read from the image file itself, as DOS
// reads a diskette: boot sector, FAT, directories and cluster chains. Damage
// is reported as the critical error a damaged diskette gives, never trusted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/medium.h"

namespace kiv {

// Reads count bytes at offset of the sectors: 0, or the critical error the
// reading gives (a source that ends before them: sector not found).
using FatReader = std::function<int(uint64_t offset, void* buffer, size_t count)>;

struct FatGeometry {
  uint32_t bytes_per_sector = 0;
  uint32_t sectors_per_cluster = 0;
  uint32_t reserved_sectors = 0;
  uint32_t fat_count = 0;
  uint32_t root_entries = 0;
  uint32_t total_sectors = 0;
  uint32_t sectors_per_fat = 0;
  uint8_t media = 0;
  int fat_bits = 0;                 // 12 or 16
  uint32_t root_sector = 0;         // first sector of the root directory
  uint32_t data_sector = 0;         // first sector of cluster 2
  uint32_t cluster_count = 0;       // clusters 2 .. cluster_count + 1
  uint32_t cluster_bytes() const { return bytes_per_sector * sectors_per_cluster; }
};

using FatEntry = MediumEntry;
using FatFile = MediumFile;

// Results: 0, or one of the critical-error codes of platform/critical.h.
class FatImage : public Medium {
 public:
  // Reads the boot sector (or knows a DOS 1.x format by its size and media
  // byte) and the first consistent FAT copy.
  [[nodiscard]] int mount(FatReader reader, uint64_t image_size);

  const FatGeometry& geometry() const { return geo_; }
  // Entries of a directory (cluster 0 = root), volume labels and long-name
  // parts left out, deleted ones skipped.
  [[nodiscard]] int list(uint32_t dir_cluster, std::vector<FatEntry>& out) const override;
  // Follows a file's chain, which must hold its whole size.
  [[nodiscard]] int open(const FatEntry& entry, FatFile& file) const override;
  [[nodiscard]] int read(const FatFile& file, uint32_t offset, void* buffer, uint32_t count,
                         uint32_t& got) const override;
  // The volume label of the root directory.
  [[nodiscard]] int label(std::string& text, uint16_t& date, uint16_t& time) const override;
  DosFreeSpace space() const override;
  uint32_t free_clusters() const;

 private:
  [[nodiscard]] int read_sectors(uint64_t sector, uint32_t count, uint8_t* out) const;
  [[nodiscard]] int chain(uint32_t first, std::vector<uint16_t>& clusters) const;
  [[nodiscard]] int raw_dir(uint32_t dir_cluster, std::vector<uint8_t>& bytes) const;
  uint32_t fat_entry(uint32_t cluster) const;
  bool fat_consistent() const;

  FatReader reader_;
  uint64_t size_ = 0;
  FatGeometry geo_;
  std::vector<uint8_t> fat_;
};

// Whether the first bytes of an image of this size describe a FAT12 or
// FAT16 diskette (its boot sector, or the size and media byte of a format of
// the first DOS).
bool fat_boot_known(const uint8_t* head, size_t have, uint64_t image_size);

// The 8.3 name of a stored 11-byte name field ("README  TXT" -> "README.TXT").
std::string fat_entry_name(const uint8_t* field);

}  // namespace kiv
