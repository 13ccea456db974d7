// Cataloguing 200 generated 1.44 MB diskette images of 100 files each in
// detail, as kivcat does, into a catalogue that already holds 100,000
// records; then the reading alone of the same media as images and as host
// directories. The engine's share is measured by wrapping its entry points.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/engine_clock.h"
#include "catalog/catalog.h"
#include "catalog/diskette.h"
#include "catalog/medium_batch.h"
#include "engine/engine.h"
#include "platform/console.h"
#include "platform/dos.h"

using Clock = kiv::BenchClock;

namespace kiv {
namespace {

constexpr int kImages = 200, kFilesEach = 100, kCatalogRecords = 100000;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The command's own output is discarded, so the command line printed here is the only trace of a
// failure. Any nonzero result ends the bench, as later steps need every medium.
void must(const std::string& cmd) {
  if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    std::exit(2);
  }
}

// Each image with the same files as a host directory beside it.
void make_media(const std::string& root, std::vector<std::string>& images, std::vector<std::string>& dirs) {
  std::mt19937 rng(5);
  // The environment is set before the first command because child processes inherit it. The empty
  // configuration file keeps a user's mtools settings out of the run.
  setenv("MTOOLS_SKIP_CHECK", "1", 1);
  setenv("MTOOLSRC", "/dev/null", 1);
  for (int i = 0; i < kImages; ++i) {
    std::string dir = root + "/d" + std::to_string(i), img = root + "/i" + std::to_string(i) + ".img";
    std::filesystem::create_directories(dir);
    for (int f = 0; f < kFilesEach; ++f) {
      char name[16];
      // Image 7, file 12 gives F0070012.DAT: eight characters and an extension, which fits 8.3, so
      // the image and the directory hold the same names without aliases.
      std::snprintf(name, sizeof name, "F%03d%04d.DAT", i, f);
      // A file has at most 11,999 bytes, so a hundred of them stay under 1,200,000 and fit an
      // image of 1,474,560 bytes.
      std::ofstream(dir + "/" + name) << std::string(rng() % 12000, 'x');
    }
    // With -C the tool creates the image file itself, and the size is given in blocks of 1,024
    // bytes.
    must("mkfs.fat -C -F 12 -n IMG" + std::to_string(i) + " '" + img + "' 1440");
    // The star stands outside the quotes so that the shell expands it; inside them mcopy would get
    // it as a literal name. The double colon names the image given with -i.
    must("mcopy -i '" + img + "' '" + dir + "'/* ::/");
    images.push_back(img);
    dirs.push_back(dir);
  }
}

void make_catalog() {
  db_handle db = db_create(session.settings.db_base_path, 0, kFieldNames);
  if (!db) std::exit(2);
  std::vector<std::string> v(kFieldCount);
  std::vector<const char*> p(kFieldCount + 1, nullptr);
  for (int n = 0, disk = 0; n < kCatalogRecords; ++disk) {
    // Trays start at 2 here: disk 0 is number 1 in tray 2 and disk 999 is number 1 in tray 3. Tray
    // 1 stays empty for the images that main catalogues.
    const std::string diskno = std::to_string(disk % 999 + 1), tray = std::to_string(2 + disk / 999);
    for (int e = -1; e < 30 && n < kCatalogRecords; ++e, ++n) {
      std::fill(v.begin(), v.end(), std::string());
      v[0] = diskno, v[1] = tray;
      if (e < 0) {
        v[2] = "Diskette " + diskno, v[8] = "NO LABEL", v[25] = "H", v[26] = "D";
      } else {
        v[13] = "F" + std::to_string(n) + ".DAT", v[14] = "F", v[17] = "1234", v[26] = "R";
      }
      for (int i = 0; i < kFieldCount; ++i) p[i] = v[i].c_str();
      if (db_add(db, nullptr, p.data()) != kDbSuccess) std::exit(2);
    }
  }
  if (catalog_create_indexes(db) != 0 || db_close(db) != kDbSuccess) std::exit(2);
}

// What cataloguing a medium reads: its statistics and its root's entries.
Clock::duration read_all(const std::vector<std::string>& media, bool images) {
  const auto start = Clock::now();
  long entries = 0;
  for (const std::string& m : media) {
    if (images)
      dos_map_image('Y', m);
    else
      dos_map_drive('Y', m);
    // read_disk_statistics takes no arguments, so the filter in the shared cataloguing state is
    // set for the new medium before the call.
    std::snprintf(cataloging.filter, sizeof cataloging.filter, "Y:\\*.*");
    read_disk_statistics();
    DosFindRecord e{};
    // A result of 0 means that e holds an entry; the first other value ends the medium.
    for (int rc = dos_find_first("Y:\\*.*", kAttrAll, e); rc == 0; rc = dos_find_next(e)) ++entries;
  }
  // Each medium must yield at least its 100 files. This keeps a reading that found too little from
  // being reported as a fast one.
  if (entries < static_cast<long>(media.size()) * kFilesEach) std::exit(2);
  return Clock::now() - start;
}

}  // namespace
}  // namespace kiv

