/*
 * Turns a list of recorded sectors into one flat image with a status per sector, which read serves
 * by byte offset. lay_out first measures the geometry, then copies each sector to its place. When
 * it returns false the image is left empty, and read then accepts only zero bytes at offset 0.
 */
#include "platform/sector_image.h"

#include <algorithm>
#include <cstring>

#include "platform/critical.h"

namespace kiv {

bool SectorImage::lay_out(std::vector<RecordedSector> sectors) {
  sector_size_ = 0;
  data_.clear();
  status_.clear();
  // The boot sector's track decides the size; it is what DOS reads first.
  const RecordedSector* first = nullptr;
  for (const auto& s : sectors)
    if (!s.bytes.empty() && (!first || s.cylinder < first->cylinder ||
                             (s.cylinder == first->cylinder && s.head < first->head)))
      first = &s;
  if (!first) return false;
  const size_t size = first->bytes.size();
  uint32_t base = UINT32_MAX, top = 0, cylinders = 0, heads = 0;
  for (const auto& s : sectors) {
    if (s.bytes.size() != size) continue;
    base = std::min(base, s.id);
    top = std::max(top, s.id);
    cylinders = std::max(cylinders, s.cylinder + 1);
    heads = std::max(heads, s.head + 1);
  }
  const uint64_t per_track = uint64_t{top} - base + 1;
  const uint64_t count = uint64_t{cylinders} * heads * per_track;
  if (count * size > kMaxDisketteBytes) return false;
  sector_size_ = static_cast<uint32_t>(size);
  data_.assign(count * size, 0);
  // A place no record fills keeps this status, so read reports the gap instead of returning its
  // zeros.
  status_.assign(count, kCritSectorNotFound);
  std::vector<bool> taken(count);
  for (const auto& s : sectors) {
    if (s.bytes.size() != size) continue;
    // With 2 heads and ids 1 to 9, cylinder 1, head 0, id 3 lands at (1 * 2 + 0) * 9 + 2 = 20.
    const uint64_t lba = (uint64_t{s.cylinder} * heads + s.head) * per_track + (s.id - base);
    if (taken[lba]) continue;
    taken[lba] = true;
    status_[lba] = s.status;
    std::memcpy(&data_[lba * size], s.bytes.data(), size);
  }
  return true;
}

int SectorImage::read(uint64_t offset, void* buffer, size_t count) const {
  if (offset > data_.size() || count > data_.size() - offset) return kCritSectorNotFound;
  // Has to precede the loop: an empty image has sector size 0, which the loop would divide by.
  if (count == 0) return 0;
  for (uint64_t s = offset / sector_size_; s <= (offset + count - 1) / sector_size_; ++s)
    if (status_[s]) return status_[s];
  std::memcpy(buffer, &data_[offset], count);
  return 0;
}

}  // namespace kiv
