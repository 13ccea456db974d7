// Runs of sorted pairs filled into fresh leaves instead of one descent per
// pair.
#include <utility>
#include <vector>

#include "engine/btree_update.h"

namespace kiv::bt {

namespace {

// Below this many pairs a run goes in pair by pair: fresh pages would not pay.
constexpr size_t kMinRun = 32;
constexpr int kRunFillPercent = 80;

int insert_one_by_one(Ctx& x, const BtPair* pairs, size_t count, const RunPlacer& placed) {
  for (size_t i = 0; i < count; ++i) {
    if (insert_pair(x, pairs[i].key, pairs[i].length, pairs[i].data) != kBtSuccess) return kBtFailed;
    placed();
  }
  return kBtSuccess;
}

bool run_ascending(const Ctx& x, const BtPair* pairs, size_t count) {
  for (size_t i = 1; i < count; ++i) {
    int c = x.cmp(pairs[i - 1].key, pairs[i - 1].length, pairs[i].key, pairs[i].length);
    if (c > 0 || (c == 0 && pairs[i - 1].data >= pairs[i].data)) return false;
  }
  return true;
}

// Whether pairs of the file lie between the run's first pair, at pos of the
// leaf in `leaf`, and its last one.
enum class Between { kFailed, kInterleaved, kClear };

[[nodiscard]] Between pairs_between(Ctx& x, PagePin& leaf, int pos, const BtPair& last) {
  if (pos + 1 < leaf->keyed())
    return compare_pair(x.cmp, last.key, last.length, last.data, leaf.p, pos + 1) >= 0 ? Between::kInterleaved
                                                                                        : Between::kClear;
  if (!leaf->next()) return Between::kClear;
  PagePin N(x.f);
  if (!N.get(leaf->next())) return Between::kFailed;
  bool interleaved = N->keyed() > 0 && compare_pair(x.cmp, last.key, last.length, last.data, N.p, 0) >= 0;
  return interleaved ? Between::kInterleaved : Between::kClear;
}

// The entries after pos of the leaf in `leaf` move to a new page linked in
// after it, which becomes the page after the run (`tail`).
bool split_off_tail(Ctx& x, PagePin& leaf, int pos, PagePin& T, int32_t& tail) {
  if (!take_page(x, T, true, 0, leaf->no, tail)) return false;
  if (tail) {
    PagePin N(x.f);
    if (!N.get(tail)) return false;
    N->set_prev(T->no);
    N.changed();
  } else {
    x.f->last_leaf = T->no;
  }
  leaf->set_next(T->no);
  leaf.changed();
  for (int i = leaf->keyed() - 1; i > pos; --i) move_entry(x, leaf.p, i, T.p, 0);
  tail = T->no;
  return T.done();
}

// Pairs 1.. of the run fill fresh leaves, each linked after the one before,
// the last one before `tail`. `starts` gets each new page with its first pair.
bool fill_leaves(Ctx& x, PagePin (&pins)[2], const BtPair* pairs, size_t count, int32_t tail,
                 const RunPlacer& placed, std::vector<std::pair<int32_t, size_t>>& starts) {
  bt_file* f = x.f;
  const int target = kPageHeader + (f->block_size - kPageHeader) * kRunFillPercent / 100;
  int k = 0;          // pins[k] holds the page the next pair would follow
  bool fresh = false;  // pins[k] is one of the new pages
  for (size_t i = 1; i < count; ++i) {
    const BtPair& q = pairs[i];
    Page& p = pins[k].p;
    bool room = fresh && p.used() + kLeafEntry + q.length <= target && fits(x, p, p.keyed(), q.key, q.length);
    if (!room) {
      PagePin& n = pins[1 - k];
      if (!take_page(x, n, true, 0, pins[k]->no, tail)) return false;
      pins[k]->set_next(n->no);
      pins[k].changed();
      if (!pins[k].done()) return false;
      k = 1 - k;
      fresh = true;
      starts.emplace_back(pins[k]->no, i);
      if (!fits(x, pins[k].p, 0, q.key, q.length)) return tree_fail(kBtKeyTooLong), false;
    }
    // No cursor or mark stands on a page the run has just taken: nothing to keep up.
    insert_entry(x, pins[k].p, pins[k]->keyed(), Entry{q.key, q.length, q.data, 0});
    pins[k].changed();
    placed();
  }
  int32_t last_page = pins[k]->no;
  if (!pins[k].done()) return false;
  if (tail) {
    PagePin N(f);
    if (!N.get(tail)) return false;
    N->set_prev(last_page);
    N.changed();
  } else {
    f->last_leaf = last_page;
  }
  return true;
}

// The level above the leaves (a new root over a lone leaf) gets a separator
// for each new page, and for the split-off tail when there is one.
bool add_run_separators(Ctx& x, const BtPair* pairs, const std::vector<std::pair<int32_t, size_t>>& starts,
                        int32_t new_tail) {
  bt_file* f = x.f;
  if (f->height == 1) {
    PagePin R(f);
    if (!take_page(x, R, false, f->root, 0, 0)) return false;
    f->root = R->no;
    f->height = 2;
  }
  for (const auto& [page, at] : starts) {
    const BtPair& q = pairs[at];
    if (insert_at_level(x, 1, Entry{q.key, q.length, q.data, page}) != kBtSuccess) return false;
  }
  if (new_tail) {
    KeyCopy key;
    int32_t data;
    if (!smallest_pair(x, new_tail, key, data)) return false;
    if (insert_at_level(x, 1, Entry{key.data(), static_cast<int>(key.size()), data, new_tail}) != kBtSuccess)
      return false;
  }
  return true;
}

}  // namespace

// The first pair goes in the ordinary way; the rest fill fresh leaves linked
// in right after it, and the tail of its leaf moves to a page of its own
// after them. Separators then go into the level above, one per page.
int insert_run(Ctx& x, const BtPair* pairs, size_t count, const RunPlacer& placed) {
  bt_file* f = x.f;
  if (count < kMinRun || !run_ascending(x, pairs, count)) return insert_one_by_one(x, pairs, count, placed);
  const BtPair& first = pairs[0];
  if (insert_pair(x, first.key, first.length, first.data) != kBtSuccess) return kBtFailed;
  placed();
  Path path;
  if (!descend(x, first.key, first.length, first.data, 0, path)) return kBtFailed;
  PagePin pins[2] = {PagePin(f), PagePin(f)};
  if (!pins[0].get(path.page[path.depth - 1])) return kBtFailed;
  if (!pins[0]->leaf()) return tree_damage(f, pins[0]->no, "leaf not at the tree's height"), kBtFailed;
  bool exact;
  int pos = page_search(x.cmp, pins[0].p, first.key, first.length, first.data, exact);
  if (!exact) return tree_fail(kBtPairNotFound);
  Between between = pairs_between(x, pins[0], pos, pairs[count - 1]);
  if (between == Between::kFailed) return kBtFailed;
  if (between == Between::kInterleaved) {
    if (!pins[0].done()) return kBtFailed;
    return insert_one_by_one(x, pairs + 1, count - 1, placed);
  }
  int32_t tail = pins[0]->next();  // the page after the run
  int32_t new_tail = 0;
  if (pos + 1 < pins[0]->keyed()) {
    if (!split_off_tail(x, pins[0], pos, pins[1], tail)) return kBtFailed;
    new_tail = tail;
  }
  std::vector<std::pair<int32_t, size_t>> starts;  // new page, its first pair
  if (!fill_leaves(x, pins, pairs, count, tail, placed, starts)) return kBtFailed;
  return add_run_separators(x, pairs, starts, new_tail) ? kBtSuccess : kBtFailed;
}

}  // namespace kiv::bt
