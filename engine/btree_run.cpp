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

}  // namespace

// The first pair goes in the ordinary way; the rest fill fresh leaves linked
// in right after it, and the tail of its leaf moves to a page of its own
// after them. Separators then go into the level above, one per page.
int insert_run(Ctx& x, const BtPair* pairs, size_t count, const RunPlacer& placed) {
  bt_file* f = x.f;
  if (count < kMinRun || !run_ascending(x, pairs, count)) return insert_one_by_one(x, pairs, count, placed);
  const BtPair& first = pairs[0];
  const BtPair& last = pairs[count - 1];
  if (insert_pair(x, first.key, first.length, first.data) != kBtSuccess) return kBtFailed;
  placed();
  Path path;
  if (!descend(x, first.key, first.length, first.data, 0, path)) return kBtFailed;
  PagePin pins[2] = {PagePin(f), PagePin(f)};
  int k = 0;  // pins[k] holds the page the next pair would follow
  if (!pins[0].get(path.page[path.depth - 1])) return kBtFailed;
  if (!pins[0]->leaf()) return tree_damage(f, pins[0]->no, "leaf not at the tree's height"), kBtFailed;
  bool exact;
  int pos = page_search(x.cmp, pins[0].p, first.key, first.length, first.data, exact);
  if (!exact) return tree_fail(kBtPairNotFound);
  // The pair after the run must lie beyond its last pair.
  bool interleaved = false;
  if (pos + 1 < pins[0]->keyed()) {
    interleaved = compare_pair(x.cmp, last.key, last.length, last.data, pins[0].p, pos + 1) >= 0;
  } else if (pins[0]->next()) {
    PagePin N(f);
    if (!N.get(pins[0]->next())) return kBtFailed;
    interleaved = N->keyed() > 0 && compare_pair(x.cmp, last.key, last.length, last.data, N.p, 0) >= 0;
  }
  if (interleaved) {
    if (!pins[0].done()) return kBtFailed;
    return insert_one_by_one(x, pairs + 1, count - 1, placed);
  }
  int32_t tail = pins[0]->next();  // the page after the run
  bool tail_new = false;
  if (pos + 1 < pins[0]->keyed()) {
    PagePin& T = pins[1];
    if (!take_page(x, T, true, 0, pins[0]->no, tail)) return kBtFailed;
    if (tail) {
      PagePin N(f);
      if (!N.get(tail)) return kBtFailed;
      N->set_prev(T->no);
      N.changed();
    } else {
      f->last_leaf = T->no;
    }
    pins[0]->set_next(T->no);
    pins[0].changed();
    for (int i = pins[0]->keyed() - 1; i > pos; --i) move_entry(x, pins[0].p, i, T.p, 0);
    tail = T->no;
    tail_new = true;
    if (!T.done()) return kBtFailed;
  }
  const int target = kPageHeader + (f->block_size - kPageHeader) * kRunFillPercent / 100;
  std::vector<std::pair<int32_t, size_t>> starts;  // new page, its first pair
  bool fresh = false;                              // pins[k] is one of the new pages
  for (size_t i = 1; i < count; ++i) {
    const BtPair& q = pairs[i];
    Page& p = pins[k].p;
    bool room = fresh && p.used() + kLeafEntry + q.length <= target && fits(x, p, p.keyed(), q.key, q.length);
    if (!room) {
      PagePin& n = pins[1 - k];
      if (!take_page(x, n, true, 0, pins[k]->no, tail)) return kBtFailed;
      pins[k]->set_next(n->no);
      pins[k].changed();
      if (!pins[k].done()) return kBtFailed;
      k = 1 - k;
      fresh = true;
      starts.emplace_back(pins[k]->no, i);
      if (!fits(x, pins[k].p, 0, q.key, q.length)) return tree_fail(kBtKeyTooLong);
    }
    put_entry(x, pins[k].p, pins[k]->keyed(), Entry{q.key, q.length, q.data, 0});
    pins[k].changed();
    placed();
  }
  int32_t last_page = pins[k]->no;
  if (!pins[k].done()) return kBtFailed;
  if (tail) {
    PagePin N(f);
    if (!N.get(tail)) return kBtFailed;
    N->set_prev(last_page);
    N.changed();
  } else {
    f->last_leaf = last_page;
  }
  if (f->height == 1) {
    PagePin R(f);
    if (!take_page(x, R, false, f->root, 0, 0)) return kBtFailed;
    f->root = R->no;
    f->height = 2;
  }
  for (const auto& [page, at] : starts) {
    const BtPair& q = pairs[at];
    if (insert_at_level(x, 1, Entry{q.key, q.length, q.data, page}) != kBtSuccess) return kBtFailed;
  }
  if (tail_new) {
    KeyCopy key;
    int32_t data;
    if (!smallest_pair(x, tail, key, data)) return kBtFailed;
    if (insert_at_level(x, 1, Entry{key.data(), static_cast<int>(key.size()), data, tail}) != kBtSuccess)
      return kBtFailed;
  }
  return kBtSuccess;
}

}  // namespace kiv::bt
