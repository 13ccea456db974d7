// A run of sorted pairs put in as fresh pages gives the tree that inserting
// them one by one gives: the same walk, the same search results, the checker
// content, and later updates work on it as on any tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "engine/btree.h"
#include "engine/btree_check.h"
#include "storage_fixture.h"

namespace kiv::testing {
namespace {

struct Pair {
  std::string key;
  int32_t data;
  bool operator==(const Pair&) const = default;
};

const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
int length_of(const std::string& s) { return static_cast<int>(s.size()); }

void sort_pairs(std::vector<Pair>& pairs, bt_compare cmp) {
  std::sort(pairs.begin(), pairs.end(), [cmp](const Pair& a, const Pair& b) {
    int c = cmp(bytes_of(a.key), length_of(a.key), bytes_of(b.key), length_of(b.key));
    return c != 0 ? c < 0 : a.data < b.data;
  });
}

std::vector<Pair> walk(bt_cursor* c) {
  std::vector<Pair> out;
  c->state = kBtBeforeFirst;
  int32_t d;
  std::vector<char> k(600);
  int r;
  while ((r = bt_next(c, &d)) == 1) {
    int length = 0;
    EXPECT_EQ(bt_key_length(c, &length), 1);
    EXPECT_EQ(bt_key(c, k.data(), 600), 1);
    out.push_back(Pair{std::string(k.data(), static_cast<size_t>(length)), d});
  }
  EXPECT_EQ(r, kBtAfterLast);
  return out;
}

// Search results for probe keys: the result and the pair found.
std::vector<std::pair<int, int32_t>> searches(bt_cursor* c, const std::vector<std::string>& probes) {
  std::vector<std::pair<int, int32_t>> out;
  for (const std::string& k : probes) {
    int32_t d = -1;
    int r = bt_search(c, k.data(), length_of(k), &d);
    out.emplace_back(r, r == kBtAfterLast ? -1 : d);
  }
  return out;
}

struct Case {
  const char* what;
  int block_size;
  bool folded;
  int before;        // pairs in the tree ahead of the run
  int run;           // pairs of the run
  char run_prefix;   // keys of the run start with this; '?' = mixed among the others
  int key_spread;    // distinct key stems: few means many equal keys
};

class BtreeRun : public ::testing::TestWithParam<Case> {};

std::string key_for(std::mt19937& rng, char prefix, int spread, int max_length) {
  std::string k(1, prefix == '?' ? static_cast<char>('a' + rng() % 6) : prefix);
  k += "stem" + std::to_string(rng() % static_cast<unsigned>(spread));
  k += std::string(rng() % static_cast<unsigned>(max_length), static_cast<char>('A' + rng() % 3));
  return k;
}

// Long: the two trees must be built, watched and updated in one lock-step story.
TEST_P(BtreeRun, SameTreeAsInsertingOneByOne) {
  const Case& c = GetParam();
  TempDrive drive;
  ASSERT_EQ(bt_initialize(6, c.block_size), 1);
  bt_compare cmp = c.folded ? bt_compare_folded : bt_compare_bytes;
  bt_cursor* one = bt_create("T:\\ONE.IDX", cmp, c.block_size);
  bt_cursor* run = bt_create("T:\\RUN.IDX", cmp, c.block_size);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(run, nullptr);
  std::mt19937 rng(static_cast<unsigned>(c.before * 31 + c.run + c.block_size));
  int max_length = c.block_size / 8;
  int32_t data = 0;
  std::vector<std::string> probes;
  // Keys either side of the run: 'b' before, 'y' after; a mixed run meets them.
  for (int i = 0; i < c.before; ++i) {
    std::string k = key_for(rng, i % 2 ? 'b' : 'y', c.key_spread, max_length);
    ++data;
    ASSERT_EQ(bt_insert(one, k.data(), length_of(k), data, true), 1);
    ASSERT_EQ(bt_insert(run, k.data(), length_of(k), data, true), 1);
    probes.push_back(k);
  }
  // A cursor on a pair of the tree before the run stays on it.
  bt_cursor* watcher = bt_open("T:\\RUN.IDX", cmp);
  ASSERT_NE(watcher, nullptr);
  Pair watched{};
  if (c.before > 0) {
    int32_t d;
    ASSERT_GE(bt_search(watcher, probes.back().data(), length_of(probes.back()), &d), 2);
    std::vector<char> k(600);
    int length = 0;
    ASSERT_EQ(bt_key_length(watcher, &length), 1);
    ASSERT_EQ(bt_key(watcher, k.data(), 600), 1);
    watched = Pair{std::string(k.data(), static_cast<size_t>(length)), d};
  }
  std::vector<Pair> pairs;
  for (int i = 0; i < c.run; ++i) pairs.push_back(Pair{key_for(rng, c.run_prefix, c.key_spread, max_length), ++data});
  sort_pairs(pairs, cmp);
  std::vector<BtPair> view;
  for (const Pair& p : pairs) {
    ASSERT_EQ(bt_insert(one, p.key.data(), length_of(p.key), p.data, true), 1);
    view.push_back(BtPair{bytes_of(p.key), length_of(p.key), p.data});
    probes.push_back(p.key);
  }
  int placed = 0;
  ASSERT_EQ(bt_insert_run(run, view.data(), view.size(), [](void* n) { ++*static_cast<int*>(n); }, &placed), 1);
  EXPECT_EQ(placed, c.run);
  for (int i = 0; i < 40; ++i) probes.push_back(key_for(rng, "abxyz?"[i % 6], c.key_spread, max_length));

  auto same = [&](const char* when) {
    BtCheckReport report = bt_check(run);
    EXPECT_TRUE(report.ok) << when << ": " << report.text();
    EXPECT_EQ(walk(run), walk(one)) << when;
    EXPECT_EQ(searches(run, probes), searches(one, probes)) << when;
  };
  same("after the run");
  if (c.before > 0) {
    int32_t d;
    EXPECT_EQ(bt_data(watcher, &d), 1);
    EXPECT_EQ(d, watched.data);
  }
  // Later updates: inserts among the run's pairs and deletes of half of them.
  for (int i = 0; i < c.run / 2; ++i) {
    std::string k = key_for(rng, c.run_prefix, c.key_spread, max_length);
    ++data;
    ASSERT_EQ(bt_insert(one, k.data(), length_of(k), data, true), 1);
    ASSERT_EQ(bt_insert(run, k.data(), length_of(k), data, true), 1);
  }
  for (size_t i = 0; i < pairs.size(); i += 2) {
    ASSERT_EQ(bt_delete(one, pairs[i].key.data(), length_of(pairs[i].key), pairs[i].data), 1);
    ASSERT_EQ(bt_delete(run, pairs[i].key.data(), length_of(pairs[i].key), pairs[i].data), 1);
  }
  same("after later updates");
  ASSERT_EQ(bt_close(watcher), 1);
  ASSERT_EQ(bt_close(one), 1);
  ASSERT_EQ(bt_close(run), 1);
  // And as it reads back from the file.
  run = bt_open("T:\\RUN.IDX", cmp);
  one = bt_open("T:\\ONE.IDX", cmp);
  ASSERT_NE(run, nullptr);
  ASSERT_NE(one, nullptr);
  same("reopened");
  ASSERT_EQ(bt_terminate(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BtreeRun,
    ::testing::Values(Case{"empty tree", 512, true, 0, 3000, 'm', 400},
                      Case{"one leaf before", 512, true, 6, 800, 'm', 400},
                      Case{"deep tree, run in the middle", 512, true, 3000, 3000, 'm', 400},
                      Case{"run after every pair", 512, true, 2000, 2000, 'z', 400},
                      Case{"run before every pair", 512, false, 2000, 2000, 'a', 400},
                      Case{"many equal keys", 512, true, 1500, 4000, 'm', 3},
                      Case{"small pages", 128, false, 1000, 3000, 'm', 50},
                      Case{"interleaved: one by one", 512, true, 2000, 2000, '?', 400},
                      Case{"short run", 512, true, 500, 10, 'm', 400}),
    [](const ::testing::TestParamInfo<Case>& param) {
      std::string name = param.param.what;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// A run that fails half way (a write refused) leaves the tree as it was, or
// marked damaged; never half a run.
TEST(BtreeRunFaults, FailedRunLeavesTheTreeAsBefore) {
  for (int64_t nth = 1; nth <= 60; nth += 3) {
    TempDrive drive;
    ASSERT_EQ(bt_initialize(4, 512), 1);
    bt_cursor* c = bt_create("T:\\F.IDX", nullptr, 0);
    ASSERT_NE(c, nullptr);
    std::mt19937 rng(5);
    for (int i = 0; i < 600; ++i) {
      std::string k = key_for(rng, i % 2 ? 'b' : 'y', 300, 40);
      ASSERT_EQ(bt_insert(c, k.data(), length_of(k), i, true), 1);
    }
    std::vector<Pair> before = walk(c);
    std::vector<Pair> pairs;
    for (int i = 0; i < 1500; ++i) pairs.push_back(Pair{key_for(rng, 'm', 300, 40), 1000 + i});
    sort_pairs(pairs, bt_compare_folded);
    std::vector<BtPair> view;
    for (const Pair& p : pairs) view.push_back(BtPair{bytes_of(p.key), length_of(p.key), p.data});
    file_fail_nth(FileOp::kWrite, nth, true);
    int r = bt_insert_run(c, view.data(), view.size(), nullptr, nullptr);
    file_faults_reset();
    if (r == 1) continue;  // the writes it needed came before the fault
    if (bt_damaged(c)) {
      EXPECT_EQ(bt_insert(c, "k", 1, 1, true), kBtFailed) << "nth " << nth;
      continue;
    }
    BtCheckReport report = bt_check(c);
    EXPECT_TRUE(report.ok) << "nth " << nth << ": " << report.text();
    EXPECT_EQ(walk(c), before) << "nth " << nth;
  }
}

}  // namespace
}  // namespace kiv::testing
