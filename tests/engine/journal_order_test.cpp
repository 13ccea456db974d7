// The log's own orderings against crashes: its header written again when
// the index file is replaced, its resets, a change too large for memory,
// and log writes torn part-way (a power cut inside a sector run). Every
// such state opens into the last committed state or the next.
#include "crash_sim_fixture.h"
#include "engine/journal_format.h"

#include <functional>
#include <set>

namespace kiv {
namespace {

class JournalOrderTest : public CrashSimFixture {
 protected:
  // A unit of adds and deletes, committed; its state noted with the number
  // of changes that had reached the file layer by then.
  void commit_unit(db_handle db, int u, int per_unit) {
    index_handle by_id = db_get_index(db, "ById");
    ASSERT_EQ(db_begin_unit(db), 1);
    for (int k = 0; k < per_unit; ++k) {
      ASSERT_EQ(db_add(db, nullptr, Values{id(next_), "u" + std::to_string(u), note(next_)}.get()), 1);
      state_.insert(id(next_++));
      if (k % 3 != 2) continue;
      std::string victim = *std::next(state_.begin(), static_cast<long>((u * 31 + k * 17) % state_.size()));
      ASSERT_EQ(db_find(db, by_id, Values{victim}.get()), 2);
      ASSERT_EQ(db_delete(db, by_id), 1);
      state_.erase(victim);
    }
    ASSERT_EQ(db_commit_unit(db), 1);
    note_commit();
  }
  void note_commit() {
    states_.push_back(state_);
    committed_at_.push_back(sim_.size());
  }

  // Units, then the index file built anew and put in place (the journal
  // taken off the old file and armed on the new one), then more units.
  void run_with_rebuild() {
    states_ = {state_};
    committed_at_ = {0};
    ASSERT_EQ(db_initialize(6, 512), 1);
    db_handle db = db_open("T:\\C");
    ASSERT_NE(db, nullptr);
    for (int u = 0; u < 2; ++u) commit_unit(db, u, 12);
    ASSERT_EQ(db_rebuild_indexes(db, 512), 1);
    for (int u = 2; u < 4; ++u) commit_unit(db, u, 12);
    ASSERT_EQ(db_close(db), 1);
    db_reset();
  }

  // Units with the log's limits small: a reset every few commits, then a
  // unit too large for memory (its writes in the log before its commit,
  // those past the files' ends straight into them), read back before it
  // is committed.
  void run_with_small_limits() {
    states_ = {state_};
    committed_at_ = {0};
    ASSERT_EQ(db_initialize(6, 512), 1);
    engine().journal_limits = {.spill_bytes = 6000, .past_base_bytes = 3000, .checkpoint_bytes = 20000};
    db_handle db = db_open("T:\\C");
    ASSERT_NE(db, nullptr);
    for (int u = 0; u < 4; ++u) commit_unit(db, u, 12);
    index_handle by_id = db_get_index(db, "ById");
    ASSERT_EQ(db_begin_unit(db), 1);
    for (int k = 0; k < 150; ++k) {
      ASSERT_EQ(db_add(db, nullptr, Values{id(next_), "big", note(next_)}.get()), 1);
      state_.insert(id(next_++));
      if (k % 4 != 3) continue;
      std::string victim = *std::next(state_.begin(), static_cast<long>((k * 13) % state_.size()));
      ASSERT_EQ(db_find(db, by_id, Values{victim}.get()), 2);
      ASSERT_EQ(db_delete(db, by_id), 1);
      state_.erase(victim);
    }
    std::vector<std::string> ids = list_field(db, by_id, 0);
    EXPECT_EQ(State(ids.begin(), ids.end()), state_) << "read back before the commit";
    EXPECT_EQ(check_text(db), "") << "read back before the commit";
    ASSERT_EQ(db_commit_unit(db), 1);
    note_commit();
    for (int u = 4; u < 6; ++u) commit_unit(db, u, 12);
    ASSERT_EQ(db_close(db), 1);
    db_reset();
  }

  // The base catalogue, then `run`'s changes recorded.
  void record(const std::function<void()>& run) {
    make_catalogue(300, state_);
    if (HasFatalFailure()) return;
    sim_.start(dir_);
    run();
    sim_.stop();
  }

