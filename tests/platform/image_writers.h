// Writers of the imaging programs' container formats, for fixtures: each
// turns a raw diskette image into the same sectors in another format.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace kiv::test {

struct DiskShape {
  uint32_t cylinders, heads, sectors;  // sectors a track
  uint32_t sector_size = 512;
};

// The shape a raw image's boot sector gives.
inline DiskShape shape_of(const std::vector<uint8_t>& raw) {
  uint32_t spt = raw[24] | raw[25] << 8, heads = raw[26] | raw[27] << 8, bps = raw[11] | raw[12] << 8;
  return {.cylinders = static_cast<uint32_t>(raw.size() / (spt * heads * bps)), .heads = heads, .sectors = spt,
          .sector_size = bps};
}

inline const uint8_t* sector_at(const std::vector<uint8_t>& raw, const DiskShape& s, uint32_t c, uint32_t h,
                                uint32_t id) {
  return &raw[((c * s.heads + h) * s.sectors + id - 1) * s.sector_size];
}

inline void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

inline uint8_t size_code(uint32_t size) {
  uint8_t code = 0;
  while ((128u << code) < size) ++code;
  return code;
}

// ImageDisk: sectors interleaved on the track (odd numbers, then even), a
// sector of one repeated byte stored as its fill byte. record_type may
// change a sector's record type (0 to 8) for damage tests.
// cylinder_id, when given, writes the cylinder and head maps, with the
// cylinder it gives each sector's address.
using ImdRecordType = std::function<uint8_t(uint32_t c, uint32_t h, uint32_t id, uint8_t type)>;
using ImdCylinderId = std::function<uint8_t(uint32_t c, uint32_t h, uint32_t id)>;
inline std::vector<uint8_t> imd_from_raw(const std::vector<uint8_t>& raw, const ImdRecordType& record_type = {},
                                         const ImdCylinderId& cylinder_id = {}) {
  const DiskShape s = shape_of(raw);
  std::string header = "IMD 1.18: 21/12/2026 06:00:00\r\nfixture\r\n\x1a";
  std::vector<uint8_t> out(header.begin(), header.end());
  for (uint32_t c = 0; c < s.cylinders; ++c)
    for (uint32_t h = 0; h < s.heads; ++h) {
      std::vector<uint32_t> order;
      for (uint32_t id = 1; id <= s.sectors; id += 2) order.push_back(id);
      for (uint32_t id = 2; id <= s.sectors; id += 2) order.push_back(id);
      const uint8_t maps = cylinder_id ? 0xC0 : 0;
      out.insert(out.end(), {5, static_cast<uint8_t>(c), static_cast<uint8_t>(h | maps),
                             static_cast<uint8_t>(s.sectors), size_code(s.sector_size)});
      for (uint32_t id : order) out.push_back(static_cast<uint8_t>(id));
      if (cylinder_id) {
        for (uint32_t id : order) out.push_back(cylinder_id(c, h, id));
        for (size_t i = 0; i < order.size(); ++i) out.push_back(static_cast<uint8_t>(h));
      }
      for (uint32_t id : order) {
        const uint8_t* d = sector_at(raw, s, c, h, id);
        bool same = std::all_of(d, d + s.sector_size, [&](uint8_t b) { return b == d[0]; });
        uint8_t type = same ? 2 : 1;
        if (record_type) type = record_type(c, h, id, type);
        out.push_back(type);
        if (type == 0) continue;
        if (type % 2 == 0)
          out.push_back(d[0]);
        else
          out.insert(out.end(), d, d + s.sector_size);
      }
    }
  return out;
}

// TeleDisk's CRC: polynomial 0xA097, from 0, high bit first.
inline uint16_t teledisk_crc(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= static_cast<uint16_t>(p[i] << 8);
    for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0xA097 : crc << 1);
  }
  return crc;
}

// TeleDisk without compression: every sector's data stored as it is.
inline std::vector<uint8_t> td0_from_raw(const std::vector<uint8_t>& raw) {
  const DiskShape s = shape_of(raw);
  const uint8_t rate = s.sectors > 18 ? 2 : s.sectors > 9 ? 0 : 0;
  std::vector<uint8_t> out = {'T', 'D', 0, 0, 21, rate, 4, 0, 0, static_cast<uint8_t>(s.heads)};
  put16(out, teledisk_crc(out.data(), out.size()));
  for (uint32_t c = 0; c < s.cylinders; ++c)
    for (uint32_t h = 0; h < s.heads; ++h) {
      std::vector<uint8_t> track = {static_cast<uint8_t>(s.sectors), static_cast<uint8_t>(c), static_cast<uint8_t>(h)};
      track.push_back(static_cast<uint8_t>(teledisk_crc(track.data(), 3)));
      out.insert(out.end(), track.begin(), track.end());
      for (uint32_t id = 1; id <= s.sectors; ++id) {
        const uint8_t* d = sector_at(raw, s, c, h, id);
        out.insert(out.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(h), static_cast<uint8_t>(id),
                               size_code(s.sector_size), 0,
                               static_cast<uint8_t>(teledisk_crc(d, s.sector_size))});
        put16(out, s.sector_size + 1);
        out.push_back(0);
        out.insert(out.end(), d, d + s.sector_size);
      }
    }
  out.push_back(0xFF);
  return out;
}

// CopyQM: the boot sector's parameters in the header, the tracks as runs of
// literal bytes and of one repeated byte.
inline std::vector<uint8_t> cqm_from_raw(const std::vector<uint8_t>& raw) {
  const DiskShape s = shape_of(raw);
  std::vector<uint8_t> out(133, 0);
  out[0] = 'C';
  out[1] = 'Q';
  out[2] = 0x14;
  std::memcpy(&out[3], &raw[11], 25);
  out[0x59] = s.sectors > 18 ? 2 : s.sectors > 9 ? 1 : 0;
  out[0x5a] = out[0x5b] = static_cast<uint8_t>(s.cylinders);
  out[0x74] = 1;
  uint8_t sum = 0;
  for (size_t i = 0; i < 132; ++i) sum = static_cast<uint8_t>(sum + out[i]);
  out[132] = static_cast<uint8_t>(-sum);
  const size_t track = size_t{s.sectors} * s.sector_size;
  for (size_t t = 0; t < raw.size() / track; ++t) {
    const uint8_t* d = &raw[t * track];
    size_t i = 0;
    while (i < track) {
      size_t run = 1;
      while (i + run < track && d[i + run] == d[i] && run < 30000) ++run;
      if (run >= 8) {
        put16(out, static_cast<uint16_t>(-static_cast<int>(run)));
        out.push_back(d[i]);
        i += run;
        continue;
      }
      size_t lit = 0;
      while (i + lit < track && lit < 30000) {
        size_t r = 1;
        while (i + lit + r < track && d[i + lit + r] == d[i + lit] && r < 8) ++r;
        if (r >= 8) break;
        lit += r;
      }
      put16(out, static_cast<uint32_t>(lit));
      out.insert(out.end(), d + i, d + i + lit);
      i += lit;
    }
  }
  return out;
}

}  // namespace kiv::test
