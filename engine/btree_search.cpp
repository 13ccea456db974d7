// Tree files, cursors, searching and stepping.
#include <array>
#include <cassert>
#include <cstring>
#include <new>

#include "engine/btree.h"
#include "engine/btree_page.h"
#include "engine/fileio.h"

namespace kiv {

using namespace bt;

namespace {

constexpr int kDefaultBuffers = 5;
constexpr int kMinBuffers = 4;
constexpr int kDefaultBlock = 512;
constexpr int kMinPoolBlock = 26;

bool same_path(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (bt_fold(static_cast<unsigned char>(a[i])) != bt_fold(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool file_listed(bt_file* f) {
  for (bt_file* g = bt_state().files; g; g = g->next)
    if (g == f) return true;
  return false;
}

void unlink_file(bt_file* f) {
  for (bt_file** link = &bt_state().files; *link; link = &(*link)->next)
    if (*link == f) {
      *link = f->next;
      return;
    }
}

void unlink_cursor(bt_cursor* c) {
  for (bt_cursor** link = &bt_state().cursors; *link; link = &(*link)->next)
    if (*link == c) {
      *link = c->next;
      return;
    }
}

void encode_header(const bt_file* f, uint8_t* h) {
  std::memset(h, 0, kHeaderBytes);
  wr16(h + 0, f->block_size);
  wr32(h + 2, f->root);
  wr32(h + 6, f->highest);
  wr32(h + 10, f->first_leaf);
  wr32(h + 14, f->last_leaf);
  wr32(h + 18, f->free_head);
  wr16(h + 22, f->height);
  wr16(h + 24, header_check_word(h));
}

}  // namespace

// Block 0 written at once from the header in memory.
bool bt::write_header(bt_file* f) {
  uint8_t* d = pool_get_new_block(f->pool_file, 0);
  if (!d) return tree_fail(kBtWriteBlock), false;
  encode_header(f, d);
  if (pool_put_block(f->pool_file, d, true) != 1) return tree_fail(kBtWriteBlock), false;
  return true;
}

namespace {

bool read_header(bt_file* f) {
  // Fewer bytes than a header would leave the rest of the buffer's old
  // contents to be read as this file's header.
  if (f->pool_file->block_size < kMinBlockSize) return tree_fail(kBtBadCheckWord), false;
  uint8_t* d = pool_get_block(f->pool_file, 0);
  if (!d) return tree_fail(kBtGetBlock), false;
  bool good = rd16(d + 24) == header_check_word(d);
  f->block_size = rd16(d + 0);
  f->root = rd32(d + 2);
  f->highest = rd32(d + 6);
  f->first_leaf = rd32(d + 10);
  f->last_leaf = rd32(d + 14);
  f->free_head = rd32(d + 18);
  f->height = static_cast<int16_t>(rd16(d + 22));
  // Block 0 is no tree page; a release of a buffer just pinned cannot fail.
  (void)pool_release_block(f->pool_file, d);
  if (!good) return tree_fail(kBtBadCheckWord), false;
  // A header that passes its check word but cannot describe a tree is refused
  // the same way, so that no later step follows its page numbers blindly.
  bool sane = f->block_size >= kMinBlockSize && f->highest >= 0 && f->height >= 0 &&
              f->root >= 0 && f->root <= f->highest && f->free_head >= 0 &&
              f->free_head <= f->highest && (f->root == 0) == (f->height == 0);
  if (!sane) return tree_fail(kBtBadCheckWord), false;
  return true;
}

bt_cursor* new_cursor(const char* path, bt_compare compare, bt_file*& file, bool& made_file) {
  made_file = false;
  file = nullptr;
  for (bt_file* f = bt_state().files; f; f = f->next)
    if (same_path(f->path, path)) file = f;
  if (!file) {
    file = new (std::nothrow) bt_file;
    if (!file) return tree_fail(kBtNoMemory), nullptr;
    file->path = path;
    made_file = true;
  }
  bt_cursor* c = new (std::nothrow) bt_cursor;
  if (!c) {
    if (made_file) delete file;
    return tree_fail(kBtNoMemory), nullptr;
  }
  c->file = file;
  c->compare = compare ? compare : bt_compare_folded;
  return c;
}

void adopt(bt_cursor* c, bt_file* f, bool made_file) {
  if (made_file) {
    f->next = bt_state().files;
    bt_state().files = f;
  }
  c->next = bt_state().cursors;
  bt_state().cursors = c;
  ++f->open_count;
}

void set_outside(bt_cursor* c, int state) {
  c->state = state;
  c->page = -1;
  c->slot = -1;
}

// Data of the cursor's entry; error 16 when the slot lies outside the page.
int read_entry(bt_cursor* c, int32_t* data) {
  PagePin p(c->file);
  if (!p.get(c->page)) return kBtFailed;
  if (c->slot < 0 || c->slot >= p->keyed() || !p->leaf()) return tree_fail(kBtBadSlot);
  if (data) *data = p->data(c->slot);
  return kBtOnEntry;
}

// Leaf and position of the first pair not less than (key, data).
int locate(bt_cursor* c, const uint8_t* key, int length, int32_t data) {
  bt_file* f = c->file;
  if (f->root == 0) {
    set_outside(c, kBtAfterLast);
    return kBtAfterLast;
  }
  int32_t no = f->root;
  for (int level = 0;; ++level) {
    PagePin p(f);
    if (!p.get(no)) return kBtFailed;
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
      if (next == 0) {
        set_outside(c, kBtAfterLast);
        return kBtAfterLast;
      }
      c->state = kBtOnEntry;
      c->page = next;
      c->slot = 0;
      return kBtOnEntry;
    }
    int32_t child = inner_child(c->compare, p.p, key, length, data);
    if (child <= 0) return tree_damage(f, no, "child page number outside the file");
    if (level + 1 >= f->height) return tree_damage(f, no, "inner page at the leaves' depth");
    no = child;
  }
}

}  // namespace

// ---- shared helpers ----------------------------------------------------------
namespace bt {

int tree_fail(int code) {
  bt_state().error = code;
  return -1;
}

int tree_damage(bt_file* f, int32_t page, const char* rule) {
  std::string text = page == 0 ? "header" : "page " + std::to_string(page);
  text += ": ";
  text += rule;
  if (f) {
    if (!f->damaged) f->damage = text;
    f->damaged = true;
  }
  bt_state().last_damage = text;
  return tree_fail(kBtDamaged);
}

bool cursor_ok(bt_cursor* c) {
  bool listed = false;
  for (bt_cursor* d = bt_state().cursors; d && !listed; d = d->next) listed = d == c;
  if (!listed) return tree_fail(kBtCursorNotOpen), false;
  if (!file_listed(c->file)) return tree_fail(kBtFileNotOpen), false;
  return true;
}

// The texts are the checker's, so that a refusal names the rule it would.
const char* page_rule(const Page& p, bool keys) {
  int count = p.count();
  if (!p.leaf() && p.leftmost() <= 0 && count >= 0) return "inner page without leftmost child";
  if (count < (p.leaf() ? 0 : -1)) return "negative entry count";
  int table_end = kPageHeader + p.keyed() * p.entry_size();
  int start = p.key_start();
  if (table_end > start || start > p.size) return "entry table overlaps key area";
  if (!keys) return nullptr;
  int step = p.entry_size();
  const uint8_t* e = p.entry(0);
  for (int i = p.keyed(); i > 0; --i, e += step) {
    int off = rd16(e);
    if (off < start || off + rd16(e + 2) > p.size) return "key outside the key area";
  }
  return nullptr;
}

void undo_note_read(bt_file* f, int32_t no, const uint8_t* d) {
  BtUndo& u = f->undo;
  if (u.depth == 0 || u.find(no)) return;
  u.add(no, d, f->block_size);
}

void undo_note_changed(bt_file* f, int32_t no) {
  BtUndo& u = f->undo;
  if (u.depth == 0) return;
  BtUndo::PageImage* image = u.find(no);
  // Pages past the file's end at the unit's start need no image: the old
  // highest page number puts them out of the tree.
  assert(image || no > u.highest);
  if (image) image->changed = true;
}

bool PagePin::pin(int32_t no, bool note) {
  if (!done()) return false;
  if (no <= 0 || no > f_->highest) return tree_damage(f_, no, "page number outside the file"), false;
  uint8_t* d = pool_get_block(f_->pool_file, no);
  if (!d) return tree_fail(kBtGetBlock), false;
  adopt(d, no);
  if (note) undo_note_read(f_, no, d);
  else read_only_ = true;
  return true;
}

bool PagePin::get_raw(int32_t no) { return pin(no, true); }

bool PagePin::checked_pin(int32_t no, bool note) {
  if (!pin(no, note)) return false;
  // The tree's own changes keep the key offsets sound, so they are checked
  // once after each read from the file.
  bool checked = pool_block_checked(p.d);
  if (const char* rule = page_rule(p, !checked)) {
    (void)done();  // the damage is the failure to report
    return tree_damage(f_, no, rule), false;
  }
  if (!checked) pool_set_block_checked(p.d);
  return true;
}

bool PagePin::get(int32_t no) { return checked_pin(no, true); }

// An unchanged page needs no image: should a later step of the unit change
// it, that step's own get takes the image first.
bool PagePin::read(int32_t no) { return checked_pin(no, false); }

void PagePin::adopt(uint8_t* d, int32_t no) {
  p = Page{d, no, f_->block_size};
  dirty_ = false;
  read_only_ = false;
  ++bt_state().pins;
}

bool PagePin::done() {
  if (!p.d) return true;
  uint8_t* d = p.d;
  p.d = nullptr;
  --bt_state().pins;
  bool dirty = dirty_;
  dirty_ = false;
  assert(!(dirty && read_only_));  // a page pinned to read was changed: no image to undo it
  read_only_ = false;
  if (dirty) {
    undo_note_changed(f_, p.no);
    if (pool_put_block(f_->pool_file, d, false) != 1) return tree_fail(kBtWriteBlock), false;
    return true;
  }
  if (pool_release_block(f_->pool_file, d) != 1) return tree_fail(kBtReleaseBlock), false;
  return true;
}

int32_t inner_child(bt_compare cmp, const Page& p, const uint8_t* key, int length, int32_t data) {
  if (p.count() < 0) return 0;
  bool exact;
  int pos = page_search(cmp, p, key, length, data, exact);
  return exact ? p.child(pos) : p.child(pos - 1);
}

int header_check_word(const uint8_t* h) {
  int word = 0;
  for (int off = 0; off <= 22; off += 2) word ^= rd16(h + off);
  return word;
}

}  // namespace bt

// ---- comparisons -------------------------------------------------------------

int bt_compare_folded(const uint8_t* a, int a_length, const uint8_t* b, int b_length) {
  return bt_fold_compare(a, a_length, b, b_length);
}

int bt_compare_bytes(const uint8_t* a, int a_length, const uint8_t* b, int b_length) {
  int n = a_length < b_length ? a_length : b_length;
  if (n > 0) {
    int c = std::memcmp(a, b, static_cast<size_t>(n));
    if (c != 0) return c;
  }
  return a_length - b_length;
}

// ---- state -------------------------------------------------------------------

void BtState::reset() {
  while (cursors) {
    bt_cursor* c = cursors;
    cursors = c->next;
    delete c;
  }
  while (files) {
    bt_file* f = files;
    files = f->next;
    delete f;
  }
  pool = nullptr;
  error = kBtOk;
  pins = 0;
  last_damage.clear();
  pool_state().reset();
}


int bt_error() { return bt_state().error; }

void bt_clear_error() { bt_state().error = kBtOk; }

int bt_initialize(int buffer_count, int block_size) {
  BtState& s = bt_state();
  if (s.pool) return tree_fail(kBtPoolExists);
  s.last_damage.clear();
  if (buffer_count == 0) buffer_count = kDefaultBuffers;
  if (buffer_count < kMinBuffers) buffer_count = kMinBuffers;
  if (block_size == 0 || block_size < kMinPoolBlock) block_size = kDefaultBlock;
  s.pool = pool_make(block_size, buffer_count);
  if (!s.pool) return tree_fail(kBtNoMemory);
  return kBtSuccess;
}

int bt_pool_block_size() { return bt_state().pool ? bt_state().pool->block_size : 0; }

int bt_max_key_length() { return bt_state().pool ? bt_state().pool->block_size - kKeyReserve : 0; }

int bt_terminate() {
  BtState& s = bt_state();
  if (!s.pool) return tree_fail(kBtNoPool);
  int first = kBtOk;
  // One try per cursor: a cursor whose close fails is dropped all the same.
  while (s.cursors) {
    bt_cursor* c = s.cursors;
    if (bt_close(c) != kBtSuccess) {
      if (first == kBtOk) first = s.error;
      if (s.cursors == c) {
        unlink_cursor(c);
        bt_file* f = c->file;
        delete c;
        if (--f->open_count == 0) {
          (void)pool_close_file(f->pool_file);  // the close already failed and is reported
          unlink_file(f);
          delete f;
        }
      }
    }
  }
  if (pool_destroy(s.pool) != 1 && first == kBtOk) first = kBtFlushFailed;
  s.pool = nullptr;
  if (first != kBtOk) return tree_fail(first);
  return kBtSuccess;
}

bt_cursor* bt_create(const char* path, bt_compare compare, int block_size) {
  BtState& s = bt_state();
  if (!s.pool) return tree_fail(kBtNoPool), nullptr;
  if (!path) return tree_fail(kBtCreateFailed), nullptr;
  if (block_size == 0) block_size = kDefaultBlock;
  if (block_size < kMinBlockSize) block_size = kMinBlockSize;
  if (block_size > s.pool->block_size) return tree_fail(kBtBlockTooBig), nullptr;
  bt_file* f;
  bool made_file;
  bt_cursor* c = new_cursor(path, compare, f, made_file);
  if (!c) return nullptr;
  // Truncating a file that other cursors are using would pull the pages from
  // under them.
  if (!made_file) {
    delete c;
    return tree_fail(kBtCreateFailed), nullptr;
  }
  auto undo = [&](int code, bool remove) {
    if (f->pool_file) (void)pool_close_file(f->pool_file);  // the file goes anyway
    if (remove) (void)file_delete(path);  // the failure is reported; a leftover is harmless
    delete c;
    delete f;
    return tree_fail(code), nullptr;
  };
  int h = file_create(path);
  if (h < 0) return undo(kBtCreateFailed, false);
  uint8_t size[2];
  wr16(size, block_size);
  bool wrote = file_write_at(h, size, 2, 0) == 2;
  wrote = file_close(h) == 0 && wrote;
  if (!wrote) return undo(kBtWriteBlock, true);
  f->pool_file = pool_open_file(path, s.pool);
  if (!f->pool_file) return undo(kBtOpenFailed, true);
  f->block_size = block_size;
  if (!write_header(f)) return undo(kBtWriteBlock, true);
  adopt(c, f, true);
  return c;
}

bt_cursor* bt_open(const char* path, bt_compare compare) {
  BtState& s = bt_state();
  if (!s.pool) return tree_fail(kBtNoPool), nullptr;
  if (!path) return tree_fail(kBtOpenFailed), nullptr;
  bt_file* f;
  bool made_file;
  bt_cursor* c = new_cursor(path, compare, f, made_file);
  if (!c) return nullptr;
  if (f->open_count == 0) {
    f->pool_file = pool_open_file(path, s.pool);
    bool good = f->pool_file != nullptr;
    if (!good) tree_fail(pool_error() == kPoolBlockTooBig ? kBtBlockTooBig : kBtOpenFailed);
    else good = read_header(f);
    if (!good) {
      if (f->pool_file) (void)pool_close_file(f->pool_file);  // nothing written yet
      f->pool_file = nullptr;
      delete c;
      if (made_file) delete f;
      return nullptr;
    }
  }
  adopt(c, f, made_file);
  return c;
}

int bt_flush(bt_cursor* c) {
  if (!cursor_ok(c)) return kBtFailed;
  if (pool_flush_file(c->file->pool_file) != kBtSuccess) return tree_fail(kBtFlushFailed);
  if (!write_header(c->file)) return kBtFailed;
  return kBtSuccess;
}

int bt_close(bt_cursor* c) {
  if (bt_flush(c) != kBtSuccess) return kBtFailed;
  bt_file* f = c->file;
  unlink_cursor(c);
  delete c;
  if (--f->open_count > 0) return kBtSuccess;
  int result = 1;
  if (pool_close_file(f->pool_file) != kBtSuccess) result = tree_fail(kBtCloseFailed);
  unlink_file(f);
  delete f;
  return result;
}

int bt_read_block_size(const char* path) {
  int h = path ? file_open(path) : -1;
  if (h < 0) return kBtFailed;
  uint8_t header[kHeaderBytes];
  bool read = file_read_at(h, header, kHeaderBytes, 0) == kHeaderBytes;
  (void)file_close(h);  // read only: nothing to lose
  if (!read || rd16(header + 24) != header_check_word(header)) return kBtFailed;
  return rd16(header);
}

// ---- searching -----------------------------------------------------------------

namespace {

// Positions c on the first pair not less than (key, from): 2 when that pair's
// key equals key (and, with exact_data, its data equals from), else 3.
int search_from(bt_cursor* c, const void* key, int length, int32_t from, bool exact_data,
                int32_t* data) {
  PinsBalanced pins_balanced;
  if (!cursor_ok(c)) return kBtFailed;
  auto* k = static_cast<const uint8_t*>(key);
  bt_cursor saved = *c;
  int r = locate(c, k, length, from);
  if (r != kBtOnEntry) {
    if (r == -1) *c = saved;
    return r;
  }
  PagePin p(c->file);
  if (!p.get(c->page)) {
    *c = saved;
    return kBtFailed;
  }
  if (c->slot >= p->keyed()) {
    *c = saved;
    return tree_damage(c->file, c->page, "empty leaf");
  }
  int32_t found = p->data(c->slot);
  bool equal = c->compare(k, length, p->key(c->slot), p->key_length(c->slot)) == 0 &&
               (!exact_data || found == from);
  if (data) *data = found;
  return equal ? kBtFoundEqual : kBtFoundGreater;
}

}  // namespace

int bt_search(bt_cursor* c, const void* key, int length, int32_t* data) {
  return search_from(c, key, length, INT32_MIN, false, data);
}

int bt_search_entry(bt_cursor* c, const void* key, int length, int32_t* data) {
  return search_from(c, key, length, data ? *data : 0, true, data);
}

// ---- stepping ------------------------------------------------------------------

int bt_next(bt_cursor* c, int32_t* data) {
  PinsBalanced pins_balanced;
  if (!cursor_ok(c)) return kBtFailed;
  if (c->state == kBtAfterLast) return kBtAfterLast;
  bt_cursor saved = *c;
  bt_file* f = c->file;
  if (c->state == kBtBeforeFirst) {
    if (f->root == 0) {
      set_outside(c, kBtAfterLast);
      return kBtAfterLast;
    }
    c->page = f->first_leaf;
    c->slot = 0;
  } else {
    PagePin p(f);
    if (!p.get(c->page)) return kBtFailed;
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
      if (!p.get(next)) return kBtFailed;
      if (p->prev() != from) return tree_damage(f, next, "leaf chain broken: it names another page before it");
      c->page = next;
      c->slot = 0;
    }
  }
  c->state = kBtOnEntry;
  if (read_entry(c, data) != kBtSuccess) {
    *c = saved;
    return kBtFailed;
  }
  return kBtSuccess;
}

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
    if (!p.get(f->last_leaf)) return kBtFailed;
    count = p->keyed();
  }
  bt_cursor saved = *c;
  c->state = kBtOnEntry;
  c->page = f->last_leaf;
  c->slot = count - 1;
  if (read_entry(c, data) != kBtSuccess) {
    *c = saved;
    return kBtFailed;
  }
  return kBtSuccess;
}

