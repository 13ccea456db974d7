// Update units: the original image of every page an update changes is kept
// in memory until the update ends, so that a failed read, write or block
// allocation half way through can put the tree back as it was.
#include <cassert>
#include <cstring>

#include "engine/btree.h"
#include "engine/btree_page.h"

namespace kiv {

using namespace bt;

namespace {

size_t slot_hash(int32_t no, size_t mask) { return (static_cast<uint32_t>(no) * 2654435761u) & mask; }

}  // namespace

BtUndo::PageImage* BtUndo::find(int32_t no) {
  if (slots.empty()) return nullptr;
  size_t mask = slots.size() - 1;
  for (size_t s = slot_hash(no, mask);; s = (s + 1) & mask) {
    uint32_t at = slots[s];
    if (at == 0) return nullptr;
    if (pages[at - 1].no == no) return &pages[at - 1];
  }
}

namespace {

// At most half full, so that a probe meets an empty slot soon.
[[gnu::noinline]] void grow_slots(BtUndo& u) {
  u.slots.assign(u.slots.empty() ? 64 : 2 * u.slots.size(), 0);
  size_t mask = u.slots.size() - 1;
  for (size_t i = 0; i < u.used; ++i) {
    size_t s = slot_hash(u.pages[i].no, mask);
    while (u.slots[s] != 0) s = (s + 1) & mask;
    u.slots[s] = static_cast<uint32_t>(i + 1);
    u.pages[i].slot = s;
  }
}

// The image goes into the empty slot s; the images past `used` keep their
// bytes from earlier units, so that a unit allocates nothing.
uint32_t add_at(BtUndo& u, size_t s, int32_t no, const uint8_t* d, size_t size) {
  if (u.used == u.pages.size()) u.pages.emplace_back();
  BtUndo::PageImage& image = u.pages[u.used];
  image.no = no;
  image.changed = false;
  image.slot = s;
  if (image.bytes.size() != size) image.bytes.resize(size);
  std::memcpy(image.bytes.data(), d, size);
  uint32_t at = static_cast<uint32_t>(++u.used);
  u.slots[s] = at;
  return at;
}

}  // namespace

void BtUndo::add(int32_t no, const uint8_t* d, int size) {
  if (2 * (used + 1) > slots.size()) grow_slots(*this);
  size_t mask = slots.size() - 1;
  size_t s = slot_hash(no, mask);
  while (slots[s] != 0) s = (s + 1) & mask;
  (void)add_at(*this, s, no, d, static_cast<size_t>(size));
}

void BtUndo::clear() {
  depth = 0;
  for (size_t i = 0; i < used; ++i) slots[pages[i].slot] = 0;
  used = 0;
  places.clear();
  // A unit as large as an index build leaves no lasting memory behind.
  constexpr size_t kKeptImages = 1024;
  if (pages.size() > kKeptImages) {
    pages.resize(kKeptImages);
    pages.shrink_to_fit();
    slots.assign(2 * kKeptImages, 0);
  }
}

namespace bt {

int undo_note_read(bt_file* f, int32_t no, const uint8_t* d) {
  BtUndo& u = f->undo;
  // Pages past the file's end at the unit's start need no image: the old
  // highest page number puts them out of the tree.
  if (u.depth == 0 || no > u.highest) return 0;
  if (2 * (u.used + 1) > u.slots.size()) grow_slots(u);
  // One probe finds the image or the empty slot for it.
  size_t mask = u.slots.size() - 1;
  size_t s = slot_hash(no, mask);
  for (uint32_t at; (at = u.slots[s]) != 0; s = (s + 1) & mask)
    if (u.pages[at - 1].no == no) return static_cast<int>(at);
  return static_cast<int>(add_at(u, s, no, d, static_cast<size_t>(f->block_size)));
}

void undo_note_changed(bt_file* f, int32_t no) {
  BtUndo& u = f->undo;
  if (u.depth == 0) return;
  BtUndo::PageImage* image = u.find(no);
  assert(image || no > u.highest);
  if (image) image->changed = true;
}

void undo_begin(bt_file* f) {
  BtUndo& u = f->undo;
  if (u.depth++ > 0) return;
  u.root = f->root;
  u.highest = f->highest;
  u.first_leaf = f->first_leaf;
  u.last_leaf = f->last_leaf;
  u.free_head = f->free_head;
  u.height = f->height;
  for (bt_cursor* c = bt_state().cursors; c; c = c->next)
    if (c->file == f)
      u.places.push_back(BtUndo::Place{c, c->state, c->page, c->slot, c->mark_state, c->mark_page, c->mark_slot});
}

void undo_commit(bt_file* f) {
  assert(f->undo.depth > 0);
  if (--f->undo.depth == 0) f->undo.clear();
}

namespace {

// Puts one page's original image into a pool buffer, to be written back
// later. Taking a buffer needs no I/O when the page is still cached or a
// clean buffer is free; otherwise a dirty one is written back first, and
// when that fails too the pool takes one more buffer.
bool put_back(bt_file* f, const BtUndo::PageImage& image) {
  uint8_t* d = pool_get_spare_block(f->pool_file, image.no);
  if (!d) return false;
  std::memcpy(d, image.bytes.data(), image.bytes.size());
  return pool_put_block(f->pool_file, d, false) == kPoolSuccess;
}

}  // namespace

bool undo_rollback(bt_file* f) {
  BtUndo& u = f->undo;
  assert(u.depth > 0);
  if (--u.depth > 0) return true;  // the outer unit puts everything back
  assert(bt_state().pins == 0);
  int error = bt_state().error;
  int32_t lost = 0;
  // Cached pages first: they need no buffer of another page, which could
  // mean writing that one back.
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < u.used; ++i) {
      const BtUndo::PageImage& image = u.pages[i];
      if (!image.changed || image.no > u.highest) continue;
      if ((pass == 0) != pool_block_cached(f->pool_file, image.no)) continue;
      if (!put_back(f, image) && !lost) lost = image.no;
    }
  pool_discard_from(f->pool_file, u.highest + 1);
  f->root = u.root;
  f->highest = u.highest;
  f->first_leaf = u.first_leaf;
  f->last_leaf = u.last_leaf;
  f->free_head = u.free_head;
  f->height = u.height;
  for (const BtUndo::Place& place : u.places) {
    bt_cursor* c = place.cursor;
    c->state = place.state;
    c->page = place.page;
    c->slot = place.slot;
    c->mark_state = place.mark_state;
    c->mark_page = place.mark_page;
    c->mark_slot = place.mark_slot;
    track(c);
  }
  u.clear();
  if (lost) (void)tree_damage(f, lost, "a changed page could not be put back after a failed write");
  bt_state().error = error;
  return lost == 0;
}

}  // namespace bt

int bt_begin(bt_cursor* c) {
  if (!cursor_ok(c)) return kBtFailed;
  undo_begin(c->file);
  return kBtSuccess;
}

void bt_commit(bt_cursor* c) {
  if (c && c->file) undo_commit(c->file);
}

int bt_rollback(bt_cursor* c) {
  if (!c || !c->file) return kBtFailed;
  return undo_rollback(c->file) ? kBtSuccess : kBtFailed;
}

}  // namespace kiv
