// Tree files: creating and opening them, their header in block 0, the lists
// of open files and cursors that every handle is checked against, flushing
// and closing.
#include <cstring>
#include <memory>
#include <new>

#include "engine/btree.h"
#include "engine/btree_page.h"
#include "engine/fileio.h"

namespace kiv {

using namespace bt;

namespace {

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

// The live lists own their files and cursors; taking one out gives its
// ownership back.
std::unique_ptr<bt_file> unlink_file(bt_file* f) {
  bt_state().checked_cursors.fill(nullptr);
  for (bt_file** link = &bt_state().files; *link; link = &(*link)->next)
    if (*link == f) {
      *link = f->next;
      break;
    }
  return std::unique_ptr<bt_file>(f);
}

std::unique_ptr<bt_cursor> unlink_cursor(bt_cursor* c) {
  bt_state().checked_cursors.fill(nullptr);
  untrack(c);
  for (bt_cursor** link = &bt_state().cursors; *link; link = &(*link)->next)
    if (*link == c) {
      *link = c->next;
      break;
    }
  return std::unique_ptr<bt_cursor>(c);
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

bool bt::write_header(bt_file* f) {
  uint8_t* d = pool_get_new_block(f->pool_file, 0);
  if (!d) return tree_fail(kBtWriteBlock), false;
  encode_header(f, d);
  if (pool_put_block(f->pool_file, d, true) != kPoolSuccess) return tree_fail(kBtWriteBlock), false;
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

// A cursor being made, with its file when no cursor has it open yet: both
// are freed on every way out until adopt() hands them to the live lists.
struct NewCursor {
  std::unique_ptr<bt_cursor> cursor;
  std::unique_ptr<bt_file> new_file;
  bt_file* file() const { return cursor->file; }
};

// False with error 5 when memory runs out.
bool new_cursor(const char* path, bt_compare compare, NewCursor& made) {
  bt_file* file = nullptr;
  for (bt_file* f = bt_state().files; f; f = f->next)
    if (same_path(f->path, path)) file = f;
  if (!file) {
    made.new_file.reset(new (std::nothrow) bt_file);
    if (!made.new_file) return tree_fail(kBtNoMemory), false;
    made.new_file->path = path;
    file = made.new_file.get();
  }
  made.cursor.reset(new (std::nothrow) bt_cursor);
  if (!made.cursor) return tree_fail(kBtNoMemory), false;
  // Room for every cursor of the file, so that no search or step allocates.
  file->on_entry.reserve(static_cast<size_t>(file->open_count) + 1);
  made.cursor->file = file;
  made.cursor->compare = compare ? compare : bt_compare_folded;
  return true;
}

bt_cursor* adopt(NewCursor& made) {
  if (made.new_file) {
    made.new_file->next = bt_state().files;
    bt_state().files = made.new_file.release();
  }
  bt_cursor* c = made.cursor.release();
  c->next = bt_state().cursors;
  bt_state().cursors = c;
  ++c->file->open_count;
  return c;
}

}  // namespace

namespace bt {

bool cursor_ok(bt_cursor* c) {
  const bt_cursor*& checked = bt_state().checked_cursors[(reinterpret_cast<uintptr_t>(c) >> 4) % 32];
  if (c && c == checked) return true;
  bool listed = false;
  for (bt_cursor* d = bt_state().cursors; d && !listed; d = d->next) listed = d == c;
  if (!listed) return tree_fail(kBtCursorNotOpen), false;
  if (!file_listed(c->file)) return tree_fail(kBtFileNotOpen), false;
  checked = c;
  return true;
}

int header_check_word(const uint8_t* h) {
  int word = 0;
  for (int off = 0; off <= 22; off += 2) word ^= rd16(h + off);
  return word;
}

void discard_cursor(bt_cursor* c) {
  bt_file* f = unlink_cursor(c)->file;
  if (--f->open_count == 0) {
    (void)pool_close_file(f->pool_file);  // the close already failed and is reported
    unlink_file(f);
  }
}

}  // namespace bt

bt_cursor* bt_create(const char* path, bt_compare compare, int block_size) {
  BtState& s = bt_state();
  if (!s.pool) return tree_fail(kBtNoPool), nullptr;
  if (!path) return tree_fail(kBtCreateFailed), nullptr;
  if (block_size == 0) block_size = kDefaultBlock;
  if (block_size < kMinBlockSize) block_size = kMinBlockSize;
  if (block_size > s.pool->block_size) return tree_fail(kBtBlockTooBig), nullptr;
  NewCursor made;
  if (!new_cursor(path, compare, made)) return nullptr;
  // Truncating a file that other cursors are using would pull the pages from
  // under them.
  if (!made.new_file) return tree_fail(kBtCreateFailed), nullptr;
  bt_file* f = made.file();
  auto undo = [&](int code, bool remove) {
    if (f->pool_file) (void)pool_close_file(f->pool_file);  // the file goes anyway
    if (remove) (void)file_delete(path);  // the failure is reported; a leftover is harmless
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
  return adopt(made);
}

bt_cursor* bt_open(const char* path, bt_compare compare) {
  BtState& s = bt_state();
  if (!s.pool) return tree_fail(kBtNoPool), nullptr;
  if (!path) return tree_fail(kBtOpenFailed), nullptr;
  NewCursor made;
  if (!new_cursor(path, compare, made)) return nullptr;
  bt_file* f = made.file();
  if (f->open_count == 0) {
    f->pool_file = pool_open_file(path, s.pool);
    bool good = f->pool_file != nullptr;
    if (!good) tree_fail(pool_error() == kPoolBlockTooBig ? kBtBlockTooBig : kBtOpenFailed);
    else good = read_header(f);
    if (!good) {
      if (f->pool_file) (void)pool_close_file(f->pool_file);  // nothing written yet
      f->pool_file = nullptr;
      return nullptr;
    }
  }
  return adopt(made);
}

int bt_flush(bt_cursor* c) {
  if (!cursor_ok(c)) return kBtFailed;
  if (pool_flush_file(c->file->pool_file) != kPoolSuccess) return tree_fail(kBtFlushFailed);
  if (!write_header(c->file)) return kBtFailed;
  return kBtSuccess;
}

int bt_close(bt_cursor* c) {
  if (bt_flush(c) != kBtSuccess) return kBtFailed;
  bt_file* f = unlink_cursor(c)->file;
  if (--f->open_count > 0) return kBtSuccess;
  int result = kBtSuccess;
  if (pool_close_file(f->pool_file) != kPoolSuccess) result = tree_fail(kBtCloseFailed);
  unlink_file(f);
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

}  // namespace kiv
