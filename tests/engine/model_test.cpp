// Random adds, rewrites and deletes against a plain model of the records.
#include "engine/btree.h"
#include "engine_fixture.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

namespace kiv {
namespace {

// The test makes the same random adds, rewrites and deletes in a database and in a map keyed by
// id, then requires the two to agree. After each batch it walks every index and compares keys and
// records with the map, and probes db_find against a plain search of the map. The map changes only
// after the engine has reported success, so a difference points to the engine. At the end of each
// seed the database is closed, reopened and compared once more.
struct Rec {
  std::vector<std::string> fields;  // id, name, tray, note
};

// The order is that of Rec::fields, and the numbers in IndexDef::fields point into both.
const std::vector<std::string> kFieldNames{"id", "name", "tray", "note"};

struct IndexDef {
  const char* name;
  std::vector<int> fields;
};
// Only ById and ByNote contain the id and so have unique keys. Names are at most three letters of
// a and b once folded, 1 + 2 + 4 + 8 = 15 values, so ByName holds many equal keys.
const IndexDef kIndexes[] = {
    {"ById", {0}},
    {"ByName", {1}},
    {"ByTrayName", {2, 1}},
    {"ByNote", {3, 0}},  // long keys: deep trees in 512-byte pages
};

std::string folded(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The NUL after each field keeps fields apart and puts shorter values first: tray "1" with name
// "ab" sorts before tray "12" with any name.
std::string key_of(const Rec& r, const IndexDef& ix) {
  std::string key;
  for (int f : ix.fields) key += folded(r.fields[f]) + '\0';
  return key;
}

class ModelTest : public EngineTest {
 protected:
  std::mt19937 rng_;
  std::map<std::string, Rec> model_;
  db_handle db_ = nullptr;
  int next_id_ = 0;

  std::string random_text(int max_length, const char* alphabet) {
    int length = std::uniform_int_distribution<int>(0, max_length)(rng_);
    std::string s;
    size_t n = std::strlen(alphabet);
    for (int i = 0; i < length; ++i) s += alphabet[rng_() % n];
    return s;
  }

  Rec random_record(const std::string& id) {
    return Rec{{id, random_text(3, "abAB"), random_text(2, "123"), random_text(180, "xyzXYZ ")}};
  }

  // The model must not be empty, as the remainder would divide by zero; random_batch adds a record
  // in that case.
  std::string random_existing() {
    auto it = model_.begin();
    std::advance(it, static_cast<long>(rng_() % model_.size()));
    return it->first;
  }

  // The handle is looked up at each use, so it stays right after the database is closed and
  // reopened.
  index_handle ix(const IndexDef& def) { return db_get_index(db_, def.name); }

  // Positions ById on the record of this id.
  void find_id(const std::string& id) {
    ASSERT_EQ(db_find(db_, ix(kIndexes[0]), Values{id}.get()), 2) << id;
  }

  void random_batch(int ops) {
    for (int i = 0; i < ops; ++i) {
      // 0 to 4 add, 5 to 7 rewrite and 8 to 9 delete, so the database tends to grow. Ids only
      // count up within a seed, so a deleted one never returns.
      int what = static_cast<int>(rng_() % 10);
      if (model_.empty() || what < 5) {
        std::string id = std::to_string(next_id_++);
        Rec r = random_record(id);
        ASSERT_EQ(db_add(db_, nullptr, Values(r.fields).get()), 1) << db_error() << " tree " << bt_error();
        model_[id] = r;
      } else if (what < 8) {
        std::string id = random_existing();
        // The id stays while the other fields are drawn anew, so entries in the other indexes
        // usually have to move.
        Rec r = random_record(id);
        find_id(id);
        // Rewrite through some index positioned on the record.
        ASSERT_EQ(db_modify(db_, ix(kIndexes[0]), Values(r.fields).get()), 1) << db_error();
        model_[id] = r;
      } else {
        std::string id = random_existing();
        find_id(id);
        ASSERT_EQ(db_delete(db_, ix(kIndexes[0])), 1) << db_error();
        model_.erase(id);
      }
    }
  }

  void compare_all() {
    for (const IndexDef& def : kIndexes) {
      SCOPED_TRACE(def.name);
      std::vector<std::string> expected_keys, got_keys;
      for (auto& [id, r] : model_) expected_keys.push_back(key_of(r, def));
      std::sort(expected_keys.begin(), expected_keys.end());
      index_handle h = ix(def);
      std::map<std::string, int> seen;
      for (int r = db_first(db_, h); r == 1; r = db_next(db_, h)) {
        auto rec = read_current(db_, h);
        ASSERT_EQ(rec.size(), kFieldNames.size());
        // This must be fatal: model_[...] on the next line would otherwise insert an empty record
        // for a stray id.
        ASSERT_TRUE(model_.count(rec[0])) << "stray record " << rec[0];
        EXPECT_EQ(rec, model_[rec[0]].fields);
        got_keys.push_back(key_of(Rec{rec}, def));
        ++seen[rec[0]];
      }
      // Keys are compared, not record order, because the model does not say how records with equal
      // keys are arranged.
      EXPECT_EQ(got_keys, expected_keys);
      // With the number of keys already equal, as many different ids as records means that none
      // was visited twice and none missed.
      EXPECT_EQ(seen.size(), model_.size());
    }
    std::vector<std::string> physical;
    index_handle phys = db_get_index(db_, kPhysicalIndexName);
    for (int r = db_first(db_, phys); r == 1; r = db_next(db_, phys)) physical.push_back(read_current(db_, phys)[0]);
    std::sort(physical.begin(), physical.end());
    std::vector<std::string> ids;
    for (auto& [id, r] : model_) ids.push_back(id);
    EXPECT_EQ(physical, ids);
    EXPECT_EQ(check_text(db_), "");
  }

  // db_find on keys that exist and keys that do not.
  void probe_finds(int count) {
    for (int i = 0; i < count; ++i) {
      // Picks 1 to 3, leaving out ById, which random_batch already searches.
      const IndexDef& def = kIndexes[1 + rng_() % 3];
      Rec probe = model_.empty() || rng_() % 2 ? random_record("") : model_[random_existing()];
      std::vector<std::string> values;
      for (int f : def.fields) values.push_back(probe.fields[f]);
      std::string key = key_of(probe, def);
      // best becomes the record with the smallest key not below the probe: for "ab" among "a", "b"
      // and "ba" it is "b".
      const Rec* best = nullptr;
      std::string best_key;
      for (auto& [id, r] : model_) {
        std::string k = key_of(r, def);
        if (k >= key && (!best || k < best_key)) best = &r, best_key = k;
      }
      index_handle h = ix(def);
      int result = db_find(db_, h, Values(values).get());
      // 2 is an exact match. 3 is a miss, which leaves the index on the next higher key or, if
      // there is none, past the end with no current record.
      if (best && best_key == key) {
        ASSERT_EQ(result, 2);
      } else {
        ASSERT_EQ(result, 3);
      }
      auto rec = read_current(db_, h);
      if (!best) {
        EXPECT_EQ(h->state, -3);
        EXPECT_TRUE(rec.empty());
      } else {
        ASSERT_EQ(rec.size(), kFieldNames.size());
        // Several records can share the key, so any of them is accepted.
        EXPECT_EQ(key_of(Rec{rec}, def), best_key);
      }
    }
  }
};

TEST_F(ModelTest, RandomChangesKeepEveryIndexInStepWithTheModel) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    rng_.seed(seed);
    model_.clear();
    next_id_ = 0;
    db_reset();
    ASSERT_EQ(db_initialize(4, 512), 1);  // the smallest pool
    std::string name = "T:\\M" + std::to_string(seed);
    db_ = db_create(name.c_str(), 0, Values(kFieldNames).get());
    ASSERT_NE(db_, nullptr);
    for (const IndexDef& def : kIndexes) {
      std::vector<std::string> fields;
      for (int f : def.fields) fields.push_back(kFieldNames[f]);
      ASSERT_EQ(db_create_index(db_, def.name, Values(fields).get()), 1);
    }
    for (int batch = 0; batch < 12; ++batch) {
      SCOPED_TRACE("batch " + std::to_string(batch));
      // Eight batches of 60 and four of 40 make 640 changes per seed.
      random_batch(batch < 8 ? 60 : 40);
      // An ASSERT in a helper ends only that helper, so the test must stop itself here before
      // comparing a half-done batch.
      if (HasFatalFailure()) return;
      compare_all();
      probe_finds(20);
      if (HasFatalFailure() || HasFailure()) return;
    }
    // Everything reaches the files and comes back.
    ASSERT_EQ(db_close(db_), 1);
    db_ = db_open(name.c_str());
    ASSERT_NE(db_, nullptr);
    ASSERT_EQ(db_error(), 0);
    compare_all();
  }
}

}  // namespace
}  // namespace kiv
