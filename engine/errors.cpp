#include "engine/engine.h"

namespace kiv {

const char* db_error_message(int code) {
  static const char* const kMessages[] = {
      "Unknown Error.. ",
      "Not a valid database handle ..",
      "Not a valid index handle ..",
      "Cannot destroy a database in use ..",
      "No current record to process..",
      "OUT OF MEMORY..",
      "Operation not allowed for this index ..",
      "I/O error ..Possible corrupted Db file",
      "Use of UNKNOWN index name or File is Empty ..",
      "Corrupted file.. Internal error",
      "File not found ..",
      "Key is too long for buffer size ..",
      "Corrupted index file ..",
      "Too many indexes for one database ..",
      "NO marked record ..",
      "Cannot rename database ..",
      "Cannot make filename ..",
      "New index name duplicates existing ..",
      "Name is not name of field ..",
      "Can't copy database to itself ..",
      "Blocksize too big for buffer pool ..",
      "Index file already exists ..",
      "Already initialized ..",
  };
  constexpr int kCount = sizeof kMessages / sizeof kMessages[0];
  if (code < 0 || code >= kCount) return "Unknown internal error ..";
  return kMessages[code];
}

}  // namespace kiv
