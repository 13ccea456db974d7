// One database update as a unit: the index file through a tree unit, the data
// file through the original bytes of everything it overwrites. A failure
// anywhere puts both back; where that is impossible the database is marked
// damaged and takes no more updates until its index file is rebuilt.
// Private to engine/.
#pragma once

#include "engine/database.h"

namespace kiv {

class UpdateUnit {
 public:
  explicit UpdateUnit(Database& db) : db_(db) {}
  UpdateUnit(const UpdateUnit&) = delete;
  UpdateUnit& operator=(const UpdateUnit&) = delete;
  ~UpdateUnit() {
    if (open_) rollback();
  }
  // False with error 12 when the database is marked damaged.
  [[nodiscard]] bool begin();
  // Does the data file's waiting writes; false (rolled back, error 7) when
  // one fails.
  [[nodiscard]] bool commit();
  // Keeps the error of the failure that led here.
  void rollback();
  // Gives the failure's -1 after rolling back: `return unit.fail();`.
  int fail() {
    rollback();
    return kDbFailure;
  }

 private:
  Database& db_;
  bool open_ = false;
};

// Whether updates of the database are refused (error 12).
bool database_damaged(const Database& db);
// Tries again to write an undo that failed; when it succeeds, a database
// marked damaged for that alone takes changes again. True when nothing is left.
bool finish_data_undo(Database& db);

}  // namespace kiv
