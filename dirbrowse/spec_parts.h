// A file spec taken apart into drive ("A:"), directory ("\SUB\", with its
// trailing backslash), name and extension (".TXT", with its dot), and put
// back together.
#pragma once

#include <string>

namespace kiv {

struct SpecParts {
  std::string drive, dir, name, ext;
};

SpecParts split_spec(const std::string& spec);
std::string join_spec(const SpecParts& parts);
// The path of a name in the spec's drive and directory.
std::string path_in_spec_dir(const std::string& spec, const std::string& name);
// The spec with the current drive and directory made explicit, so that
// moving between directories never depends on where DOS happens to stand.
// Unchanged when DOS cannot say or the result would not fit.
std::string absolute_spec(const std::string& spec, size_t limit);

}  // namespace kiv
