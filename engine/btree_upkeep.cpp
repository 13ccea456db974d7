// The upkeep of every open cursor and mark of a file while its leaves change.
#include <cassert>
#include <vector>

#include "engine/btree_update.h"

namespace kiv::bt {

namespace {

bool stands_on_entry(const bt_cursor* c) { return c->state == kBtOnEntry || c->mark_state == kBtOnEntry; }

// Only the listed cursors can stand on an entry; one that no longer does
// leaves the list here.
template <typename F>
void each_position(bt_file* f, F fn) {
  std::vector<bt_cursor*>& list = f->on_entry;
  for (size_t i = 0; i < list.size();) {
    bt_cursor* c = list[i];
    if (!stands_on_entry(c)) {
      c->tracked = false;
      list[i] = list.back();
      list.pop_back();
      continue;
    }
    fn(c->state, c->page, c->slot);
    fn(c->mark_state, c->mark_page, c->mark_slot);
    ++i;
  }
}

void inserted(int state, int32_t pg, int& slot, int32_t page, int pos) {
  if (state == kBtOnEntry && pg == page && slot >= pos) ++slot;
}

void removed(int& state, int32_t& pg, int& slot, int32_t page, int pos, int left, int32_t next_leaf) {
  if (state != kBtOnEntry || pg != page) return;
  if (slot > pos) --slot;
  if (slot >= left) {
    if (next_leaf) {
      pg = next_leaf;
      slot = 0;
    } else {
      state = kBtAfterLast;
      pg = -1;
      slot = -1;
    }
  }
}

void moved(int state, int32_t& pg, int& slot, int32_t from, int from_slot, int32_t to, int to_slot) {
  if (state == kBtOnEntry && pg == from && slot == from_slot) {
    pg = to;
    slot = to_slot;
  }
}

}  // namespace

void track_listed(bt_cursor* c) {
  std::vector<bt_cursor*>& list = c->file->on_entry;
  c->tracked = true;
  for (bt_cursor* d : list)
    if (d == c) return;
  list.push_back(c);
}

void untrack(bt_cursor* c) {
  std::vector<bt_cursor*>& list = c->file->on_entry;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == c) {
      list[i] = list.back();
      list.pop_back();
      break;
    }
  c->tracked = false;
}

void upkeep_insert(bt_file* f, int32_t page, int pos) {
  each_position(f, [&](int& state, int32_t& pg, int& slot) { inserted(state, pg, slot, page, pos); });
}

void upkeep_remove(bt_file* f, int32_t page, int pos, int left, int32_t next_leaf) {
  each_position(f, [&](int& state, int32_t& pg, int& slot) { removed(state, pg, slot, page, pos, left, next_leaf); });
}

// Each position meets the three steps in turn, as three walks would take it.
void upkeep_transfer(bt_file* f, int32_t from, int i, int32_t to, int j, int left, int32_t next_leaf) {
  each_position(f, [&](int& state, int32_t& pg, int& slot) {
    inserted(state, pg, slot, to, j);
    moved(state, pg, slot, from, i, to, j);
    removed(state, pg, slot, from, i, left, next_leaf);
  });
}

// Entries lo..n-1 of leaf `from` became the entries of the empty leaf `to`.
// False, with nothing done, for a position the plain case does not cover.
bool upkeep_move_tail(bt_file* f, int32_t from, int lo, int n, int32_t to) {
  bool plain = true;
  each_position(f, [&](int& state, int32_t& pg, int& slot) {
    if (state == kBtOnEntry && ((pg == from && slot >= n) || pg == to)) plain = false;
  });
  if (!plain) return false;
  each_position(f, [&](int& state, int32_t& pg, int& slot) {
    if (state == kBtOnEntry && pg == from && slot >= lo) {
      pg = to;
      slot -= lo;
    }
  });
  return true;
}

// After an update every cursor on an entry stands on a leaf slot that exists.
void assert_cursors_in_range([[maybe_unused]] bt_file* f) {
#ifndef NDEBUG
  // Every cursor of the file on an entry is listed, and none twice.
  const std::vector<bt_cursor*>& list = f->on_entry;
  for (size_t i = 0; i < list.size(); ++i) {
    assert(list[i]->file == f);
    for (size_t j = i + 1; j < list.size(); ++j) assert(list[i] != list[j]);
  }
  for (bt_cursor* c = bt_state().cursors; c; c = c->next) {
    if (c->file != f) continue;
    bool listed = false;
    for (bt_cursor* d : list) listed = listed || d == c;
    assert(listed || (!stands_on_entry(c) && !c->tracked));
  }
  int error = bt_state().error;
  each_position(f, [&](int& state, int32_t& pg, int& slot) {
    // Only cached pages, so that the check does no I/O of its own.
    if (state != kBtOnEntry || !pool_block_cached(f->pool_file, pg)) return;
    PagePin p(f);
    if (!p.read(pg)) return;
    assert(p->leaf() && slot >= 0 && slot < p->keyed());
  });
  bt_state().error = error;
#endif
}

}  // namespace kiv::bt
