/*
 * Decodes diskette images of several imaging programs into sectors through libdsk, with the driver
 * picked by the file's first bytes. The decoding goes through run_contained, which hands back a
 * flat run of bytes: one record per sector, written with put32 and read back with get32.
 * parse_records checks every field again before the sectors go to SectorImage. An image in memory
 * is first written to a scratch file and then takes the same path. Files that do not decode give
 * kCritUnknownMedia, and trouble with the scratch file gives kCritGeneralFailure.
 */
#include "platform/dsk_image.h"

#include <stddef.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <libdsk.h>

#include "platform/contained.h"
#include "platform/critical.h"

namespace kiv {
namespace {

constexpr unsigned kMaxCylinders = 100, kMaxHeads = 2, kMaxSectors = 64;
constexpr size_t kMinSectorSize = 128, kMaxSectorSize = 8192;
constexpr int kDecodeSeconds = 20;
// The data length follows as a fifth word, so a record's data starts 20 bytes in.
constexpr size_t kRecordHead = 16;  // cylinder, head, id, status as 32-bit words

// The length is stored because some signatures contain a zero byte, where strlen would stop short.
struct Magic {
  const char* bytes;
  size_t length;
  const char* driver;
};
// TeleDisk writes "td" when its data is compressed.
constexpr Magic kMagics[] = {
    {.bytes = "TD\0", .length = 3, .driver = "tele"},
    {.bytes = "td\0", .length = 3, .driver = "tele"},
    {.bytes = "CQ\x14", .length = 3, .driver = "copyqm"},
    {.bytes = "ACT Apricot disk image\x1a\x04", .length = 24, .driver = "apridisk"},
    {.bytes = "EXTENDED CPC DSK File", .length = 21, .driver = "edsk"},
    {.bytes = "MV - CPC", .length = 8, .driver = "dsk"},
};

// The driver's handle, closed however the decoding ends.
struct Drive {
  DSK_PDRIVER drv = nullptr;
  ~Drive() {
    if (drv) (void)dsk_close(&drv);
  }
};

// These limits bound the loops and the sector buffers in read_sectors. The size must be a power of
// two: 512 & 511 is 0, while 768 & 767 is 512 and is refused. The product is taken in 64 bits so
// that it cannot wrap.
bool sane(const DSK_GEOMETRY& g) {
  return g.dg_cylinders >= 1 && g.dg_cylinders <= kMaxCylinders && g.dg_heads >= 1 && g.dg_heads <= kMaxHeads &&
         g.dg_sectors >= 1 && g.dg_sectors <= kMaxSectors && g.dg_secsize >= kMinSectorSize &&
         g.dg_secsize <= kMaxSectorSize && (g.dg_secsize & (g.dg_secsize - 1)) == 0 &&
         uint64_t{g.dg_cylinders} * g.dg_heads * g.dg_sectors * g.dg_secsize <= kMaxDisketteBytes;
}

}  // namespace

const char* dsk_driver_for(const uint8_t* head, size_t size) {
  // The size is tested first so that a short file is not compared past its end.
  for (const auto& m : kMagics)
    if (size >= m.length && std::memcmp(head, m.bytes, m.length) == 0) return m.driver;
  return nullptr;
}

namespace {

// Lowest byte first, so 512 becomes 0, 2, 0, 0; get32 must keep the same order.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t get32(const uint8_t* p) {
  // Each byte is widened before the shift, as a high byte shifted by 24 would overflow an int.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Empty input is valid and gives no sectors. On failure, sectors may already hold the records
// before the bad one, so the caller must discard them.
bool parse_records(const std::vector<uint8_t>& bytes, std::vector<RecordedSector>& sectors) {
  size_t at = 0;
  while (at < bytes.size()) {
    // Comparing what is left, instead of adding to at, cannot overflow.
    if (bytes.size() - at < kRecordHead + 4) return false;
    const uint8_t* p = &bytes[at];
    RecordedSector s{.cylinder = get32(p), .head = get32(p + 4), .id = get32(p + 8),
                     .status = static_cast<int>(get32(p + 12)), .bytes = {}};
    const uint32_t size = get32(p + 16);
    at += kRecordHead + 4;
    // at already stands past the head, so size is compared with the bytes left for data; without
    // this the copy below could run past the end.
    if (s.cylinder >= kMaxCylinders || s.head >= kMaxHeads || s.id > 255 || size > kMaxSectorSize ||
        bytes.size() - at < size || (s.status != 0 && s.status != kCritDataError))
      return false;
    s.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
    sectors.push_back(std::move(s));
  }
  return true;
}

// Reads every sector libdsk finds; false when it does not take the file.
bool read_sectors(const std::string& host_path, const char* driver, std::vector<RecordedSector>& sectors) {
  Drive d;
  if (dsk_open(&d.drv, host_path.c_str(), driver, nullptr) != DSK_ERR_OK || !d.drv) return false;
  DSK_GEOMETRY g{};
  if (dsk_getgeom(d.drv, &g) != DSK_ERR_OK || !sane(g)) return false;
  for (unsigned c = 0; c < g.dg_cylinders; ++c)
    for (unsigned h = 0; h < g.dg_heads; ++h)
      for (unsigned s = 0; s < g.dg_sectors; ++s) {
        // Sector ids start at dg_secbase: with a base of 1 and 9 sectors they run from 1 to 9.
        RecordedSector r{.cylinder = c, .head = h, .id = g.dg_secbase + s, .status = 0, .bytes = {}};
        // dsk_pread writes a whole sector, so the buffer must have its full size beforehand.
        r.bytes.assign(g.dg_secsize, 0);
        dsk_err_t e = dsk_pread(d.drv, &g, r.bytes.data(), c, h, r.id);
        // A sector with a data error is kept with its status, so the error can be reported when it
        // is read. One that fails otherwise is left out, not filled with zeros.
        if (e == DSK_ERR_DATAERR) r.status = kCritDataError;
        else if (e != DSK_ERR_OK) continue;
        sectors.push_back(std::move(r));
      }
  return true;
}

}  // namespace

int dsk_decode(const std::string& host_path, const char* driver, SectorImage& out) {
  // libdsk is not made for damaged files (some crash it).
  std::vector<uint8_t> bytes;
  // The result limit leaves a quarter on top of the largest diskette for the record heads. Even
  // 128-byte sectors, at 20 bytes of head each, need less than a sixth more.
  const bool read = run_contained(
      [&](std::vector<uint8_t>& to) {
        std::vector<RecordedSector> sectors;
        if (!read_sectors(host_path, driver, sectors)) return false;
        for (const auto& s : sectors) {
          put32(to, s.cylinder);
          put32(to, s.head);
          put32(to, s.id);
          put32(to, static_cast<uint32_t>(s.status));
          put32(to, static_cast<uint32_t>(s.bytes.size()));
          to.insert(to.end(), s.bytes.begin(), s.bytes.end());
        }
        return true;
      },
      kMaxDisketteBytes + kMaxDisketteBytes / 4, kDecodeSeconds, bytes);
  std::vector<RecordedSector> sectors;
  if (!read || !parse_records(bytes, sectors)) return kCritUnknownMedia;
  return out.lay_out(std::move(sectors)) ? 0 : kCritUnknownMedia;
}

int dsk_decode_bytes(const uint8_t* data, size_t size, const char* driver, SectorImage& out) {
  // libdsk reads only named files: the member goes to a scratch file.
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkstemp replaces the X's in place, so name is the real path
  // for the decoding and the unlink.
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/kivdskXXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) return kCritGeneralFailure;
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    // A short write goes on with the rest; an error or zero ends the loop with done below size.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  // An incomplete file is not decoded. The decoding opens the file by name, so it must finish
  // before the unlink.
  int r = done == size ? dsk_decode(name, driver, out) : kCritGeneralFailure;
  ::unlink(name.c_str());
  return r;
}

}  // namespace kiv