int bt_prev(bt_cursor* c, int32_t* data) {
  PinsBalanced pins_balanced;
  if (!cursor_ok(c)) return kBtFailed;
  if (c->state == kBtBeforeFirst) return kBtBeforeFirst;
  if (c->state == kBtAfterLast) return bt_last(c, data);
  bt_cursor saved = *c;
  bt_file* f = c->file;
  if (c->slot > 0) {
    --c->slot;
  } else {
    PagePin p(f);
    if (!p.get(c->page)) return kBtFailed;
    int32_t prev = p->prev();
    if (prev == 0) {
      set_outside(c, kBtBeforeFirst);
      return kBtBeforeFirst;
    }
    int32_t from = c->page;
    if (!p.get(prev)) return kBtFailed;
    if (p->next() != from) return tree_damage(f, prev, "leaf chain broken: it names another page after it");
    int count = p->keyed();
    c->page = prev;
    c->slot = count - 1;
  }
  if (read_entry(c, data) != kBtSuccess) {
    *c = saved;
    return kBtFailed;
  }
  return kBtSuccess;
}

// ---- the current entry -----------------------------------------------------------

int bt_key(bt_cursor* c, void* buffer, int size) {
  PinsBalanced pins_balanced;
  if (!cursor_ok(c)) return kBtFailed;
  if (c->state != kBtOnEntry) return c->state;
  PagePin p(c->file);
  if (!p.get(c->page)) return kBtFailed;
  if (c->slot < 0 || c->slot >= p->keyed()) return tree_fail(kBtBadSlot);
  int length = p->key_length(c->slot);
  int n = size < length ? size : length;
  if (n > 0) std::memcpy(buffer, p->key(c->slot), static_cast<size_t>(n));
  if (n < size) static_cast<uint8_t*>(buffer)[n] = 0;
  return kBtOnEntry;
}

int bt_key_length(bt_cursor* c, int* length) {
  PinsBalanced pins_balanced;
  if (!cursor_ok(c)) return kBtFailed;
  if (c->state != kBtOnEntry) return c->state;
  PagePin p(c->file);
  if (!p.get(c->page)) return kBtFailed;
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

int bt_mark(bt_cursor* c) {
  if (!cursor_ok(c)) return kBtFailed;
  c->mark_state = c->state;
  c->mark_page = c->page;
  c->mark_slot = c->slot;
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
  if (c->state != kBtOnEntry) return c->state;
  if (read_entry(c, data) != kBtSuccess) {
    *c = saved;
    return kBtFailed;
  }
  return kBtSuccess;
}

}  // namespace kiv
