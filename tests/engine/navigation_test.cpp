/*
 * Drives a small database through its index handles and checks where they stand after a find,
 * step, delete, change or index build. A handle keeps its own position: a step gives 1 on a
 * record, -2 before the first and -3 past the last, while a find gives 2 for an exact key and 3
 * for the next greater one or the end. The order of calls matters, since listing an index moves
 * its handle too. Later tests build indexes over existing records and compare them with indexes
 * kept up by adds.
 */
#include <algorithm>

#include "engine_fixture.h"

namespace kiv {
namespace {

// Seven records with ids 0 to 6 in the order of adding. By name and kind the ids run 5, 6, 1, 4,
// 3, 2, 0; by kind alone 0, 1, 2, 4, 5, 6, 3. The expected lists in the tests rest on these
// orders, so a change to the records changes them all.
class NavigationTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    db_ = db_create("T:\\NAV", 0, Values{"name", "kind", "id"}.get());
    ASSERT_NE(db_, nullptr);
    // Both indexes are made while the database is empty, so their entries go in one by one through
    // db_add.
    ASSERT_EQ(db_create_index(db_, "ByName", Values{"name", "kind"}.get()), 1);
    ASSERT_EQ(db_create_index(db_, "ByKind", Values{"kind"}.get()), 1);
    by_name_ = db_get_index(db_, "ByName");
    by_kind_ = db_get_index(db_, "ByKind");
    phys_ = db_get_index(db_, kPhysicalIndexName);
    int id = 0;
    for (auto [name, kind] : std::vector<std::pair<const char*, const char*>>{
             {"MANGO", "F"}, {"apple", "F"}, {"kiwi", "F"}, {"carrot", "V"}, {"apple", "F"},
             {"10", "N"}, {"9", "N"}})
      ASSERT_EQ(db_add(db_, nullptr, Values{name, kind, std::to_string(id++)}.get()), 1);
  }
  // Names the record an index stands on by its id, the third field; "none" when the read does not
  // give three fields.
  std::string current_id(index_handle ix) {
    auto rec = read_current(db_, ix);
    return rec.size() == 3 ? rec[2] : "none";
  }
  db_handle db_ = nullptr;
  index_handle by_name_ = nullptr, by_kind_ = nullptr, phys_ = nullptr;
};

TEST_F(NavigationTest, FindGivesExactOrNextGreater) {
  struct Case {
    std::vector<std::string> key;
    int result;
    std::string id;  // record then current; "none" = past the end
  } cases[] = {
      {{"apple", "F"}, 2, "1"},   // equal keys: the smaller offset first
      {{"APPLE", "f"}, 2, "1"},   // letter case does not count
      {{"mango", "F"}, 2, "0"},
      {{"apple"}, 3, "1"},        // a prefix of a key is not found
      {{"b", "X"}, 3, "3"},
      {{"9", "N"}, 2, "6"},       // text order: "10" < "9"
      {{"1"}, 3, "5"},
      {{"zebra", ""}, 3, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key[0]);
    EXPECT_EQ(db_find(db_, by_name_, Values(c.key).get()), c.result);
    EXPECT_EQ(current_id(by_name_), c.id);
  }
  // Puts the handle past the end again for the checks below: reading, sizing and stepping on give
  // -3, and a step back lands on the last record.
  EXPECT_EQ(db_find(db_, by_name_, Values{"zebra"}.get()), 3);
  std::vector<char*> fields(4);
  char buffer[64];
  EXPECT_EQ(db_read(db_, by_name_, fields.data(), buffer, sizeof buffer), -3);
  int16_t size = 0;
  EXPECT_EQ(db_record_size(db_, by_name_, &size), -3);
  EXPECT_EQ(db_next(db_, by_name_), -3);
  EXPECT_EQ(db_prev(db_, by_name_), 1);  // from after the last: the last
  EXPECT_EQ(current_id(by_name_), "0");
}

