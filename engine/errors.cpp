// The engine's error: its code, the message the user sees, the cause behind
// it, and the warnings about records that operations skipped.
#include <string>

#include "engine/btree.h"
#include "engine/database.h"
#include "engine/fileio.h"

namespace kiv {

// Code 0 also clears the file layer's reason, which keeps only the first host failure: left
// standing, it would hide the reason for a later one.
void set_error(int code) {
  engine().error = static_cast<int16_t>(code);
  if (code == 0) {
    engine().cause.clear();
    file_clear_reason();
    bt_clear_error();
  } else if (code == kDbTree && bt_error() == kBtDamaged && engine().cause.empty()) {
    // The tree met a broken page: the cause names the page and its rule.
    engine().cause = bt_damage_text();
  }
}

// Replaces any earlier cause, and returns kDbFailure so that a caller can set the error and return
// in one statement.
int fail_because(int code, const std::string& cause) {
  engine().error = static_cast<int16_t>(code);
  engine().cause = cause;
  return kDbFailure;
}

// Past kMaxWarnings only the count grows, which db_warnings turns into its closing line.
void add_warning(const std::string& text) {
  EngineState& e = engine();
  if (e.warnings.size() < kMaxWarnings)
    e.warnings.push_back(text);
  else
    ++e.warnings_dropped;
}

const char* db_error_cause() {
  EngineState& e = engine();
  // With no error set, a host reason still on record is not shown.
  if (e.error == 0)
    e.cause_shown.clear();
  else
    e.cause_shown = !e.cause.empty() ? e.cause : file_state().host_reason;
  // The pointer is into cause_shown, which the next call here or to db_error_text overwrites.
  return e.cause_shown.c_str();
}

const char* db_error_text(int code) {
  // A copy, because db_error_cause returns a pointer into cause_shown, which is assigned next.
  std::string cause = db_error_cause();
  EngineState& e = engine();
  // The code picks only the message; the cause is the current error's. Code 11 can give "Key is
  // too long for buffer size .. (key of 485 bytes; at most 484 fit)".
  e.cause_shown = db_error_message(code);
  if (!cause.empty()) e.cause_shown += " (" + cause + ")";
  return e.cause_shown.c_str();
}

const char* db_warnings() {
  EngineState& e = engine();
  e.warnings_shown.clear();
  for (auto& w : e.warnings) e.warnings_shown += w + "\n";
  if (e.warnings_dropped)
    e.warnings_shown += "and " + std::to_string(e.warnings_dropped) +
                        (e.warnings_dropped == 1 ? " more like it\n" : " more like these\n");
  return e.warnings_shown.c_str();
}

void db_clear_warnings() {
  engine().warnings.clear();
  engine().warnings_dropped = 0;
}

int16_t db_error() { return engine().error; }

int tree_error() { return bt_error() == kBtBlockTooBig ? kDbBlockTooBig : kDbTree; }

const char* db_error_message(int code) {
  // Indexed by DbError value, so the order must follow the enum: 23 entries for codes 0 to 22.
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
