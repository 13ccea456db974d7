// Everything a drive shows, walked through the DOS services: every entry of
// every directory with its attributes, date, time, size and bytes, and the
// label and free space; two media that read alike give equal walks.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos.h"

namespace kiv::test {

inline std::string file_bytes(const std::string& dos_path, int* error = nullptr) {
  int h = dos_open(dos_path.c_str(), kDosRead);
  if (h < 0) {
    if (error) *error = dos_last_error();
    return "<open failed>";
  }
  std::string data;
  char buf[700];  // no sector multiple: reads straddle sectors
  int32_t n;
  while ((n = dos_read(h, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
  if (n < 0 && error) *error = dos_last_error();
  (void)dos_close(h);
  return n < 0 ? data + "<read failed>" : data;
}

// One line per entry, in DOS's order, directories entered.
inline std::vector<std::string> walk(char letter, bool with_bytes = true) {
  std::vector<std::string> lines;
  std::vector<std::string> dirs{std::string(1, letter) + ":"};
  for (size_t i = 0; i < dirs.size(); ++i) {
    DosFindRecord r{};
    const std::string dir = dirs[i];
    for (int rc = dos_find_first((dir + "\\*.*").c_str(), kAttrAll, r); rc == 0; rc = dos_find_next(r)) {
      std::string name = r.name;
      const uint8_t attrib = r.attrib;
      const uint16_t date = r.date, time = r.time;
      const uint32_t size = r.size;
      std::string line = dir.substr(2) + "\\" + name + " " + std::to_string(attrib) + " " + std::to_string(date) +
                         " " + std::to_string(time) + " " + std::to_string(size);
      if (attrib & kAttrDirectory) {
        if (name != "." && name != "..") dirs.push_back(dir + "\\" + name);
      } else if (!(attrib & kAttrVolume) && with_bytes) {
        line += " " + std::to_string(std::hash<std::string>{}(file_bytes(dir + "\\" + name)));
      }
      lines.push_back(line);
    }
  }
  DosFreeSpace space{};
  if (dos_get_free_space(letter - 'A' + 1, space) == 0)
    lines.push_back("free " + std::to_string(space.avail_clusters) + "/" + std::to_string(space.total_clusters) +
                    " of " + std::to_string(space.sectors_per_cluster) + "x" + std::to_string(space.bytes_per_sector));
  return lines;
}

}  // namespace kiv::test
