/*
 * Walks a path one directory at a time through the virtual list(), each matched entry's start
 * naming the directory to list next.
 */
#include "platform/medium.h"

#include <algorithm>

namespace kiv {

int Medium::lookup(const std::vector<std::string>& parts, MediumEntry& entry, bool& found, bool& missing_dir) const {
  entry = MediumEntry{.name = "", .attrib = 0x10};
  found = true;
  missing_dir = false;
  std::vector<MediumEntry> entries;
  for (size_t i = 0; i < parts.size(); ++i) {
    // A failure returns with found still true, so callers must test the result before found.
    if (int r = list(entry.start, entries)) return r;
    auto it = std::find_if(entries.begin(), entries.end(), [&](const MediumEntry& e) { return e.name == parts[i]; });
    bool last = i + 1 == parts.size();
    if (it == entries.end() || (!last && !it->is_dir())) {
      found = false;
      missing_dir = !last;
      return 0;
    }
    entry = *it;
  }
  return 0;
}

}  // namespace kiv
