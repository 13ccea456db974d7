// The layout of the side file KIVDAT.JNL, shared by the journal and its
// recovery. A header of kHeaderBytes (magic, salt, the files' lengths when
// the log was last reset, a check), then frames: a head of kFrameHead bytes
// (kind, offset, count, index length, flags, check) and, for a write, the
// bytes. Each frame's check runs on from the one before it, the first from
// the salt, so a frame counts only behind every frame of its own run: what
// an earlier run or a torn write left past the end never does. A commit
// frame ends each committed change and holds both files' lengths after it.
// Private to engine/.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/fileio.h"

namespace kiv::journal_format {

constexpr char kMagic[8] = {'K', 'I', 'V', 'J', 'N', 'L', '2', 0};
// The undo journal of the version before: its records are originals.
constexpr char kUndoMagic[8] = {'K', 'I', 'V', 'J', 'N', 'L', '1', 0};
constexpr uint32_t kHeaderBytes = 32;
constexpr uint32_t kFrameHead = 24;
constexpr uint32_t kIndexPresent = 1;
enum Kind : uint32_t { kDataWrite = 0, kIndexWrite = 1, kCommit = 2 };

// CRC-32 eight bytes a step (slicing by eight): every frame is checked on
// the commit's path.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;
constexpr CrcTables kCrcTables = [] {
  CrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}();

inline uint32_t crc(uint32_t c, const uint8_t* p, size_t n) {
  const CrcTables& t = kCrcTables;
  c = ~c;
  for (; n >= 8; n -= 8, p += 8) {
    uint32_t lo = c ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    uint32_t hi = uint32_t{p[4]} | uint32_t{p[5]} << 8 | uint32_t{p[6]} << 16 | uint32_t{p[7]} << 24;
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
        t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; n > 0; --n, ++p) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return ~c;
}

inline void put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint32_t get32(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

inline bool read_all(int handle, void* bytes, uint32_t count, uint32_t offset) {
  return file_read_direct(handle, bytes, count, offset) == static_cast<int32_t>(count);
}

inline bool write_all(int handle, const void* bytes, uint32_t count, uint32_t offset) {
  return file_write_direct(handle, bytes, count, offset) == static_cast<int32_t>(count);
}

// The check of a frame whose head (its first 20 bytes) and bytes follow a
// frame checked `previous`.
inline uint32_t frame_check(uint32_t previous, const uint8_t* head, const uint8_t* bytes, uint32_t count) {
  uint8_t p[4];
  put32(p, previous);
  return crc(crc(crc(0, p, 4), head, kFrameHead - 4), bytes, count);
}

// Appends a frame to `out` and returns its check, the next frame's `previous`.
inline uint32_t append_frame(std::vector<uint8_t>& out, uint32_t previous, uint32_t kind, uint32_t offset,
                             const uint8_t* bytes, uint32_t count, uint32_t index_length = 0, uint32_t flags = 0) {
  size_t at = out.size();
  out.resize(at + kFrameHead + count);
  uint8_t* head = out.data() + at;
  put32(head, kind);
  put32(head + 4, offset);
  put32(head + 8, count);
  put32(head + 12, index_length);
  put32(head + 16, flags);
  if (count) std::memcpy(head + kFrameHead, bytes, count);
  uint32_t check = frame_check(previous, head, head + kFrameHead, count);
  put32(head + 20, check);
  return check;
}

inline void make_header(uint8_t* head, uint32_t salt, uint32_t data_length, uint32_t index_length, bool index) {
  std::memset(head, 0, kHeaderBytes);
  std::memcpy(head, kMagic, 8);
  put32(head + 8, salt);
  put32(head + 12, data_length);
  put32(head + 16, index_length);
  put32(head + 20, index ? kIndexPresent : 0);
  put32(head + 28, crc(0, head, 28));
}

inline bool header_valid(const uint8_t* head, const char (&magic)[8]) {
  return std::memcmp(head, magic, 8) == 0 && get32(head + 28) == crc(0, head, 28);
}

}  // namespace kiv::journal_format
