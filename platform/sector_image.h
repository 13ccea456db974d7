// A diskette held as the sectors an imaging program recorded, track by
// track, laid out in the order DOS numbers them so that the FAT reader can
// read it like a raw image. A sector the program could not read, or found
// damaged, gives the critical error a real diskette would.
#pragma once

#include <cstdint>
#include <cstddef>
#include <vector>

namespace kiv {

// More than any diskette holds: a container claiming more is damaged.
constexpr size_t kMaxDisketteBytes = 8u << 20;

struct RecordedSector {
  uint32_t cylinder = 0, head = 0, id = 0;
  int status = 0;                 // 0, or the critical error reading it gives
  std::vector<uint8_t> bytes;     // its data; empty when none was recorded
};

class SectorImage {
 public:
  // Lays the sectors out: sector size and first sector number of the first
  // track, as many sectors a track as the fullest one, cylinders and heads as
  // recorded. Sectors of another size, or a second copy of one, cannot be
  // reached, as on the diskette. false when nothing usable was recorded.
  bool lay_out(std::vector<RecordedSector> sectors);
  uint64_t size() const { return data_.size(); }
  uint32_t sector_size() const { return sector_size_; }
  // 0, or the critical error of the first bad sector of the range.
  int read(uint64_t offset, void* buffer, size_t count) const;

 private:
  uint32_t sector_size_ = 0;
  std::vector<uint8_t> data_;
  std::vector<int> status_;
};

}  // namespace kiv
