// Directories along a data path, made as they are needed.
#pragma once

namespace kiv {

// Longest path make_path and make_dir take.
constexpr int kMaxPathLength = 65;

// Makes every directory along a DOS path ("D:\DATA\CAT" makes D:\DATA, then
// D:\DATA\CAT). 0, or -1 after the message of make_dir.
[[nodiscard]] int make_path(const char* path);
// Changes to a directory, or makes it when that fails. 0, or -1 after an
// error beep and "Path not found/Unable to create directory ...".
[[nodiscard]] int make_dir(const char* path);

}  // namespace kiv
