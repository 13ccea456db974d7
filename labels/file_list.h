// The files of one diskette as its label lists them: found through the
// diskette's own index range instead of a walk over every file name, and put
// in the order of the file-name index.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.h"

namespace kiv {

struct LabelEntry {
  std::string filename;
  std::string type;
  std::string rec_type;
};

// The entry records of the diskette (diskno, disktray), ordered by file name
// as the file-name index orders them. Loads each one into the field buffers.
// False after an engine failure, shown in the engine error window (the
// entries found so far stay in out).
bool diskette_entries(db_handle db, const char* diskno, const char* disktray,
                      std::vector<LabelEntry>& out);

// The file-name index's order: letters folded, the name before the record
// kind, a shorter name first.
bool entry_before(const LabelEntry& a, const LabelEntry& b);

}  // namespace kiv