  void expect_consistent(const FileImages& files, size_t n, const std::string& when) {
    db_handle db = open_state(files);
    ASSERT_NE(db, nullptr) << when << ": " << db_error_text(db_error());
    EXPECT_EQ(check_text(db), "") << when;
    index_handle by_id = db_get_index(db, "ById");
    ASSERT_NE(by_id, nullptr) << when;
    std::vector<std::string> ids = list_field(db, by_id, 0);
    State listed(ids.begin(), ids.end());
    EXPECT_EQ(listed.size(), ids.size()) << when << ": a record listed twice";
    std::vector<std::string> physical = list_field(db, db_get_index(db, kPhysicalIndexName), 0);
    EXPECT_EQ(State(physical.begin(), physical.end()), listed) << when << ": the data file and its index differ";
    size_t done = 0;
    while (done + 1 < committed_at_.size() && committed_at_[done + 1] <= n) ++done;
    bool ok = listed == states_[done] || (done + 1 < states_.size() && listed == states_[done + 1]);
    EXPECT_TRUE(ok) << when << ": " << listed.size() << " records, not the state of commit " << done;
    EXPECT_EQ(db_close(db), 1);
    db_reset();
  }

  State state_;
  std::vector<State> states_;
  std::vector<size_t> committed_at_;
  int next_ = 50000;
  CrashSim sim_;
};

TEST_F(JournalOrderTest, ReplacingTheIndexFileBetweenCommitsOpensIntoACommittedState) {
  record([this] { run_with_rebuild(); });
  if (HasFatalFailure()) return;
  ASSERT_EQ(states_.size(), 5u);
  std::mt19937 rng(27);
  CrashReplay replay = sim_.replay();
  for (size_t n = 0;; ++n) {
    expect_consistent(replay.killed(), n, "killed after change " + std::to_string(n));
    expect_consistent(replay.power_cut(&rng), n, "power cut after change " + std::to_string(n));
    if (HasFailure() || replay.at_end()) return;
    replay.step();
  }
}

// Resets of the log, uncommitted frames before a commit and files written
// past their ends before it: every kill and power cut among them.
TEST_F(JournalOrderTest, ResetsAndALargeChangeOpenIntoACommittedState) {
  record([this] { run_with_small_limits(); });
  if (HasFatalFailure()) return;
  ASSERT_EQ(states_.size(), 8u);
  // The paths are taken: headers written again, log writes with no sync of
  // the log between them, and a data file synced before a commit frame.
  int headers = 0, unsynced_appends = 0, synced_before_commit = 0;
  bool appended = false, file_synced = false;
  for (const FileTraceOp& op : sim_.ops()) {
    bool log = sim_name(op.path) == "C.JNL", append = log && op.kind == FileTraceOp::kWrite && op.offset > 0;
    if (log && op.kind == FileTraceOp::kWrite && op.offset == 0) ++headers;
    if (append) unsynced_appends += appended, appended = true;
    if (log && op.kind == FileTraceOp::kSync) appended = false;
    if (append && file_synced) ++synced_before_commit;
    file_synced = !log && op.kind == FileTraceOp::kSync;
  }
  EXPECT_GE(headers, 4);
  EXPECT_GE(unsynced_appends, 1);
  EXPECT_GE(synced_before_commit, 1);
  std::mt19937 rng(31);
  CrashReplay replay = sim_.replay();
  for (size_t n = 0;; ++n) {
    expect_consistent(replay.killed(), n, "killed after change " + std::to_string(n));
    if (replay.unsynced()) {
      expect_consistent(replay.power_cut(nullptr), n, "power cut after change " + std::to_string(n));
      expect_consistent(replay.power_cut(&rng), n, "some lost in a power cut after change " + std::to_string(n));
    }
    if (HasFailure() || replay.at_end()) return;
    replay.step();
  }
}

// A write to the journal that a power cut tore: only its first half, or
// only its second, reached the disk, every write before it whole.
TEST_F(JournalOrderTest, ATornJournalWriteOpensIntoACommittedState) {
  record([this] { run_with_rebuild(); });
  if (HasFatalFailure()) return;
  int torn = 0;
  for (CrashReplay replay = sim_.replay(); !replay.at_end(); replay.step()) {
    const size_t n = replay.position();
    const FileTraceOp& op = replay.next_op();
    if (op.kind != FileTraceOp::kWrite || sim_name(op.path) != "C.JNL" || op.bytes.size() < 2) continue;
    size_t half = op.bytes.size() / 2;
    for (bool front : {true, false}) {
      FileImages files = replay.killed();
      std::vector<uint8_t>& journal = files["C.JNL"];
      if (journal.size() < op.offset + op.bytes.size()) journal.resize(op.offset + op.bytes.size());
      size_t from = front ? 0 : half, to = front ? half : op.bytes.size();
      std::copy(op.bytes.begin() + static_cast<long>(from), op.bytes.begin() + static_cast<long>(to),
                journal.begin() + static_cast<long>(op.offset + from));
      expect_consistent(files, n, std::string(front ? "front" : "back") + " half of journal write " + std::to_string(n));
      ++torn;
    }
    if (HasFailure()) return;
  }
  // Each commit appends its frames; the index file's replacement writes
  // the header twice.
  EXPECT_GE(torn, 2 * (4 + 2));
}

// A disk that the log's older frames fill: the commit's append is refused,
// the log starts again (the files hold those frames) and the commit is
// stored after all.
TEST_F(JournalOrderTest, ALogFullOfOlderFramesStartsAgainBeforeAFullDiskRefusesACommit) {
  make_catalogue(300, state_);
  states_ = {state_};
  committed_at_ = {0};
  ASSERT_EQ(db_initialize(6, 512), 1);
  db_handle db = db_open("T:\\C");
  ASSERT_NE(db, nullptr);
  for (int u = 0; u < 8; ++u) commit_unit(db, u, 12);
  uintmax_t full_log = std::filesystem::file_size(dir_ + "/C.JNL");
  // Room for the files to grow by a unit, not for the log to grow by its frames.
  file_limit_space(3000);
  commit_unit(db, 8, 12);
  EXPECT_LT(std::filesystem::file_size(dir_ + "/C.JNL"), full_log / 2);
  file_limit_space(-1);
  ASSERT_EQ(db_close(db), 1);
  db_reset();
  states_ = {state_};
  committed_at_ = {0};
  expect_consistent(sim_read_dir(dir_), 0, "reopened after the commit");
}

// An undo journal of the version before, left by a program that ended:
// the next open still puts its originals back and cuts the files to its
// lengths.
TEST_F(JournalOrderTest, AnUndoJournalOfTheVersionBeforeIsPutBack) {
  using namespace journal_format;
  make_catalogue(40, state_);
  std::vector<uint8_t> data = file_bytes("C.DB"), index = file_bytes("C.IDX");
  ASSERT_GT(data.size(), 600u);
  const uint32_t offset = 300, count = 40, salt = 0x5EED;
  std::vector<uint8_t> changed = data;
  std::fill(changed.begin() + offset, changed.begin() + offset + count, uint8_t{'#'});
  changed.resize(data.size() + 700, uint8_t{'+'});  // appended by the change, to be cut off
  write_file("C.DB", changed);
  std::vector<uint8_t> journal(kHeaderBytes + 16 + count, 0);
  std::memcpy(journal.data(), kUndoMagic, 8);
  put32(journal.data() + 8, salt);
  put32(journal.data() + 12, static_cast<uint32_t>(data.size()));
  put32(journal.data() + 16, static_cast<uint32_t>(index.size()));
  put32(journal.data() + 20, kIndexPresent);
  put32(journal.data() + 28, crc(0, journal.data(), 28));
  uint8_t* rec = journal.data() + kHeaderBytes;
  put32(rec, 0);
  put32(rec + 4, offset);
  put32(rec + 8, count);
  std::memcpy(rec + 16, data.data() + offset, count);
  uint8_t salt_bytes[4];
  put32(salt_bytes, salt);
  put32(rec + 12, crc(crc(crc(0, salt_bytes, 4), rec, 12), rec + 16, count));
  write_file("C.JNL", journal);
  ASSERT_EQ(db_initialize(6, 512), 1);
  db_handle db = db_open("T:\\C");
  ASSERT_NE(db, nullptr) << db_error_text(db_error());
  EXPECT_FALSE(host_exists("C.JNL"));
  EXPECT_TRUE(file_bytes("C.DB") == data) << "the data file is not as before the change";
  EXPECT_EQ(check_text(db), "");
  EXPECT_EQ(db_close(db), 1);
}

}  // namespace
}  // namespace kiv
