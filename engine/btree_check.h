// Walks a whole tree file and checks every rule of its format.
#pragma once

#include <cstdint>
#include <string>

#include "engine/btree.h"

namespace kiv {

struct BtCheckReport {
  bool ok = true;
  int32_t page = -1;      // page where the first broken rule was found; 0 = header
  int entry = -1;         // entry of that page, -1 = the page as a whole
  std::string rule;       // which rule
  int64_t pairs = 0;      // pairs in the leaves
  int32_t pages_in_tree = 0;
  int32_t pages_free = 0;
  std::string text() const;  // "page 12 entry 3: keys out of order" or "ok"
};

// Checks the file of the cursor under the cursor's comparison; the cursor's
// position is untouched. Flushes nothing.
BtCheckReport bt_check(bt_cursor* cursor);

}  // namespace kiv
