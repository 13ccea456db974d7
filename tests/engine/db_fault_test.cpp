// A read or write failing during an add, rewrite or delete of a database with
// the catalogue's twelve indexes: afterwards the database is exactly as
// before the failed operation (every index, the data file, the check), or it
// is marked damaged and refuses updates with error 12 until rebuilt.
#include "engine_fixture.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace kiv {
namespace {

const Values kFields{"diskno", "disktray", "disktitle", "disk_cat", "disk_sub", "filename",
                     "labeldate", "header", "rec_type", "comment1", "id"};
const std::vector<Values> kIndexes = {
    {"Idex1", "diskno", "disktray", "header"}, {"Idex1a", "diskno", "disktray", "rec_type"},
    {"Idex6", "disk_cat", "header"},           {"Idex6a", "disk_cat", "rec_type"},
    {"Idex7", "disk_sub", "header"},           {"Idex7a", "disk_sub", "rec_type"},
    {"Idex4", "filename", "rec_type"},         {"Idex8", "header"},
    {"Idex2", "disktray", "header"},           {"Idex3", "disktitle", "header"},
    {"Idex5", "labeldate", "header"},          {"Idex9", "disktray", "diskno", "header"},
};
constexpr int kIdField = 10;

using Model = std::map<std::string, std::vector<std::string>>;  // id -> fields

std::vector<std::string> record(int n, int variant) {
  std::string id = "r" + std::to_string(n);
  return {std::to_string(n % 9),        std::to_string(n % 4),  "Title " + std::to_string(n * 7 % 13),
          variant % 2 ? "GAMES" : "util", "sub" + std::to_string(n % 3), "FILE" + std::to_string(n) + ".EXE",
          "12/0" + std::to_string(n % 9) + "/90", n % 5 ? "" : "H", n % 5 ? "R" : "",
          std::string(static_cast<size_t>(10 + (n * 31 + variant * 57) % 120), static_cast<char>('a' + variant % 26)),
          id};
}

class DbFaultTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(db_initialize(4, 512), 1);
    db_handle db = db_create("T:\\CAT", 0, kFields.get());
    ASSERT_NE(db, nullptr);
    define_indexes(db);
    for (int n = 0; n < 30; ++n) {
      ASSERT_EQ(db_add(db, nullptr, Values(record(n, 0)).get()), 1);
      model_[record(n, 0)[kIdField]] = record(n, 0);
    }
    ASSERT_EQ(db_close(db), 1);
    db_reset();
    data_ = file_bytes("CAT.DB");
    index_ = file_bytes("CAT.IDX");
  }

  void define_indexes(db_handle db) {
    for (const Values& ix : kIndexes) {
      std::vector<std::string> keys(ix.text.begin() + 1, ix.text.end());
      ASSERT_EQ(db_create_index(db, ix.text[0].c_str(), Values(keys).get()), 1);
    }
  }

  // Every index and the physical order hold exactly the model's records.
  void expect_holds(db_handle db, const Model& model, const std::string& when) {
    std::vector<std::string> want;
    for (auto& [id, fields] : model) want.push_back(id);
    std::vector<std::string> names{kPhysicalIndexName};
    for (const Values& ix : kIndexes) names.push_back(ix.text[0]);
    for (const std::string& name : names) {
      index_handle ix = db_get_index(db, name.c_str());
      ASSERT_NE(ix, nullptr) << name;
      std::vector<std::string> got = list_field(db, ix, kIdField);
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, want) << when << ": " << name;
    }
    EXPECT_EQ(check_text(db), "") << when;
  }

  struct Tally {
    int failed = 0;
    int damaged = 0;
  };

  // Fresh copies of the files, the Nth call failing, then a fixed mix of
  // updates until the first one fails.
  void run(FileOp op, int64_t nth, bool sticky, Tally& tally, int64_t* calls) {
    write_file("CAT.DB", data_);
    write_file("CAT.IDX", index_);
    ASSERT_EQ(db_initialize(4, 512), 1);
    db_handle db = db_open("T:\\CAT");
    ASSERT_NE(db, nullptr);
    index_handle by_file = db_get_index(db, "Idex4");
    ASSERT_NE(by_file, nullptr);
    Model model = model_;
    int64_t before = file_calls(op);
    if (nth) file_fail_nth(op, nth, sticky);
    for (int step = 0; step < 12; ++step) {
      int n = (step * 7) % 30;
      std::vector<std::string> fields = record(n, step + 1);
      std::string id = fields[kIdField];
      int kind = step % 3;  // add, rewrite, delete
      int r;
      if (kind == 0) {
        fields = record(100 + step, step);
        id = fields[kIdField];
        r = db_add(db, nullptr, Values(fields).get());
      } else {
        FileFaults armed = file_faults();
        file_faults_reset();
        auto at = model.find(id);
        if (at == model.end()) {
          file_faults() = armed;
          continue;
        }
        ASSERT_EQ(db_find(db, by_file, Values{at->second[5], at->second[8]}.get()), 2);
        file_faults() = armed;
        fields[kIdField] = id;
        r = kind == 1 ? db_modify(db, by_file, Values(fields).get()) : db_delete(db, by_file);
      }
      if (r == 1) {
        if (kind == 2) model.erase(id);
        else model[id] = fields;
        // Commits come between the updates, where the journal's writes go.
        if (step % 3 != 2 || db_flush(db) == 1) continue;
      }
      int16_t code = db_error();
      ++tally.failed;
      std::string when = "step " + std::to_string(step) + " error " + std::to_string(code);
      EXPECT_TRUE(code == kDbTree || code == kDbIo) << when;
      // Marked damaged when nothing could be put back; an undo of the data
      // file that the disk refused is finished by the next change.
      if (*db_damage_text()) {
        ++tally.damaged;
        if (std::getenv("KIV_FAULT_DEBUG")) std::printf("%s: %s\n", when.c_str(), db_damage_text());
      }
      file_faults_reset();
      if (db_add(db, nullptr, Values(record(200, 0)).get()) != 1) {
        // Only a database marked damaged refuses the next update.
        EXPECT_EQ(db_error(), kDbBadIndexFile) << when;
        EXPECT_STRNE(db_damage_text(), "") << when;
        EXPECT_NE(std::string(db_error_cause()).find("marked damaged"), std::string::npos) << when;
        // Rebuilt from the data file, it takes updates again.
        ASSERT_EQ(db_recreate_index_file(db, 512, 1), 1) << when;
        define_indexes(db);
        EXPECT_EQ(check_text(db), "") << when;
        EXPECT_EQ(db_add(db, nullptr, Values(record(200, 0)).get()), 1) << when;
        db_reset();
        return;
      }
      ASSERT_EQ(db_find(db, by_file, Values{record(200, 0)[5], record(200, 0)[8]}.get()), 2);
      ASSERT_EQ(db_delete(db, by_file), 1);
      expect_holds(db, model, when);
      // What reaches the files is the same.
      ASSERT_EQ(db_close(db), 1) << when;
      db = db_open("T:\\CAT");
      ASSERT_NE(db, nullptr);
      expect_holds(db, model, when + ", reopened");
      db_reset();
      return;
    }
    if (calls) *calls = file_calls(op) - before;
    file_faults_reset();
    expect_holds(db, model, "no failure");
    db_reset();
  }

  void every_call_fails(FileOp op, bool sticky, const char* name) {
    int64_t calls = 0;
    Tally clean;
    run(op, 0, false, clean, &calls);
    ASSERT_GT(calls, 20);
    ASSERT_EQ(clean.failed, 0);
    Tally tally;
    for (int64_t n = 1; n <= calls; ++n) {
      SCOPED_TRACE(name + std::to_string(n));
      run(op, n, sticky, tally, nullptr);
      if (HasFatalFailure()) return;
    }
    EXPECT_GT(tally.failed, 0);
    std::printf("%scall: %d failed updates, %d left the database marked damaged\n", name, tally.failed,
                tally.damaged);
  }

  Model model_;
  std::vector<uint8_t> data_, index_;
};

