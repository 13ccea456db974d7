// Diskette images of the imaging programs whose formats the host's libdsk
// reads (TeleDisk, CopyQM, ApriDisk, CPC and extended DSK), decoded into
// sectors once when the image is mounted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sector_image.h"

namespace kiv {

// libdsk's driver for an image with these first bytes, nullptr when none.
const char* dsk_driver_for(const uint8_t* head, size_t size);
// 0 with the sectors laid out, or the critical error the file gives.
[[nodiscard]] int dsk_decode(const std::string& host_path, const char* driver, SectorImage& out);
// The same for an image held in memory (an archive member).
[[nodiscard]] int dsk_decode_bytes(const uint8_t* data, size_t size, const char* driver, SectorImage& out);

}  // namespace kiv
