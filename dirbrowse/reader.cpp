/*
 * Reads a directory into dir_state and sorts it. read_directory takes options and a pattern,
 * completes the pattern, then collects the matching entries within the date range and the count
 * limits. entries owns the objects while table points to them, and only table is put in order.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "dirbrowse/dirbrowse.h"
#include "dirbrowse/pattern_parts.h"

namespace kiv {

namespace {

// The comparisons answer 1 when a belongs after b and 0 otherwise, equality included; they are not
// three-way like strcmp.
int compare_codes(const char* a, const char* b) { return std::strcmp(a, b) > 0 ? 1 : 0; }

int by_name(const ListingEntry& a, const ListingEntry& b) {
  return compare_codes(a.found.name, b.found.name);
}
int by_extension(const ListingEntry& a, const ListingEntry& b) {
  return compare_codes(a.ext_part, b.ext_part);
}
int by_size(const ListingEntry& a, const ListingEntry& b) {
  return uint32_t{a.found.size} > uint32_t{b.found.size} ? 1 : 0;
}
int by_date(const ListingEntry& a, const ListingEntry& b) {
  // A DOS date word has the year in its top bits, then month and day, so comparing numbers
  // compares dates.
  return uint16_t{a.found.date} > uint16_t{b.found.date} ? 1 : 0;
}
int by_time(const ListingEntry& a, const ListingEntry& b) {
  return uint16_t{a.found.time} > uint16_t{b.found.time} ? 1 : 0;
}

// Only a name without wildcards can be a directory to list.
bool names_directory(const std::string& pattern) {
  const PatternParts p = split_pattern(pattern);
  const std::string last = p.name + p.ext;
  if (last.empty() || last.find_first_of("*?") != std::string::npos) return false;
  DosFindRecord found{};
  if (dos_find_first(pattern.c_str(), kAttrDirectory | kAttrHidden | kAttrSystem, found) != 0)
    return false;
  // The attribute mask adds directories to the search but does not exclude ordinary files, so the
  // match is tested again.
  return (found.attrib & kAttrDirectory) != 0;
}

std::string completed_pattern(std::string pattern) {
  if (pattern.empty()) pattern = "*.*";
  if (pattern.size() == 2 && pattern[1] == ':') return pattern + "\\*.*";
  if (pattern.back() == '\\' || pattern.back() == '/') return pattern + "*.*";
  // Asks the disk, so it comes after the cases that the text alone settles. "C:\SUB" becomes
  // "C:\SUB\*.*" only if SUB is a directory.
  if (names_directory(pattern)) return pattern + "\\*.*";
  return pattern;
}

void copy_bounded(char* to, size_t size, const std::string& from) {
  const size_t n = std::min(size - 1, from.size());
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

void split_name(ListingEntry& e) {
  const std::string name(e.found.name, strnlen(e.found.name, sizeof e.found.name));
  const size_t dot = name.rfind('.');
  // Without a dot, rfind gives npos and substr takes the whole name: "README" has an empty
  // extension.
  copy_bounded(e.name_part, sizeof e.name_part, name.substr(0, dot));
  copy_bounded(e.ext_part, sizeof e.ext_part, dot == std::string::npos ? "" : name.substr(dot + 1));
}

void clear_entries() {
  dir_state.table.clear();
  dir_state.entries.clear();
  dir_state.files = dir_state.dirs = 0;
  dir_state.total_bytes = 0;
}

}  // namespace

int read_directory(const std::vector<std::string>& args) {
  clear_entries();
  DirBrowser& s = dir_state;
  bool sort = true;
  std::string pattern = "*.*";
  s.compare = by_name;
  for (const std::string& a : args) {
    if (a.empty() || a[0] != '/') {
      pattern = a;
      continue;
    }
    // Letters can be combined and the last sort letter wins; "/SO" picks size but leaves the
    // reading order.
    for (const char c : a.substr(1)) {
      switch (c & ~0x20) {
        case 'D': s.compare = by_date; break;
        case 'E': s.compare = by_extension; break;
        case 'F': s.compare = by_name; break;
        case 'S': s.compare = by_size; break;
        case 'T': s.compare = by_time; break;
        case 'O': sort = false; break;
        default: break;
      }
    }
  }
  pattern = absolute_pattern(completed_pattern(pattern), kFilePatternMax);
  // absolute_pattern returns its input when the full form would not fit, so this catches a pattern
  // too long even before expansion. The table is already empty by then.
  if (pattern.size() > kFilePatternMax) return -1;
  copy_bounded(s.file_pattern, sizeof s.file_pattern, pattern);

  DosFindRecord found{};
  for (int r = dos_find_first(pattern.c_str(), kAttrAll, found); r == 0; r = dos_find_next(found)) {
    const bool is_dir = (found.attrib & kAttrDirectory) != 0;
    // The first entry beyond its limit ends the whole reading, even if the other kind still has
    // room.
    if (is_dir ? s.dirs >= kMaxListedDirs : s.files >= kMaxListedFiles) break;
    const uint16_t date = found.date;
    if (date < s.first_date || date > s.last_date) continue;
    std::unique_ptr<ListingEntry> e(new (std::nothrow) ListingEntry);
    if (!e) {
      notice("OUT OF MEMORY ... Press any key", AfterNotice::kKeep);
      break;
    }
    e->found = found;
    split_name(*e);
    if (is_dir) {
      ++s.dirs;
    } else {
      ++s.files;
      s.total_bytes += found.size;
    }
    // The pointer is taken before the move and stays valid, since growing entries moves the owners
    // and not the objects.
    s.table.push_back(e.get());
    s.entries.push_back(std::move(e));
  }
  if (sort) sort_entries(s.table);
  return static_cast<int>(s.table.size());
}

void sort_entries(std::span<ListingEntry*> table) {
  const EntryCompare compare = dir_state.compare ? dir_state.compare : by_name;
  const int swap = dir_state.swap_value;
  // Stable, so entries that compare equal keep their reading order; n log n
  // where an exchange sort would be quadratic.
  std::stable_sort(table.begin(), table.end(), [&](const ListingEntry* a, const ListingEntry* b) {
    // With swap_value 1, a goes first exactly when b is greater, which gives ascending order;
    // equal entries answer false both ways, as stable_sort requires.
    return compare(*b, *a) == swap;
  });
}

}  // namespace kiv
