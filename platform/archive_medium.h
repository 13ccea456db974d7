// Archives (ZIP, 7z, tar) and CD-ROM images read through the host's
// libarchive: the media they hold, and the tree of an archive of plain files
// or of a CD-ROM as one medium.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/medium.h"

namespace kiv {

// Bytes enough to tell every format apart (a CD-ROM's descriptor lies at 32 KiB).
constexpr size_t kFormatHeadBytes = 0x8006;

bool archive_signature(const uint8_t* head, size_t size);
bool iso_signature(const uint8_t* head, size_t size);

// A member of an archive as it is listed.
struct ArchiveMember {
  std::string path;            // as stored, "/"-separated
  uint64_t size = 0;
  std::vector<uint8_t> head;   // its first bytes, at most kFormatHeadBytes
};

// The regular files of an archive in stored order, each with its first
// bytes; 0 or a critical code.
[[nodiscard]] int archive_members(const std::string& host_path, std::vector<ArchiveMember>& out);
// The whole of one member, when it holds at most limit bytes.
[[nodiscard]] int archive_extract(const std::string& host_path, const std::string& member, size_t limit,
                                  std::vector<uint8_t>& out);
// The archive, or the CD-ROM image, as one medium.
[[nodiscard]] int archive_tree(const std::string& host_path, bool cdrom, std::shared_ptr<const Medium>& out);

}  // namespace kiv
