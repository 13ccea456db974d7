// Diskette images made by the host's own FAT tools (dosfstools, mtools), to
// hold our reading against theirs.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/critical.h"
#include "tests/platform/fixture.h"

namespace kiv::test {

// Reading media with every critical error recorded and ignored.
struct CriticalErrorsTest : ::testing::Test {
  DosReset reset;
  TempDir tmp;
  std::vector<int> crit_codes;

  void SetUp() override {
    dos_set_critical_handler([this](int, int code, const void*) {
      crit_codes.push_back(code);
      return kCritIgnore;
    });
  }
};

// Runs a shell command; its standard output, or "" with ok false on failure.
inline std::string run(const std::string& cmd, bool* ok = nullptr) {
  setenv("MTOOLS_SKIP_CHECK", "1", 1);
  setenv("MTOOLSRC", "/dev/null", 1);
  std::string out;
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  if (ok) *ok = status == 0;
  return out;
}

inline void must(const std::string& cmd) {
  bool ok;
  run(cmd, &ok);
  ASSERT_TRUE(ok) << cmd;
}

inline std::string sq(const std::string& s) { return "'" + s + "'"; }

inline std::vector<uint8_t> bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                              static_cast<std::streamsize>(b.size()));
}

// Little-endian fields of an image, for the damage tests.
inline uint32_t le16_at(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }

struct ImageLayout {
  uint32_t bps, spc, reserved, fats, root_entries, spf;
  uint32_t fat_offset(uint32_t copy = 0) const { return (reserved + copy * spf) * bps; }
  uint32_t root_offset() const { return (reserved + fats * spf) * bps; }
  uint32_t data_offset() const { return root_offset() + root_entries * 32; }
  uint32_t cluster_offset(uint32_t c) const { return data_offset() + (c - 2) * spc * bps; }
};

inline ImageLayout layout_of(const std::vector<uint8_t>& b) {
  return {le16_at(b, 11), b[13], le16_at(b, 14), b[16], le16_at(b, 17), le16_at(b, 22)};
}

// Sets a FAT12 entry in every FAT copy.
inline void set_fat12(std::vector<uint8_t>& b, uint32_t cluster, uint32_t value) {
  ImageLayout l = layout_of(b);
  for (uint32_t copy = 0; copy < l.fats; ++copy) {
    size_t at = l.fat_offset(copy) + cluster + cluster / 2;
    uint32_t v = b[at] | b[at + 1] << 8;
    v = cluster & 1 ? (v & 0x000F) | (value << 4) : (v & 0xF000) | value;
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  }
}

// Offset of the root entry whose stored 11-byte name is given.
inline size_t root_entry(const std::vector<uint8_t>& b, const std::string& fcb11) {
  ImageLayout l = layout_of(b);
  for (size_t at = l.root_offset(); at < l.data_offset(); at += 32)
    if (std::string(reinterpret_cast<const char*>(&b[at]), 11) == fcb11) return at;
  return 0;
}

}  // namespace kiv::test
