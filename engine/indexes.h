// Positions of keyed indexes over their run of entries in the tree.
#pragma once

#include "engine/database.h"

#include <cstdint>

namespace kiv {

// 1 when the index's cursor is on one of its own entries, 0 when on another
// index's entry; -1 with error 4 (no entry) or 9.
[[nodiscard]] int entry_belongs(Index& ix);
// Offset of the index's current record: 1, the cursor's state -2 / -3, or -1.
[[nodiscard]] int current_offset(Index& ix, uint32_t& offset);

}  // namespace kiv