// A broken page met on the way is named with its rule, and the database takes
// no update until its index file is rebuilt.
TEST_F(DbFaultTest, ABrokenPageIsNamedAndStopsUpdatesUntilRebuilt) {
  std::vector<uint8_t> broken = index_;
  // Every leaf but the first (the index definitions) and the last (free
  // space) gets an entry count its page cannot hold.
  auto number = [&](size_t at) { return static_cast<size_t>(broken[at] | broken[at + 1] << 8); };
  size_t first = number(10), last = number(14);
  for (size_t no = 1; (no + 1) * 512 <= broken.size(); ++no) {
    size_t page = no * 512;
    bool leaf = broken[page] == 0xFF && broken[page + 1] == 0xFF && broken[page + 2] == 0xFF;
    if (leaf && no != first && no != last) broken[page + 13] = 0x40;
  }
  write_file("CAT.IDX", broken);
  ASSERT_EQ(db_initialize(4, 512), 1);
  db_handle db = db_open("T:\\CAT");
  ASSERT_NE(db, nullptr);
  index_handle ix = db_get_index(db, "Idex4");
  ASSERT_NE(ix, nullptr);
  EXPECT_EQ(db_first(db, ix), -1);
  EXPECT_EQ(db_error(), kDbTree);
  EXPECT_NE(std::string(db_error_cause()).find("entry table overlaps key area"), std::string::npos)
      << db_error_cause();
  EXPECT_NE(std::string(db_damage_text()).find("page "), std::string::npos);
  EXPECT_EQ(db_add(db, nullptr, Values(record(300, 0)).get()), -1);
  EXPECT_EQ(db_error(), kDbBadIndexFile);
  // Reading changed nothing: the next run finds the same page broken.
  EXPECT_EQ(db_close(db), 1);
  EXPECT_EQ(file_bytes("CAT.IDX"), broken);
  db = db_open("T:\\CAT");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db_first(db, db_get_index(db, "Idex4")), -1);
  EXPECT_EQ(db_error(), kDbTree);
  ASSERT_EQ(db_recreate_index_file(db, 512, 1), 1);
  define_indexes(db);
  EXPECT_EQ(db_add(db, nullptr, Values(record(300, 0)).get()), 1);
  model_[record(300, 0)[kIdField]] = record(300, 0);
  expect_holds(db, model_, "rebuilt");
}

