// The settings file: one line with the data path, the printer, the label
// type and the video option. The program and the command-line cataloguer
// find it the same way, through the DOS layer, whatever the letter case of
// its host name.
#pragma once

#include <string>

namespace kiv {

inline constexpr const char* kSettingsFileName = "kivcf.ini";

// The file's text; false when it cannot be read.
[[nodiscard]] bool read_settings_text(const char* dos_path, std::string& text);

// "%s %1i %1i %1i": the first word, then up to `wanted` one-digit numbers
// into numbers; what is not there keeps its value. The path was always
// written with its drive, so a first word without one, or with characters no
// path has (a binary or cut-off file), reads as nothing at all. A path
// longer than max_path is cut. Answers how many values were read.
int parse_settings_line(const std::string& text, std::string& path, int* numbers, int wanted,
                        std::size_t max_path);

}  // namespace kiv
