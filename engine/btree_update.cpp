// The update operations of the tree: each runs as one unit, undone whole
// when it fails.
#include <cassert>

#include "engine/btree_update.h"

namespace kiv {

using namespace bt;

namespace {

// The smaller of the pool's and the file's limit applies: with a pool block of 1024 and a file
// block of 512, the limit is 512 - kKeyReserve. Length 0 is a valid key.
bool key_allowed(bt_file* f, int length) {
  int limit = bt_max_key_length();
  int own = f->block_size - kKeyReserve;
  if (own < limit) limit = own;
  return length >= 0 && length <= limit;
}

// Looks for a clash with the new pair first and for the old pair second, and only then changes a
// page. It relies on update_unit to undo a failure after that point.
int replace_pair(Ctx& x, const uint8_t* ok, int old_length, int32_t old_data, const uint8_t* nk,
                 int new_length, int32_t new_data) {
  bt_file* f = x.f;
  bool allow_duplicates = x.duplicates;
  if (x.cmp(ok, old_length, nk, new_length) == 0 && old_data == new_data) return kBtSuccess;
  if (f->root == 0) return tree_fail(kBtEmptyTree);

  Path path;
  if (!descend(x, nk, new_length, new_data, 0, path)) return kBtFailed;
  int32_t new_leaf = path.page[path.depth - 1];
  {
    PagePin L(f);
    if (!L.get(new_leaf)) return kBtFailed;
    bool exact;
    int pos = page_search(x.cmp, L.p, nk, new_length, new_data, exact);
    if (exact) return tree_fail(kBtPairExists);
    if (!allow_duplicates) {
      // Changing only the data of a key, say from 7 to 9, finds the old pair as an equal neighbour
      // of the new one. Naming it here keeps it from counting as a duplicate.
      x.ignore_key = ok;
      x.ignore_length = old_length;
      x.ignore_data = old_data;
      int r = equal_key_near(x, L.p, pos, nk, new_length);
      if (r != 0) return r < 0 ? -1 : tree_fail(kBtDuplicateKey);
    }
  }
  // Decided here once: with the old pair gone, an equal key beyond it could
  // become the neighbour, and refusing then would lose the old pair.
  x.duplicates = true;
  Path old_path;
  if (!descend(x, ok, old_length, old_data, 0, old_path)) return kBtFailed;
  int32_t old_leaf = old_path.page[old_path.depth - 1];
  {
    PagePin L(f);
    if (!L.get(old_leaf)) return kBtFailed;
    bool exact;
    int pos = page_search(x.cmp, L.p, ok, old_length, old_data, exact);
    if (!exact) return tree_fail(kBtPairNotFound);
    if (old_leaf == new_leaf) {
      drop_entry(x, L.p, pos);
      L.changed();
      // Dropping the old entry moved the later ones down, so the earlier pos no longer holds: with
      // the old pair in slot 2, a new pair due at 5 now belongs at 4.
      int at = page_search(x.cmp, L.p, nk, new_length, new_data, exact);
      if (fits(x, L.p, at, nk, new_length)) {
        put_entry(x, L.p, at, Entry{nk, new_length, new_data, 0});
        return L.done() ? kBtSuccess : kBtFailed;
      }
      // The old entry is already out of the leaf here. If the insertion below fails, only the
      // rollback of the unit brings it back.
      if (!L.done()) return kBtFailed;
      return insert_pair(x, nk, new_length, new_data);
    }
  }
  // With the pairs on different leaves, the deletion may reshape the tree, so the insertion gets
  // no path found earlier and starts from the key alone.
  if (delete_pair(x, ok, old_length, old_data, true) != kBtSuccess) return kBtFailed;
  return insert_pair(x, nk, new_length, new_data);
}

// Every update runs as a unit: on failure the unit is rolled back here, or by
// the caller's enclosing unit. Damaged files take no updates.
template <typename Body>
int update_unit(bt_cursor* c, Body body) {
  bt_file* f = c->file;
  if (f->damaged) {
    // The file's own damage record becomes the layer's last one, so that the caller can see why
    // the update was refused.
    bt_state().last_damage = f->damage;
    return tree_fail(kBtDamaged);
  }
  // undo_rollback also requires that no page is pinned, so body must release its pins on failure
  // as well as on success.
  assert(bt_state().pins == 0);
  undo_begin(f);
  int r = body();
  assert(bt_state().pins == 0);
  assert(f->height >= 0 && f->height < kMaxDepth);
  // Any result but kBtSuccess rolls back, and undo_rollback keeps the error code that body set.
  if (r == kBtSuccess) {
    undo_commit(f);
    assert_cursors_in_range(f);
  } else {
    (void)undo_rollback(f);  // a failed rollback marks the file damaged
  }
  return r;
}

}  // namespace

int bt_insert(bt_cursor* c, const void* key, int length, int32_t data, bool allow_duplicates) {
  if (!cursor_ok(c)) return kBtFailed;
  // Negative lengths and a null key with a positive length are reported as too long as well; a
  // null key of length 0 passes as the empty key.
  if (!key_allowed(c->file, length) || (!key && length > 0)) return tree_fail(kBtKeyTooLong);
  return update_unit(c, [&] {
    Ctx x{c->file, c->compare};
    x.duplicates = allow_duplicates;
    return insert_pair(x, static_cast<const uint8_t*>(key), length, data);
  });
}

int bt_delete(bt_cursor* c, const void* key, int length, int32_t data) {
  if (!cursor_ok(c)) return kBtFailed;
  // No upper limit is checked here, unlike in bt_insert.
  if (length < 0 || (!key && length > 0)) return tree_fail(kBtPairNotFound);
  return update_unit(c, [&] {
    Ctx x{c->file, c->compare};
    return delete_pair(x, static_cast<const uint8_t*>(key), length, data, true);
  });
}

int bt_replace(bt_cursor* c, const void* old_key, int old_length, int32_t old_data, const void* new_key,
               int new_length, int32_t new_data, bool allow_duplicates) {
  if (!cursor_ok(c)) return kBtFailed;
  // The new key is checked first, so when both keys are unusable the error is kBtKeyTooLong.
  if (!key_allowed(c->file, new_length) || (!new_key && new_length > 0)) return tree_fail(kBtKeyTooLong);
  if (old_length < 0 || (!old_key && old_length > 0)) return tree_fail(kBtPairNotFound);
  return update_unit(c, [&] {
    Ctx x{c->file, c->compare};
    x.duplicates = allow_duplicates;
    return replace_pair(x, static_cast<const uint8_t*>(old_key), old_length, old_data,
                        static_cast<const uint8_t*>(new_key), new_length, new_data);
  });
}

int bt_insert_run(bt_cursor* c, const BtPair* pairs, size_t count, bt_placed_fn placed, void* context) {
  if (!cursor_ok(c)) return kBtFailed;
  // Every pair is checked before the unit begins, so one bad key at the end refuses the whole run
  // before any page changes.
  for (size_t i = 0; i < count; ++i)
    if (!key_allowed(c->file, pairs[i].length) || (!pairs[i].key && pairs[i].length > 0))
      return tree_fail(kBtKeyTooLong);
  if (count == 0) return kBtSuccess;
  return update_unit(c, [&] {
    Ctx x{c->file, c->compare};
    return insert_run(x, pairs, count, RunPlacer{placed, context});
  });
}

}  // namespace kiv
