// Which medium a host file holds, and opening it: raw FAT images, the
// sector images of imaging programs, archives and CD-ROM images. A medium is
// named by a host path, or for a member of an archive by the archive's path
// and the member's ("disks/set.zip/DISK1.IMG").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/medium.h"

namespace kiv {

// Splits a medium's name into the host file and the member path ("" for the
// file itself); false when no part of it is a regular host file.
bool medium_split(const std::string& name, std::string& host, std::string& member);

// The media a host file holds, in the order a drive is changed through
// them: each diskette image of an archive by member name, else the file
// itself (an archive of plain files is one medium).
std::vector<std::string> medium_stack(const std::string& host_path);

// 0 with the medium, or the critical error of why it cannot be read.
[[nodiscard]] int medium_open(const std::string& name, std::shared_ptr<const Medium>& out);

// The medium held in memory as a whole (an archive member, a fuzz input):
// a raw FAT image or a sector image.
[[nodiscard]] int medium_open_bytes(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                    std::shared_ptr<const Medium>& out);

}  // namespace kiv
