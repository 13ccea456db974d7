// A medium in an image drive, whatever holds it: a FAT file system read from
// sectors, or the tree of an archive or a CD-ROM image. Results are 0 or one
// of the critical-error codes of platform/critical.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace kiv {

// One directory entry, its name as DOS shows it ("NAME.EXT").
struct MediumEntry {
  std::string name;
  uint8_t attrib = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint32_t start = 0;  // first cluster, or the node of a tree; 0 with a directory is the root
  uint32_t size = 0;
  bool is_dir() const { return (attrib & 0x10) != 0; }
};

// An open file: its entry and what its medium needs to read it.
struct MediumFile {
  MediumEntry entry;
  std::vector<uint16_t> clusters;
  std::shared_ptr<void> stream;  // a tree medium's reading position
};

class Medium {
 public:
  virtual ~Medium() = default;
  // Entries of a directory (start 0 = root), volume labels left out.
  [[nodiscard]] virtual int list(uint32_t dir, std::vector<MediumEntry>& out) const = 0;
  [[nodiscard]] virtual int open(const MediumEntry& entry, MediumFile& file) const = 0;
  // The bytes of a file from offset on, at most count of them.
  [[nodiscard]] virtual int read(const MediumFile& file, uint32_t offset, void* buffer, uint32_t count,
                                 uint32_t& got) const = 0;
  // The volume label, "" when none, with its date.
  [[nodiscard]] virtual int label(std::string& text, uint16_t& date, uint16_t& time) const = 0;
  virtual DosFreeSpace space() const = 0;

  // The entry a path of DOS names leads to (an empty path is the root, given
  // as a directory at 0). found is false when a component is missing;
  // missing_dir tells whether it was one above the last.
  [[nodiscard]] int lookup(const std::vector<std::string>& parts, MediumEntry& entry, bool& found,
                           bool& missing_dir) const;
};

}  // namespace kiv
