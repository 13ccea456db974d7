// Units of changes against a crash after every write: the next open, with no
// repair step, finds a catalogue that passes the full check and holds the
// records of the last committed unit (or of the one whose commit was under
// way), each once.
#include "crash_sim_fixture.h"

#include <set>

namespace kiv {
namespace {

class CrashSimTest : public CrashSimFixture {
 protected:
  // Units of adds, rewrites and deletes, the state after each commit, and
  // how many changes had reached the file layer when each commit returned.
  void run_units(int units, int per_unit) {
    ASSERT_EQ(db_initialize(6, 512), 1);
    db_handle db = db_open("T:\\C");
    ASSERT_NE(db, nullptr);
    index_handle by_id = db_get_index(db, "ById");
    State state = base_;
    states_ = {state};
    committed_at_ = {0};
    int next = 50000;
    for (int u = 0; u < units; ++u) {
      ASSERT_EQ(db_begin_unit(db), 1);
      for (int k = 0; k < per_unit; ++k) {
        ASSERT_EQ(db_add(db, nullptr, Values{id(next), "u" + std::to_string(u), note(next)}.get()), 1);
        state.insert(id(next++));
        std::string victim = *std::next(state.begin(), static_cast<long>((u * 31 + k * 17) % state.size()));
        ASSERT_EQ(db_find(db, by_id, Values{victim}.get()), 2);
        if (k % 2) {
          ASSERT_EQ(db_delete(db, by_id), 1);
          state.erase(victim);
        } else {
          ASSERT_EQ(db_modify(db, by_id, Values{victim, "m", note(k * 7 + u)}.get()), 1);
        }
      }
      if (u == units - 1) {
        // The last one is undone: it must leave nothing behind either.
        ASSERT_EQ(db_rollback_unit(db), 1);
        state = states_.back();
      } else {
        ASSERT_EQ(db_commit_unit(db), 1);
        states_.push_back(state);
        committed_at_.push_back(sim_.size());
      }
    }
    ASSERT_EQ(db_close(db), 1);
    db_reset();
  }

  // The state the files after n changes open into: the commit done by then,
  // or the next one. "" when they do, else what is wrong.
  std::string consistent(const FileImages& files, size_t n) {
    db_handle db = open_state(files);
    if (!db) return std::string("no open: ") + db_error_text(db_error());
    std::string wrong = check_text(db);
    std::vector<std::string> ids = list_field(db, db_get_index(db, "ById"), 0);
    State listed(ids.begin(), ids.end());
    if (listed.size() != ids.size()) wrong += "a record listed twice\n";
    std::vector<std::string> physical = list_field(db, db_get_index(db, kPhysicalIndexName), 0);
    if (State(physical.begin(), physical.end()) != listed) wrong += "the data file and its index differ\n";
    size_t done = done_by(n);
    bool ok = listed == states_[done] || (done + 1 < states_.size() && listed == states_[done + 1]);
    if (!ok) wrong += std::to_string(listed.size()) + " records, not the state of commit " + std::to_string(done) + "\n";
    if (std::filesystem::exists(scratch_ + "/C.JNL")) wrong += "the journal outlived the open\n";
    if (db_close(db) != 1) wrong += "the close failed\n";
    db_reset();
    return wrong;
  }
  size_t done_by(size_t n) const {
    size_t done = 0;
    while (done + 1 < committed_at_.size() && committed_at_[done + 1] <= n) ++done;
    return done;
  }
  CrashTally walk(uint32_t seed, int random_cuts) {
    return crash_walk(
        sim_, seed, random_cuts, [this](size_t n) { return done_by(n); }, nullptr,
        [this](const FileImages& files, size_t n, const std::string& what) {
          std::string wrong = consistent(files, n);
          EXPECT_EQ(wrong, "") << what;
          return wrong.empty();
        });
  }

  State base_;
  std::vector<State> states_;
  std::vector<size_t> committed_at_;
  CrashSim sim_;
};

TEST_F(CrashSimTest, EveryPrefixOfWritesOpensIntoACommittedState) {
  make_catalogue(600, base_);
  sim_.start(dir_);
  run_units(3, 25);
  sim_.stop();
  if (HasFatalFailure()) return;
  ASSERT_GT(sim_.size(), 40u);
  CrashTally tally = walk(23, 2);
  std::printf("%zu changes; %zu crash points, %zu states checked\n", sim_.size(), tally.points, tally.opened);
  EXPECT_EQ(tally.failed, 0u);
}

// A copy put in place of the catalogue (a rebuilt data file): its data and
// index files are renamed as one step, so every crash point opens into the
// old pair or the new one, never one of each.
TEST_F(CrashSimTest, ACopyPutInPlaceIsOldOrNewAtEveryCrashPoint) {
  make_catalogue(300, base_);
  ASSERT_EQ(db_copy("T:\\C", "T:\\N", "ByName", 0), 1);  // another order: other offsets
  db_reset();
  sim_.start(dir_);
  ASSERT_EQ(db_replace("T:\\N", "T:\\C"), 1);
  sim_.stop();
  states_ = {base_};
  committed_at_ = {0};
  ASSERT_GT(sim_.size(), 3u);
  EXPECT_EQ(walk(29, 1).failed, 0u);
}

}  // namespace
}  // namespace kiv
