// Work handed to a child process of its own, for libraries that are not made
// for damaged input: a crash, a loop or a flood of memory there costs the
// child, and the caller gets its output or nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kiv {

// Runs work in a child; true with the bytes it wrote into its buffer, false
// when it failed, died, wrote more than limit or took longer than seconds.
[[nodiscard]] bool run_contained(const std::function<bool(std::vector<uint8_t>&)>& work, size_t limit,
                                 int seconds, std::vector<uint8_t>& out);

}  // namespace kiv
