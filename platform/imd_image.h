// Diskette images in the ImageDisk format: an ASCII header ended by 0x1A,
// then per track its mode, cylinder, head, sector count, size code, the
// sector numbers (and, when flagged, cylinder and head numbers), then each
// sector as a record type and its data or a single fill byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sector_image.h"

namespace kiv {

bool imd_signature(const uint8_t* data, size_t size);
// 0 with the sectors laid out, or the critical error the file gives: a
// damaged header or track list is unknown media; tracks cut off by the end
// of the file leave their sectors missing.
[[nodiscard]] int imd_decode(const uint8_t* data, size_t size, SectorImage& out);

}  // namespace kiv