// A record that grows into a freed block while the disk refuses every write:
// the change waits in memory (its overwrites reach the files only through
// the journal at a commit), the commit fails and says so, and once the disk
// takes writes again the next commit stores it; the files never hold half.
TEST_F(DbFaultTest, ACommitTheDiskRefusesWaitsForTheNextOne) {
  ASSERT_EQ(db_initialize(22, 512), 1);
  db_handle db = db_open("T:\\CAT");
  ASSERT_NE(db, nullptr);
  index_handle by_file = db_get_index(db, "Idex4");
  std::vector<std::string> small = record(10, 0), big = record(3, 0);  // apart in the file
  ASSERT_EQ(db_find(db, by_file, Values{big[5], big[8]}.get()), 2);
  ASSERT_EQ(db_delete(db, by_file), 1);  // a free block the grown record fits
  model_.erase(big[kIdField]);
  ASSERT_EQ(db_flush(db), 1);
  ASSERT_EQ(db_find(db, by_file, Values{small[5], small[8]}.get()), 2);
  std::vector<std::string> grown = small;
  grown[9] = std::string(big[9].size() - 4, 'g');
  ASSERT_GT(grown[9].size(), small[9].size());
  file_fail_nth(FileOp::kWrite, 1, true);
  // Taken while no write goes through: nothing of it reaches a file yet.
  ASSERT_EQ(db_modify(db, by_file, Values(grown).get()), 1);
  EXPECT_EQ(file_faults().injected, 0);
  file_faults_reset();
  ASSERT_EQ(db_modify(db, by_file, Values(grown).get()), 1);
  model_[small[kIdField]] = grown;
  file_fail_nth(FileOp::kWrite, 1, true);
  EXPECT_EQ(db_flush(db), -1);
  EXPECT_EQ(db_error(), kDbIo);
  expect_holds(db, model_, "after the refused commit");
  file_faults_reset();
  ASSERT_EQ(db_flush(db), 1);
  ASSERT_EQ(db_add(db, nullptr, Values(record(300, 0)).get()), 1);
  model_[record(300, 0)[kIdField]] = record(300, 0);
  ASSERT_EQ(db_close(db), 1);
  db = db_open("T:\\CAT");
  ASSERT_NE(db, nullptr);
  expect_holds(db, model_, "reopened");
}

// An index definition that meets a failing read or write leaves no half
// index behind: the definition and every entry go, the other indexes stay.
TEST_F(DbFaultTest, AFailedIndexDefinitionLeavesNoHalfIndex) {
  for (FileOp op : {FileOp::kRead, FileOp::kWrite}) {
    int failed = 0;
    for (int64_t n = 1;; ++n) {
      SCOPED_TRACE((op == FileOp::kRead ? "every read from " : "every write from ") + std::to_string(n));
      write_file("CAT.DB", data_);
      write_file("CAT.IDX", index_);
      ASSERT_EQ(db_initialize(4, 512), 1);
      db_handle db = db_open("T:\\CAT");
      ASSERT_NE(db, nullptr);
      file_fail_nth(op, n, true);
      int r = db_create_index(db, "ByTitle", Values{"disktitle", "comment1"}.get());
      bool injected = file_faults().injected > 0;
      file_faults_reset();
      if (r == 1) {
        EXPECT_NE(db_get_index(db, "ByTitle"), nullptr);
      } else {
        ++failed;
        EXPECT_EQ(db_get_index(db, "ByTitle"), nullptr);
        EXPECT_EQ(db_error(), kDbNoSuchIndex);
        expect_holds(db, model_, "after the failed definition");
      }
      db_reset();
      if (!injected || HasFailure()) break;
    }
    EXPECT_GT(failed, 3);
  }
}

TEST_F(DbFaultTest, AFailedReadLeavesTheDatabaseAsBefore) { every_call_fails(FileOp::kRead, false, "read "); }
TEST_F(DbFaultTest, AFailedWriteLeavesTheDatabaseAsBefore) { every_call_fails(FileOp::kWrite, false, "write "); }
TEST_F(DbFaultTest, FailingReadsLeaveTheDatabaseAsBefore) {
  every_call_fails(FileOp::kRead, true, "every read from ");
}
TEST_F(DbFaultTest, FailingWritesLeaveTheDatabaseAsBeforeOrMarkedDamaged) {
  every_call_fails(FileOp::kWrite, true, "every write from ");
}

}  // namespace
}  // namespace kiv
