// A file pattern taken apart into drive ("A:"), directory ("\SUB\", with its
// trailing backslash), name and extension (".TXT", with its dot), and put
// back together.
#pragma once

#include <string>

namespace kiv {

struct PatternParts {
  std::string drive, dir, name, ext;
};

PatternParts split_pattern(const std::string& pattern);
std::string join_pattern(const PatternParts& parts);
// The path of a name in the pattern's drive and directory.
std::string path_in_pattern_dir(const std::string& pattern, const std::string& name);
// The pattern with the current drive and directory made explicit, so that
// moving between directories never depends on where DOS happens to stand.
// Unchanged when DOS cannot say or the result would not fit.
std::string absolute_pattern(const std::string& pattern, size_t limit);

}  // namespace kiv
