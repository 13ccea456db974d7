// Positions of keyed indexes over their run of entries in the tree.
#pragma once

#include "engine/database.h"

#include <cstdint>

namespace kiv {

// Whether the index's cursor is on one of its own entries or on another
// index's entry; kFailed with error 4 (no entry) or 9.
enum class Belongs { kFailed, kOther, kOwn };
[[nodiscard]] Belongs entry_belongs(Index& ix);
// Offset of the index's current record: kDbSuccess, the cursor's state
// kDbBeforeFirst / kDbAfterLast, or kDbFailure.
[[nodiscard]] int current_offset(Index& ix, uint32_t& offset);

}  // namespace kiv
