#include "platform/dsk_image.h"

#include <stddef.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <libdsk.h>

#include "platform/critical.h"

namespace kiv {
namespace {

constexpr unsigned kMaxCylinders = 100, kMaxHeads = 2, kMaxSectors = 64;
constexpr size_t kMinSectorSize = 128, kMaxSectorSize = 8192;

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

bool sane(const DSK_GEOMETRY& g) {
  return g.dg_cylinders >= 1 && g.dg_cylinders <= kMaxCylinders && g.dg_heads >= 1 && g.dg_heads <= kMaxHeads &&
         g.dg_sectors >= 1 && g.dg_sectors <= kMaxSectors && g.dg_secsize >= kMinSectorSize &&
         g.dg_secsize <= kMaxSectorSize && (g.dg_secsize & (g.dg_secsize - 1)) == 0 &&
         uint64_t{g.dg_cylinders} * g.dg_heads * g.dg_sectors * g.dg_secsize <= kMaxDisketteBytes;
}

}  // namespace

const char* dsk_driver_for(const uint8_t* head, size_t size) {
  for (const auto& m : kMagics)
    if (size >= m.length && std::memcmp(head, m.bytes, m.length) == 0) return m.driver;
  return nullptr;
}

int dsk_decode(const std::string& host_path, const char* driver, SectorImage& out) {
  Drive d;
  if (dsk_open(&d.drv, host_path.c_str(), driver, nullptr) != DSK_ERR_OK || !d.drv) return kCritUnknownMedia;
  DSK_GEOMETRY g{};
  if (dsk_getgeom(d.drv, &g) != DSK_ERR_OK || !sane(g)) return kCritUnknownMedia;
  std::vector<RecordedSector> sectors;
  for (unsigned c = 0; c < g.dg_cylinders; ++c)
    for (unsigned h = 0; h < g.dg_heads; ++h)
      for (unsigned s = 0; s < g.dg_sectors; ++s) {
        RecordedSector r{.cylinder = c, .head = h, .id = g.dg_secbase + s, .status = 0, .bytes = {}};
        r.bytes.assign(g.dg_secsize, 0);
        dsk_err_t e = dsk_pread(d.drv, &g, r.bytes.data(), c, h, r.id);
        if (e == DSK_ERR_DATAERR) r.status = kCritDataError;
        else if (e != DSK_ERR_OK) continue;
        sectors.push_back(std::move(r));
      }
  return out.lay_out(std::move(sectors)) ? 0 : kCritUnknownMedia;
}

int dsk_decode_bytes(const uint8_t* data, size_t size, const char* driver, SectorImage& out) {
  // libdsk reads only named files: the member goes to a scratch file.
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/kivdskXXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) return kCritGeneralFailure;
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  int r = done == size ? dsk_decode(name, driver, out) : kCritGeneralFailure;
  ::unlink(name.c_str());
  return r;
}

}  // namespace kiv
