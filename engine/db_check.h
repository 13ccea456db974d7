// Whole-database consistency check: the tree's own rules, the index
// definitions as a reader loads them, every live record
// present exactly once in every keyed index under its key, no index entry on
// anything but a live record, free-space entries matching the free blocks.
#pragma once

#include "engine/engine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

struct DbCheckReport {
  std::vector<std::string> problems;  // empty when everything holds
  int64_t live_records = 0;
  int64_t free_blocks = 0;
  int64_t unlisted_free_blocks = 0;   // free blocks without entries (never reused)
  int64_t index_entries = 0;
  bool ok() const { return problems.empty(); }
};

// Changes no index position. A database opened without its index file gets
// only the data-file checks.
DbCheckReport db_check(db_handle db);

}  // namespace kiv
