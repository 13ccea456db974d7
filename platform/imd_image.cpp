/*
 * Decodes an ImageDisk file held in memory into recorded sectors and hands them to the sector
 * image to lay out. After the text header, tracks are read one by one through a cursor that checks
 * each step against the end of the data. A damaged or cut-off track ends the reading, and the
 * sectors gathered up to then are still laid out, unless the size limit was passed.
 */
#include "platform/imd_image.h"

#include <cstring>

#include "platform/critical.h"

namespace kiv {
namespace {

constexpr uint8_t kHeaderEnd = 0x1A;
constexpr uint8_t kMaxMode = 5;
constexpr uint8_t kCylinderMap = 0x80, kHeadMap = 0x40;
constexpr uint8_t kSizeTable = 0xFF;
constexpr uint8_t kMaxSizeCode = 6;
constexpr uint8_t kMaxRecordType = 8;

struct Cursor {
  const uint8_t* data;
  size_t size, at = 0;
  bool take(size_t n, const uint8_t*& out) {
    // at never passes size, so the subtraction cannot wrap, as at + n could.
    if (n > size - at) return false;
    out = data + at;
    at += n;
    return true;
  }
};

// One track's sectors appended to out; false when the track is damaged or
// cut off, which ends the reading.
bool read_track(Cursor& c, std::vector<RecordedSector>& out, size_t& decoded) {
  const uint8_t* h;
  if (!c.take(5, h)) return false;
  const uint8_t mode = h[0], cylinder = h[1], head = h[2], count = h[3], size_code = h[4];
  if (mode > kMaxMode || (head & ~(kCylinderMap | kHeadMap)) > 1) return false;
  if (size_code > kMaxSizeCode && size_code != kSizeTable) return false;
  const uint8_t *ids, *cylinders = nullptr, *heads = nullptr, *sizes = nullptr;
  if (!c.take(count, ids)) return false;
  if ((head & kCylinderMap) && !c.take(count, cylinders)) return false;
  if ((head & kHeadMap) && !c.take(count, heads)) return false;
  if (size_code == kSizeTable && !c.take(size_t{count} * 2, sizes)) return false;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* type;
    if (!c.take(1, type) || *type > kMaxRecordType) return false;
    // A size code counts doublings of 128: 2 means 512 bytes, 6 means 8,192. In a size table the
    // bytes 00 02 mean 512.
    const size_t size = sizes ? size_t{sizes[2 * i]} | size_t{sizes[2 * i + 1]} << 8 : size_t{128} << size_code;
    if (sizes && (size < 128 || size > (size_t{128} << kMaxSizeCode))) return false;
    RecordedSector s{.cylinder = cylinder, .head = head & 1u, .id = ids[i], .status = 0, .bytes = {}};
    // A sector whose address names another track is never found on this one.
    const bool elsewhere = (cylinders && cylinders[i] != cylinder) || (heads && heads[i] != (head & 1));
    if (*type == 0) {
      s.status = kCritSectorNotFound;
    } else {
      // Odd types carry the full data, even ones a single byte that fills the sector.
      const bool fill = *type % 2 == 0;
      const uint8_t* bytes;
      if (!c.take(fill ? 1 : size, bytes)) return false;
      // Counted before the memory is taken, since two bytes of a fill record can ask for 8,192.
      // The total stays over the limit, which is how imd_decode tells this from a cut-off track.
      if ((decoded += size) > kMaxDisketteBytes) return false;
      s.bytes.assign(size, bytes[0]);
      if (!fill) std::memcpy(s.bytes.data(), bytes, size);
      // Types 5 to 8 were read with a CRC error; deleted data reads as data.
      if (*type >= 5) s.status = kCritDataError;
    }
    // Dropped only here, after its record was taken, so the cursor stands at the next sector.
    if (elsewhere) continue;
    out.push_back(std::move(s));
  }
  return true;
}

}  // namespace

bool imd_signature(const uint8_t* data, size_t size) { return size >= 4 && std::memcmp(data, "IMD ", 4) == 0; }

int imd_decode(const uint8_t* data, size_t size, SectorImage& out) {
  if (!imd_signature(data, size)) return kCritUnknownMedia;
  const void* end = std::memchr(data, kHeaderEnd, size);
  if (!end) return kCritUnknownMedia;
  Cursor c{.data = data, .size = size, .at = static_cast<size_t>(static_cast<const uint8_t*>(end) - data) + 1};
  std::vector<RecordedSector> sectors;
  size_t decoded = 0;
  while (c.at < size)
    if (!read_track(c, sectors, decoded)) break;
  if (decoded > kMaxDisketteBytes) return kCritUnknownMedia;
  return out.lay_out(std::move(sectors)) ? 0 : kCritUnknownMedia;
}

}  // namespace kiv
