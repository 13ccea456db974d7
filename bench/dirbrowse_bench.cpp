// The browser's reading and sorting of a host directory: 10,000 entries
// through the DOS layer, and the sort alone over tables of growing size.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dirbrowse/dirbrowse.h"
#include "platform/dos.h"

namespace kiv {
namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <typename F>
double median_ms(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    times.push_back(ms_since(start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Half 8.3 names, half long ones that need aliases, and 40 directories.
void fill(const std::filesystem::path& dir, int n, std::mt19937& rng) {
  const int step = n / 40;
  for (int i = 0; i < n; ++i) {
    if (i % step == 0) {
      std::filesystem::create_directory(dir / ("D" + std::to_string(i)));
      continue;
    }
    const std::string name = i % 2 ? "F" + std::to_string(i) + ".DAT"
                                   : "Long File Name " + std::to_string(i) + ".text";
    std::ofstream(dir / name) << std::string(rng() % 64, 'x');
  }
}

int run() {
  std::mt19937 rng(20261221);
  const auto base = std::filesystem::temp_directory_path() / ("kivdirbench" + std::to_string(rng()));
  double at_10000 = 0;
  for (int n : {2500, 5000, 10000}) {
    const auto root = base / std::to_string(n);
    std::filesystem::create_directories(root);
    fill(root, n, rng);
    dos_reset();
    dos_map_drive('X', root.string());
    int listed = 0;
    const double ms = median_ms(9, [&] { listed = read_directory({"/S", "X:\\*.*"}); });
    std::printf("read and sort a host directory of %5d entries (%d listed): %6.2f ms\n", n, listed, ms);
    if (n == 10000) at_10000 = ms;
  }
  std::printf("goal for 10,000 entries: under 50 ms\n");

  // The sort alone, past the listing's limits, to show how it grows.
  for (int n : {2500, 5000, 10000, 20000}) {
    std::vector<ListingEntry> entries(static_cast<size_t>(n));
    for (auto& e : entries) e.found.size = static_cast<uint32_t>(rng() % 100000);
    std::vector<ListingEntry*> table;
    for (auto& e : entries) table.push_back(&e);
    (void)read_directory({"/S", "X:\\NONE.XYZ"});  // sets the size comparison
    std::vector<ListingEntry*> work;
    const double ms = median_ms(9, [&] {
      work = table;
      sort_entries(work);
    });
    std::printf("sort %6d entries by size: %.3f ms\n", n, ms);
  }
  dir_state.reset();
  dos_reset();
  std::filesystem::remove_all(base);
  return at_10000 < 50 ? 0 : 1;
}

}  // namespace
}  // namespace kiv

int main() { return kiv::run(); }
