// Failing the Nth read or write, for every N: errors come back through
// db_error, and the next open, with no repair step, finds every change whose
// call returned when the close committed them, and none when it failed.
#include "engine_fixture.h"

#include <set>

namespace kiv {
namespace {

const Values kFields{"id", "name", "note"};
const char* const kIndexNames[] = {"ById", "ByName"};

struct Outcome {
  std::set<std::string> added, tried, deleted_or_tried, deleted;
  int failures = 0;
};

class FaultTest : public EngineTest {
 protected:
  void define_indexes(db_handle db) {
    ASSERT_EQ(db_create_index(db, kIndexNames[0], Values{"id"}.get()), 1);
    ASSERT_EQ(db_create_index(db, kIndexNames[1], Values{"name", "note"}.get()), 1);
  }

  void make_database() {
    db_reset();
    std::filesystem::remove(dir_ + "/F.DB");
    std::filesystem::remove(dir_ + "/F.IDX");
    db_handle db = db_create("T:\\F", 0, kFields.get());
    ASSERT_NE(db, nullptr);
    define_indexes(db);
    ASSERT_EQ(db_close(db), 1);
    db_reset();
  }

  void expect_reported(int result, Outcome& out) {
    if (result != -1) return;
    ++out.failures;
    EXPECT_NE(db_error(), 0);
  }

  // Adds, rewrites and deletes; any of them may fail.
  void run_sequence(db_handle db, Outcome& out) {
    index_handle by_id = db_get_index(db, "ById");
    for (int i = 0; i < 30; ++i) {
      std::string id = std::to_string(100 + i);
      std::string note(20 + (i * 37) % 90, static_cast<char>('a' + i % 26));
      out.tried.insert(id);
      int r = db_add(db, nullptr, Values{id, "n" + std::to_string(i % 7), note}.get());
      if (r == 1) out.added.insert(id);
      expect_reported(r, out);
    }
    for (int i = 0; i < 30; i += 3) {
      std::string id = std::to_string(100 + i);
      int r = db_find(db, by_id, Values{id}.get());
      expect_reported(r, out);
      if (r != 2) continue;
      if (i % 2) {
        out.deleted_or_tried.insert(id);
        int d = db_delete(db, by_id);
        if (d == 1) out.deleted.insert(id);
        expect_reported(d, out);
      } else {
        expect_reported(db_modify(db, by_id, Values{id, "changed", std::string(i * 5, 'm')}.get()), out);
      }
    }
    for (int r = db_first(db, by_id); r == 1; r = db_next(db, by_id)) read_current(db, by_id);
  }

  // Opens the files as the next start would and checks what survived.
  void expect_records_survive(const Outcome& out, bool committed) {
    db_reset();
    db_handle db = db_open("T:\\F");
    ASSERT_NE(db, nullptr) << db_error_message(db_error());
    std::vector<std::string> records = list_field(db, db_get_index(db, "ById"), 0);
    std::set<std::string> listed(records.begin(), records.end());
    EXPECT_EQ(records.size(), listed.size()) << "a record listed twice";
    for (const std::string& id : listed) EXPECT_TRUE(out.tried.count(id)) << "stray " << id;
    // A failed add or delete is undone whole: the files hold exactly the
    // adds and deletes that succeeded, or, when the commit failed, none.
    std::set<std::string> expected;
    for (const std::string& id : out.added)
      if (committed && !out.deleted.count(id)) expected.insert(id);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(check_text(db), "");
    db_reset();
  }
};

TEST_F(FaultTest, EveryFailingReadOrWriteIsReportedAndLosesNothing) {
  struct Mode {
    FileOp op;
    bool sticky;  // every call from the Nth on fails, as on a full disk
    const char* name;
  };
  for (Mode mode : {Mode{FileOp::kWrite, false, "write "}, Mode{FileOp::kRead, false, "read "},
                    Mode{FileOp::kWrite, true, "every write from "}}) {
    FileOp op = mode.op;
    int64_t n = 1;
    for (;; ++n) {
      SCOPED_TRACE(mode.name + std::to_string(n));
      make_database();
      if (HasFatalFailure()) return;
      ASSERT_EQ(db_initialize(4, 512), 1);
      db_handle db = db_open("T:\\F");
      ASSERT_NE(db, nullptr);
      file_fail_nth(op, n, mode.sticky);
      Outcome out;
      run_sequence(db, out);
      bool committed = db_terminate() == 1;
      if (!committed) {
        EXPECT_NE(db_error(), 0);
      }
      int64_t injected = file_faults().injected;
      file_faults_reset();
      expect_records_survive(out, committed);
      if (HasFailure() || injected == 0) break;
    }
    EXPECT_GT(n, 20) << "the sequence made too few calls to test";
  }
}

}  // namespace
}  // namespace kiv
