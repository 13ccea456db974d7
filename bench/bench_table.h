// The bench's tables: the rows of times with their ratios, the cells of
// counts, and the median that each time is taken as.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace kiv {

// Per operation: blocks read and written, calls to the host's file
// functions, and of them the syncs.
struct Counts {
  double reads = 0, writes = 0, calls = 0, syncs = 0;
};

struct Row {
  double engine = 0, engine_equal = 0, lite512 = 0, lite = 0;
};

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline void print_row(const char* what, int n, const char* order, const Row& r) {
  std::printf("| %-22s | %7d | %-9s | %9.3f | %9.3f | %9.3f | %9.3f | %6.2f | %6.2f |\n", what, n, order, r.engine,
              r.lite512, r.engine_equal, r.lite, r.engine / r.lite512, r.engine_equal / r.lite);
  std::fflush(stdout);
}

inline void print_head() {
  std::printf("| %-22s | %7s | %-9s | %9s | %9s | %9s | %9s | %6s | %6s |\n", "operation", "N", "key order", "engine",
              "sqlite512", "engine=", "sqlite", "r512", "requal");
  std::string dash11(11, '-');
  std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(24, '-').c_str(), std::string(9, '-').c_str(),
              dash11.c_str(), dash11.c_str(), dash11.c_str(), dash11.c_str(), dash11.c_str(),
              std::string(8, '-').c_str(), std::string(8, '-').c_str());
}

inline std::string counts_cell(const Counts& c) {
  char cell[48];
  std::snprintf(cell, sizeof cell, "%5.1f /%5.1f /%6.1f /%6.3f", c.reads, c.writes, c.calls, c.syncs);
  return cell;
}

inline std::string counts_line(int n, const char* order, const char* op, const Counts (&c)[4]) {
  char line[240];
  std::snprintf(line, sizeof line, "| %7d | %-9s | %-6s | %s | %s | %s | %s |", n, order, op, counts_cell(c[0]).c_str(),
                counts_cell(c[1]).c_str(), counts_cell(c[2]).c_str(), counts_cell(c[3]).c_str());
  return line;
}

}  // namespace kiv
