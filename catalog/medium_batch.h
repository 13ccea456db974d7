// Cataloguing media without the screen: an image file or a host directory
// becomes the next free diskette of a tray, with the records the interactive
// cataloguing stores for a summary or a detail reading.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kiv {

struct BatchOptions {
  std::string tray;
  bool detail = false;
  bool title_from_name = false;  // else the volume label, or the name when there is none
  std::string category, subject;
  bool replace = false;          // catalogue again a medium the tray holds under its title
};

// Called after each entry record of a detail reading is stored, with the
// records stored so far and the entries the medium was counted to hold.
using BatchProgress = std::function<void(int32_t stored, int32_t entries)>;

struct BatchResult {
  int diskno = 0;
  int32_t records = 0;
  bool skipped = false;          // already in the tray, and no replace asked for
  std::string title;
  std::string error;             // why the medium failed
  bool interrupted = false;      // stop_requested said so; nothing of it stored
};

// Opens the catalogue of session.settings into session.catalog_db, creating
// it with its fields and indexes when there is none. 0 opened, 1 created and
// opened, -1 with why.
[[nodiscard]] int open_or_create_catalogue(std::string& why);

// Catalogues one medium into the open catalogue, its records (and the
// removal of those of the diskette it replaces) as one unit: whole, and on
// stable storage when 0 comes back, or not at all. 0 stored (or skipped), -1
// failed with result.error. A replaced diskette's header keeps its
// category, subject and description (unless options name new ones) and its
// entries their comments where the names are still there. A detail header
// without any of its entries (left by an older failed run) is catalogued
// again. Damage is not retried: while a medium is read, a critical-error
// handler of its own answers Fail, and none is left installed afterwards.
[[nodiscard]] int catalog_medium(const std::string& host_path, const BatchOptions& options, BatchResult& result,
                                 const BatchProgress& progress = {});

}  // namespace kiv