TEST_F(NavigationTest, EqualKeysAreAllReachable) {
  Values key{"Apple", "F"};
  ASSERT_EQ(db_find(db_, by_name_, key.get()), 2);
  std::vector<std::string> ids;
  // The id is taken before the step, so the loop ends with the handle already on the first record
  // of another key: carrot, id 3.
  do ids.push_back(current_id(by_name_));
  while (db_next(db_, by_name_) == 1 && db_key_equals(db_, by_name_, key.get()) == kDbKeyEqual);
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "4"}));
  EXPECT_EQ(current_id(by_name_), "3");
  EXPECT_EQ(db_key_equals(db_, by_name_, Values{"CARROT", "v"}.get()), kDbKeyEqual);
  EXPECT_EQ(db_key_equals(db_, by_name_, Values{"carrot", "w"}.get()), kDbKeyDiffers);
}

TEST_F(NavigationTest, WalksBothWaysAndStopsAtTheEnds) {
  EXPECT_EQ(list_field(db_, by_name_, 2), (std::vector<std::string>{"5", "6", "1", "4", "3", "2", "0"}));
  EXPECT_EQ(list_field(db_, by_kind_, 2), (std::vector<std::string>{"0", "1", "2", "4", "5", "6", "3"}));
  std::vector<std::string> back;
  // The loop ends when db_prev gives -2, which leaves the handle before the first record. The
  // checks below start from there: a further step back stays put.
  for (int r = db_last(db_, by_name_); r == 1; r = db_prev(db_, by_name_)) back.push_back(current_id(by_name_));
  EXPECT_EQ(back, (std::vector<std::string>{"0", "2", "3", "4", "1", "6", "5"}));
  EXPECT_EQ(db_prev(db_, by_name_), -2);
  EXPECT_EQ(db_prev(db_, by_name_), -2);
  EXPECT_EQ(db_next(db_, by_name_), 1);  // from before the first: the first
  EXPECT_EQ(current_id(by_name_), "5");
  EXPECT_EQ(list_field(db_, phys_, 2), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6"}));
  // The physical index is walked forwards; last, prev, find and mark are refused on it.
  for (auto op : {db_last, db_prev}) {
    EXPECT_EQ(op(db_, phys_), -1);
    EXPECT_EQ(db_error(), kDbNotForIndex);
  }
  EXPECT_EQ(db_find(db_, phys_, Values{"x"}.get()), -1);
  EXPECT_EQ(db_mark(db_, phys_), -1);
  EXPECT_EQ(db_error(), kDbNotForIndex);
}

TEST_F(NavigationTest, EmptyIndexesReportTheirEnds) {
  db_handle empty = db_create("T:\\EMPTY", 0, Values{"a"}.get());
  ASSERT_EQ(db_create_index(empty, "A", Values{"a"}.get()), 1);
  index_handle a = db_get_index(empty, "A");
  EXPECT_EQ(db_first(empty, db_get_index(empty, kPhysicalIndexName)), -3);
  // With no records the two ends differ by direction: first runs off the end (-3), last runs off
  // the start (-2). A find gives 3, as for a key greater than the last one.
  EXPECT_EQ(db_first(empty, a), -3);
  EXPECT_EQ(db_last(empty, a), -2);
  EXPECT_EQ(db_find(empty, a, Values{"x"}.get()), 3);
  EXPECT_EQ(db_delete(empty, a), -1);
  EXPECT_EQ(db_error(), kDbNoCurrent);
  EXPECT_EQ(db_key_equals(empty, a, Values{"x"}.get()), -1);
  EXPECT_EQ(db_error(), kDbNoCurrent);
}

TEST_F(NavigationTest, DeleteLeavesIndexesOnTheFollowingRecord) {
  // All three handles are put on the same record, carrot, before it is deleted through one of
  // them. Each must then move to what follows in its own order: kiwi by name, nothing by kind as
  // carrot is the sole V, and id 4 physically.
  ASSERT_EQ(db_find(db_, by_name_, Values{"carrot", "V"}.get()), 2);
  ASSERT_EQ(db_find(db_, by_kind_, Values{"V"}.get()), 2);
  ASSERT_EQ(db_first(db_, phys_), 1);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(db_next(db_, phys_), 1);  // id 3, carrot
  ASSERT_EQ(db_delete(db_, by_name_), 1);
  EXPECT_EQ(current_id(by_name_), "2");  // kiwi
  EXPECT_EQ(by_kind_->state, -3);  // it stood on the last of its index
  EXPECT_EQ(current_id(phys_), "4");
  EXPECT_EQ(check_text(db_), "");
  // The last record of an index: nothing of it follows.
  ASSERT_EQ(db_last(db_, by_name_), 1);
  ASSERT_EQ(db_delete(db_, by_name_), 1);
  EXPECT_EQ(by_name_->state, -3);
  EXPECT_EQ(db_next(db_, by_name_), -3);
}

TEST_F(NavigationTest, ReadSplitsFieldsAndCutsAtTheBuffer) {
  ASSERT_EQ(db_find(db_, by_name_, Values{"carrot", "V"}.get()), 2);
  int16_t size = 0;
  ASSERT_EQ(db_record_size(db_, by_name_, &size), 1);
  EXPECT_EQ(size, 11);  // "carrot" "V" "3" with their NULs
  char* fields[4] = {};
  // "carrot" and its NUL take 7 of the 8 bytes; "V" needs 2 and does not fit in the 1 left.
  char buffer[8];
  ASSERT_EQ(db_read(db_, by_name_, fields, buffer, sizeof buffer), 1);
  EXPECT_STREQ(fields[0], "carrot");
  EXPECT_EQ(fields[1], nullptr);  // cut off by the buffer
  EXPECT_EQ(fields[3], nullptr);
}

TEST_F(NavigationTest, ModifyMovesEveryIndexEntry) {
  ASSERT_EQ(db_find(db_, by_name_, Values{"kiwi", "F"}.get()), 2);
  // Both indexed fields change and the name grows, so the entries in both indexes have to move.
  ASSERT_EQ(db_modify(db_, by_name_, Values{"a considerably longer name", "V", "2"}.get()), 1);
  EXPECT_EQ(read_current(db_, by_name_)[0], "a considerably longer name");  // still current
  EXPECT_EQ(db_find(db_, by_name_, Values{"kiwi", "F"}.get()), 3);
  EXPECT_EQ(db_find(db_, by_name_, Values{"A CONSIDERABLY LONGER NAME", "V"}.get()), 2);
  EXPECT_EQ(current_id(by_name_), "2");
  // Id 2 has left the F group and closes the V group. This walk also leaves by_kind_ past its end,
  // which the last check needs.
  EXPECT_EQ(list_field(db_, by_kind_, 2), (std::vector<std::string>{"0", "1", "4", "5", "6", "3", "2"}));
  EXPECT_EQ(check_text(db_), "");
  EXPECT_EQ(db_modify(db_, by_kind_, Values{"x", "y", "z"}.get()), -3);  // walked off the end
}

TEST_F(NavigationTest, MarkFollowsItsRecordThroughChanges) {
  // No mark has been set yet, so there is nothing to go to.
  EXPECT_EQ(db_goto_mark(db_, by_name_), -1);
  EXPECT_EQ(db_error(), kDbTree);
  ASSERT_EQ(db_find(db_, by_name_, Values{"kiwi", "F"}.get()), 2);
  ASSERT_EQ(db_mark(db_, by_name_), 1);
  // These names of over 40 characters sort between apple and carrot, so 200 entries go in ahead of
  // the marked kiwi. The db_first below moves the handle away, so that landing on id 2 is the work
  // of the mark.
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(db_add(db_, nullptr, Values{"b" + std::to_string(i) + std::string(40, 'x'), "F", "n"}.get()), 1);
  ASSERT_EQ(db_first(db_, by_name_), 1);
  EXPECT_EQ(db_goto_mark(db_, by_name_), 1);
  EXPECT_EQ(current_id(by_name_), "2");
  ASSERT_EQ(db_last(db_, by_name_), 1);
  // Replaces the earlier mark. The step after it leaves the index at -3, and going to the mark
  // must bring it back from there.
  ASSERT_EQ(db_mark(db_, by_name_), 1);
  ASSERT_EQ(db_next(db_, by_name_), -3);
  EXPECT_EQ(db_goto_mark(db_, by_name_), 1);
  EXPECT_EQ(current_id(by_name_), "0");
  EXPECT_EQ(check_text(db_), "");
}

TEST_F(NavigationTest, IndexBuildReportsProgressPerRecord) {
  // Static, so the lambda needs no capture and can be passed as a plain function pointer; cleared
  // because a repeated run would find the old counts.
  static std::vector<int32_t> counts;
  counts.clear();
  db_set_progress([](int32_t n) { counts.push_back(n); });
  ASSERT_EQ(db_create_index(db_, "ById", Values{"id"}.get()), 1);
  EXPECT_EQ(counts, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
  // Index names are found whatever their letter case: made as ById, looked up as byid.
  index_handle by_id = db_get_index(db_, "byid");
  EXPECT_EQ(by_id->state, 1);  // positioned on its first record
  EXPECT_EQ(current_id(by_id), "0");
  // Taken off again, so that later builds do not call into this test's counter.
  db_set_progress(nullptr);
}

TEST_F(NavigationTest, IndexBuildGoesOnPastARecordWithoutKey) {
  // No index covers the id yet, so the record with the over-long id goes in.
  ASSERT_EQ(db_add(db_, nullptr, Values{"fig", "L", std::string(600, 'z')}.get()), 1);
  static std::vector<int32_t> counts;
  counts.clear();
  db_set_progress([](int32_t n) { counts.push_back(n); });
  db_clear_warnings();
  // The build still succeeds: the eighth record is counted as progress, but gets a warning instead
  // of an entry, so the listing shows seven ids.
  EXPECT_EQ(db_create_index(db_, "Ids", Values{"id"}.get()), 1);
  db_set_progress(nullptr);
  EXPECT_EQ(counts, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_NE(std::string(db_warnings()).find("left out of index Ids"), std::string::npos) << db_warnings();
  EXPECT_EQ(list_field(db_, db_get_index(db_, "Ids"), 2),
            (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6"}));
}

// An index built over many records (as one run of pages) lists them as one
// kept up record by record does, counting every record on the way.
TEST_F(NavigationTest, LargeIndexBuildMatchesAnIndexKeptUpByAdds) {
  // Made before the 600 adds, so this index takes those records one at a time; KindIdBuilt below
  // covers the same fields in one build.
  ASSERT_EQ(db_create_index(db_, "KindId", Values{"kind", "id"}.get()), 1);
  for (int i = 0; i < 600; ++i) {
    std::string name = std::string(1, static_cast<char>(i % 3 ? 'a' + i % 7 : 'A' + i % 7)) + std::to_string(i * 37 % 101);
    // 7919 and 600 have no common factor, so the loop gives the ids 0 to 599 once each in
    // scrambled order: 0, 119, 238 and so on. Every fifth record gets the lower-case kind "v", to
    // sort along with the fixture's "V".
    ASSERT_EQ(db_add(db_, nullptr, Values{name, i % 5 ? "F" : "v", std::to_string(i * 7919 % 600)}.get()), 1);
  }
  static std::vector<int32_t> counts;
  counts.clear();
  db_set_progress([](int32_t n) { counts.push_back(n); });
  ASSERT_EQ(db_create_index(db_, "KindIdBuilt", Values{"kind", "id"}.get()), 1);
  db_set_progress(nullptr);
  // The fixture's 7 records and the 600 added here.
  ASSERT_EQ(counts.size(), 607u);
  EXPECT_EQ(counts.back(), 607);
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
  index_handle kept = db_get_index(db_, "KindId"), built = db_get_index(db_, "KindIdBuilt");
  EXPECT_EQ(list_field(db_, built, 2), list_field(db_, kept, 2));
  // No record has the id 6000, so one find misses. The two indexes are compared with each other,
  // not with a fixed result.
  for (const char* id : {"0", "599", "300", "6000"}) {
    const Values key{"F", id};
    EXPECT_EQ(db_find(db_, built, key.get()), db_find(db_, kept, key.get())) << id;
  }
  EXPECT_EQ(check_text(db_), "");
  // Records added after the build land in both alike.
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(db_add(db_, nullptr, Values{"late", i % 2 ? "F" : "v", std::to_string(i * 13 % 700)}.get()), 1);
  EXPECT_EQ(list_field(db_, built, 2), list_field(db_, kept, 2));
  EXPECT_EQ(check_text(db_), "");
}

// Index files are exact to the byte, built ones too: these indexes over
// keys alike in their first bytes, alike but for letter case, shorter than
// eight bytes or ending in empty fields give the same file as ever. A sort
// that strays from the tree's order still lists right, but goes in pair by
// pair and lays the pages out otherwise.
TEST_F(NavigationTest, IndexBuildOfKeysAlikeInTheirFirstBytesKeepsItsFileBytes) {
  const std::vector<std::string> names{"apple",    "APPLE",       "applesauce", "APPLESAUCE", "applesau",
                                       "applesa",  "appl",        "",           "_x",         "Zed",
                                       "zed",      "\xE9t\xE9",   "SPREADSHEET", "SPREADSHEEP", "spreadsheet",
                                       "1234567",  "12345678",    "123456789",  "1234567\x01", "a"};
  const std::vector<std::string> kinds{"", "F", "f", "V", "FF"};
  // Name and kind both repeat every 20 records, which gives 20 pairs, 15 records to each; with the
  // id there are 40 different keys. The sort therefore meets long runs of equal keys. For i = 3
  // the name is "APPLE" (21 % 20 = 1) and the kind "FF" (9 % 5 = 4).
  for (int i = 0; i < 300; ++i) {
    const std::string& name = names[static_cast<size_t>(i * 7 % 20)];
    const std::string& kind = kinds[static_cast<size_t>(i * 3 % 5)];
    ASSERT_EQ(db_add(db_, nullptr, Values{name, kind, std::to_string(i % 40)}.get()), 1);
  }
  ASSERT_EQ(db_create_index(db_, "Built", Values{"name", "kind", "id"}.get()), 1);
  ASSERT_EQ(db_create_index(db_, "BuiltShort", Values{"name", "kind"}.get()), 1);
  ASSERT_EQ(db_create_index(db_, "ById", Values{"id", "name"}.get()), 1);
  EXPECT_EQ(list_field(db_, db_get_index(db_, "BuiltShort"), 2), list_field(db_, by_name_, 2));
  // The file is read from disk below, so the database is closed first to have its changes written
  // out.
  ASSERT_EQ(db_close(db_), 1);
  db_ = nullptr;
  std::vector<uint8_t> bytes = file_bytes("NAV.IDX");
  uint64_t hash = 14695981039346656037u;  // FNV-1a
  for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211u;
  // Size and hash belong to exactly these records and indexes, the fixture's included; a change to
  // the test data needs new figures.
  EXPECT_EQ(bytes.size(), 21504u);
  EXPECT_EQ(hash, 10586460926933282170u);
}

TEST_F(NavigationTest, IndexBuildNeverTakesAFailedReadForTheEnd) {
  // Round n makes the nth read of a build fail. The loop ends with the first build that finishes
  // before reaching its nth read, or after round 51.
  for (int64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    // A new name each round, since an index built in an earlier round stays in the database.
    std::string name = "Ids" + std::to_string(n);
    file_fail_nth(FileOp::kRead, n);
    int r = db_create_index(db_, name.c_str(), Values{"id"}.get());
    // Error code and fault count are taken before the reset, which must itself come before the
    // listing, as that reads again.
    int code = db_error();
    bool injected = file_faults().injected > 0;
    file_faults_reset();
    // A build may succeed in spite of the fault, but then has to list all seven records; a short
    // list would mean the failed read was taken for the end.
    if (r == 1) {
      EXPECT_EQ(list_field(db_, db_get_index(db_, name.c_str()), 2),
                (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6"}));
    } else {
      EXPECT_NE(code, 0);
    }
    if (!injected || n > 50) break;
  }
}

}  // namespace
}  // namespace kiv