// The exit status is 0 when the images read no slower than the directories, 1 when they are slower
// and 2 when a step fails. The cataloguing speed is printed but does not affect it.
int main() {
  using namespace kiv;
  std::string root = (std::filesystem::temp_directory_path() / "kivbimgXXXXXX").string();
  if (!mkdtemp(root.data())) return 2;
  console_open_memory();
  dos_reset();
  std::vector<std::string> images, dirs;
  std::printf("making %d images of %d files and the same as directories ...\n", kImages, kFilesEach);
  std::fflush(stdout);
  make_media(root, images, dirs);
  std::filesystem::create_directories(root + "/data");
  dos_map_drive('D', root + "/data");
  std::snprintf(session.settings.data_path, sizeof session.settings.data_path, "D:");
  std::snprintf(session.settings.db_base_path, sizeof session.settings.db_base_path, "D:\\KIVDAT");
  if (db_initialize(22, 512) != kDbSuccess) return 2;
  std::printf("building a catalogue of %d records ...\n", kCatalogRecords);
  std::fflush(stdout);
  make_catalog();
  std::string why;
  // make_catalog closed its own handle, so the catalogue is opened again here, outside the timed
  // part.
  if (open_or_create_catalogue(why) < 0) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 2;
  }

  BatchOptions options;
  options.tray = "1";
  options.detail = true;
  // Building the catalogue also went through the wrapped engine calls, so their time is cleared
  // before the clock starts. The ratio below then covers the same span in both of its terms.
  g_engine.spent = {};
  const auto start = Clock::now();
  int32_t records = 0;
  for (const std::string& img : images) {
    BatchResult result;
    if (catalog_medium(img, options, result) != 0) {
      std::fprintf(stderr, "%s: %s\n", img.c_str(), result.error.c_str());
      return 2;
    }
    records += result.records;
  }
  const auto total = Clock::now() - start;
  const double engine_share = ms(g_engine.spent) / ms(total);
  catalog_close();

  // Reading alone, the images twice so that both forms meet a warm cache.
  (void)read_all(images, true);
  (void)read_all(dirs, false);
  // Only this second pair of readings is reported; the results of the first pair are dropped.
  const auto from_images = read_all(images, true);
  const auto from_dirs = read_all(dirs, false);

  std::printf("kivcat --detail of %d images (%d records) into %d records: %.0f ms, %.1f images/s, engine %.0f%%\n",
              kImages, records, kCatalogRecords, ms(total), kImages / (ms(total) / 1000.0), 100.0 * engine_share);
  std::printf("reading the media: images %.1f ms, host directories %.1f ms (images %.2fx the directories' time)\n",
              ms(from_images), ms(from_dirs), ms(from_images) / ms(from_dirs));
  std::error_code ec;
  // The overload with an error code does not throw, so a failed removal leaves the verdict below
  // as it is.
  std::filesystem::remove_all(root, ec);
  return ms(from_images) <= ms(from_dirs) ? 0 : 1;
}
