// Searching and stepping with a cursor, the current entry and marks.
#include <climits>
#include <cstring>

#include "engine/btree.h"
#include "engine/btree_page.h"

namespace kiv {

using namespace bt;

namespace {

// Page and slot become -1 so that no former entry stays named while the cursor stands before the
// first or after the last pair.
void set_outside(bt_cursor* c, int state) {
  c->state = state;
  c->page = -1;
  c->slot = -1;
}

// Data of the cursor's entry; error 16 when the slot lies outside the page.
int read_entry(bt_cursor* c, int32_t* data) {
  PagePin p(c->file);
  if (!p.read(c->page)) return kBtFailed;
  // The cursor's position is checked against the page as it is now, and an inner page is refused
  // even when the slot exists there.
  if (c->slot < 0 || c->slot >= p->keyed() || !p->leaf()) return tree_fail(kBtBadSlot);
  if (data) *data = p->data(c->slot);
  // bt_next, bt_prev, bt_last and bt_goto_mark test this result against kBtSuccess, so the two
  // constants have to share one value.
  return kBtOnEntry;
}

// Leaf and position of the first pair not less than (key, data).
int locate(bt_cursor* c, const uint8_t* key, int length, int32_t data) {
  bt_file* f = c->file;
  // A root of 0 means a tree without pages, where no pair can be at or after the one sought.
  if (f->root == 0) {
    set_outside(c, kBtAfterLast);
    return kBtAfterLast;
  }
  int32_t no = f->root;
  for (int level = 0;; ++level) {
    PagePin p(f);
    if (!p.read(no)) return kBtFailed;
    if (p->leaf()) {
      bool exact;
      int pos = page_search(c->compare, p.p, key, length, data, exact);
      int count = p->keyed();
      int32_t next = p->next();
      if (pos < count) {
        c->state = kBtOnEntry;
        c->page = no;
        c->slot = pos;
        return kBtOnEntry;
      }
      // Every pair in this leaf is less than the one sought, so the answer is the first pair of
      // the next leaf. With leaves 10, 20 and 30, 40, a search for 25 comes down to the first,
      // gets position 2 of 2 and moves on to 30.
      if (next == 0) {
        set_outside(c, kBtAfterLast);
        return kBtAfterLast;
      }
      c->state = kBtOnEntry;
      c->page = next;
      // The next leaf is not read here, so this slot is unproven until search_from compares it
      // with the leaf's count.
      c->slot = 0;
      return kBtOnEntry;
    }
    int32_t child = inner_child(c->compare, p.p, key, length, data);
    if (child <= 0) return tree_damage(f, no, "child page number outside the file");
    // At height 2 the root at level 0 may lead to level 1, but an inner page there is refused.
    // This also ends a walk through child links that loop.
    if (level + 1 >= f->height) return tree_damage(f, no, "inner page at the leaves' depth");
    no = child;
  }
}

}  // namespace

namespace bt {

// Picks the child whose range covers (key, data): that of an equal separator, else the one before
// the position found, down to -1 for the leftmost. A page with a negative count has no child and
// gives 0, which locate reports as damage.
int32_t inner_child(bt_compare cmp, const Page& p, const uint8_t* key, int length, int32_t data) {
  if (p.count() < 0) return 0;
  bool exact;
  int pos = page_search(cmp, p, key, length, data, exact);
  return exact ? p.child(pos) : p.child(pos - 1);
}

}  // namespace bt

// ---- comparisons -------------------------------------------------------------

int bt_compare_folded(const uint8_t* a, int a_length, const uint8_t* b, int b_length) {
  return bt_fold_compare(a, a_length, b, b_length);
}

int bt_compare_bytes(const uint8_t* a, int a_length, const uint8_t* b, int b_length) {
  return bt_plain_compare(a, a_length, b, b_length);
}
// ---- searching -----------------------------------------------------------------

namespace {

// Positions c on the first pair not less than (key, from): kBtFoundEqual
// when that pair's key equals key (and, with exact_data, its data equals
// from), else kBtFoundGreater.
int search_from(bt_cursor* c, const void* key, int length, int32_t from, bool exact_data,
                int32_t* data) {
  PinsBalanced pins_balanced;
  if (!cursor_ok(c)) return kBtFailed;
  auto* k = static_cast<const uint8_t*>(key);
  // Kept because locate moves the cursor before the entry has been read; each failure below puts
  // the old position back.
  bt_cursor saved = *c;
  int r = locate(c, k, length, from);
  if (r != kBtOnEntry) {
    // After the last pair is a valid outcome, so the cursor stays there and only a failure
    // restores it.
    if (r == kBtFailed) *c = saved;
    return r;
  }
  PagePin p(c->file);
  if (!p.read(c->page)) {
    *c = saved;
    return kBtFailed;
  }
  // Reached when locate stepped to slot 0 of a next leaf that holds no entries.
  if (c->slot >= p->keyed()) {
    *c = saved;
    return tree_damage(c->file, c->page, "empty leaf");
  }
  int32_t found = p->data(c->slot);
  // The key decides alone unless exact_data is set. Either way the cursor stays on the entry
  // found, and `data` receives that entry's value.
  bool equal = c->compare(k, length, p->key(c->slot), p->key_length(c->slot)) == 0 &&
               (!exact_data || found == from);
  if (data) *data = found;
  track(c);
  return equal ? kBtFoundEqual : kBtFoundGreater;
}

}  // namespace

// Pairs with equal keys are ordered by data, so starting from INT32_MIN lands on the first of
// them: with ("a", 3) and ("a", 9), searching "a" gives 3.
int bt_search(bt_cursor* c, const void* key, int length, int32_t* data) {
  return search_from(c, key, length, INT32_MIN, false, data);
}

// `data` is both input and output, and null searches for data 0. With ("a", 3) and ("a", 9),
// asking for ("a", 5) returns kBtFoundGreater and sets *data to 9.
int bt_search_entry(bt_cursor* c, const void* key, int length, int32_t* data) {
  return search_from(c, key, length, data ? *data : 0, true, data);
}

// ---- stepping ------------------------------------------------------------------

int bt_next(bt_cursor* c, int32_t* data) {
  PinsBalanced pins_balanced;
  if (!cursor_ok(c)) return kBtFailed;
  // Stepping on from the end stays at the end; it doesn't wrap round to the first pair.
  if (c->state == kBtAfterLast) return kBtAfterLast;
  bt_cursor saved = *c;
  bt_file* f = c->file;
  if (c->state == kBtBeforeFirst) {
    if (f->root == 0) {
      set_outside(c, kBtAfterLast);
      return kBtAfterLast;
    }
    // The slot is taken on trust here; read_entry below refuses it if the first leaf is empty.
    c->page = f->first_leaf;
    c->slot = 0;
  } else {
    PagePin p(f);
    if (!p.read(c->page)) return kBtFailed;
    int count = p->keyed();
    int32_t next = p->next();
    if (c->slot + 1 < count) {
      ++c->slot;
    } else if (next == 0) {
      set_outside(c, kBtAfterLast);
      return kBtAfterLast;
    } else {
      // Each leaf must name the one before it: a chain that loops (a block
      // copied over another) would otherwise be walked for ever.
      int32_t from = c->page;
      if (!p.read(next)) return kBtFailed;
      if (p->prev() != from) return tree_damage(f, next, "leaf chain broken: it names another page before it");
      // The cursor moves only once the link back has been confirmed, so a broken chain leaves it
      // on its old entry.
      c->page = next;
      c->slot = 0;
    }
  }
  c->state = kBtOnEntry;
  if (read_entry(c, data) != kBtSuccess) {
    *c = saved;
    return kBtFailed;
  }
  track(c);
  return kBtSuccess;
}

// An empty tree puts the cursor before the first pair, so bt_prev, which comes here from after the
// last, also ends in the state that stops a backward walk.
int bt_last(bt_cursor* c, int32_t* data) {
  PinsBalanced pins_balanced;
  if (!cursor_ok(c)) return kBtFailed;
  bt_file* f = c->file;
  if (f->root == 0) {
    set_outside(c, kBtBeforeFirst);
    return kBtBeforeFirst;
  }
  int count;
  {
    PagePin p(f);
    if (!p.read(f->last_leaf)) return kBtFailed;
    count = p->keyed();
  }
  bt_cursor saved = *c;
  c->state = kBtOnEntry;
  c->page = f->last_leaf;
  // An empty last leaf gives slot -1, which read_entry refuses, and the cursor then goes back to
  // where it was.
  c->slot = count - 1;
  if (read_entry(c, data) != kBtSuccess) {
    *c = saved;
    return kBtFailed;
  }
  track(c);
  return kBtSuccess;
}

int bt_prev(bt_cursor* c, int32_t* data) {
  PinsBalanced pins_balanced;
  if (!cursor_ok(c)) return kBtFailed;
  if (c->state == kBtBeforeFirst) return kBtBeforeFirst;
  if (c->state == kBtAfterLast) return bt_last(c, data);
  bt_cursor saved = *c;
  bt_file* f = c->file;
  // Inside a leaf the step back needs no entry count, so the page is first pinned by read_entry.
  if (c->slot > 0) {
    --c->slot;
  } else {
    PagePin p(f);
    if (!p.read(c->page)) return kBtFailed;
    int32_t prev = p->prev();
    if (prev == 0) {
      set_outside(c, kBtBeforeFirst);
      return kBtBeforeFirst;
    }
    int32_t from = c->page;
    if (!p.read(prev)) return kBtFailed;
    // The mirror of the check in bt_next: the leaf before must name this one as its next, or a
    // looping chain could be walked backwards without end.
    if (p->next() != from) return tree_damage(f, prev, "leaf chain broken: it names another page after it");
    int count = p->keyed();
    c->page = prev;
    c->slot = count - 1;
  }
  if (read_entry(c, data) != kBtSuccess) {
    *c = saved;
    return kBtFailed;
  }
  track(c);
  return kBtSuccess;
}

// ---- the current entry -----------------------------------------------------------

int bt_key(bt_cursor* c, void* buffer, int size) {
  PinsBalanced pins_balanced;
  if (!cursor_ok(c)) return kBtFailed;
  if (c->state != kBtOnEntry) return c->state;
  PagePin p(c->file);
  if (!p.read(c->page)) return kBtFailed;
  if (c->slot < 0 || c->slot >= p->keyed()) return tree_fail(kBtBadSlot);
  int length = p->key_length(c->slot);
  // A key longer than the buffer is cut without an error; bt_key_length tells the full length.
  int n = size < length ? size : length;
  if (n > 0) std::memcpy(buffer, p->key(c->slot), static_cast<size_t>(n));
  // The zero byte is added only where room is left: a key of 5 bytes in a buffer of 8 gets one at
  // index 5, but in a buffer of 5 it gets none.
  if (n < size) static_cast<uint8_t*>(buffer)[n] = 0;
  return kBtOnEntry;
}

int bt_key_length(bt_cursor* c, int* length) {
  PinsBalanced pins_balanced;
  if (!cursor_ok(c)) return kBtFailed;
  // Off an entry, the state itself is the result and *length is left untouched.
  if (c->state != kBtOnEntry) return c->state;
  PagePin p(c->file);
  if (!p.read(c->page)) return kBtFailed;
  if (c->slot < 0 || c->slot >= p->keyed()) return tree_fail(kBtBadSlot);
  if (length) *length = p->key_length(c->slot);
  return kBtOnEntry;
}

int bt_data(bt_cursor* c, int32_t* data) {
  PinsBalanced pins_balanced;
  if (!cursor_ok(c)) return kBtFailed;
  if (c->state != kBtOnEntry) return c->state;
  return read_entry(c, data);
}

// Each cursor holds one mark, and a new one replaces it. No page is read, so a position before the
// first or after the last pair can be marked too.
int bt_mark(bt_cursor* c) {
  if (!cursor_ok(c)) return kBtFailed;
  c->mark_state = c->state;
  c->mark_page = c->page;
  c->mark_slot = c->slot;
  track(c);
  return kBtSuccess;
}

int bt_goto_mark(bt_cursor* c, int32_t* data) {
  PinsBalanced pins_balanced;
  if (!cursor_ok(c)) return kBtFailed;
  if (c->mark_state == kBtNoMarkState) return tree_fail(kBtNoMark);
  bt_cursor saved = *c;
  c->state = c->mark_state;
  c->page = c->mark_page;
  c->slot = c->mark_slot;
  // A mark set outside the entries is restored as such: its state is returned and *data stays as
  // it was.
  if (c->state != kBtOnEntry) return c->state;
  // If the marked slot can't be read, the cursor returns to its position before the call; the mark
  // itself is kept.
  if (read_entry(c, data) != kBtSuccess) {
    *c = saved;
    return kBtFailed;
  }
  track(c);
  return kBtSuccess;
}

}  // namespace kiv
