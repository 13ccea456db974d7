#include "engine/pool.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "engine/fileio.h"

namespace kiv {

constexpr std::align_val_t kBufferAlign{64};

namespace {

constexpr uint32_t kBufferMagic = 0x6b697642;

PoolBuffer* buffer_of(const uint8_t* data) {
  if (!data) return nullptr;
  PoolBuffer* buffer = pool_detail::buffer_at(const_cast<uint8_t*>(data));
  return buffer->magic == kBufferMagic ? buffer : nullptr;
}

int pool_fail(int code) {
  pool_state().error = code;
  return kPoolFailed;
}

bool pool_valid(const Pool* pool) {
  for (Pool* p = pool_state().pools; p; p = p->next)
    if (p == pool) return true;
  return false;
}

bool file_valid(const PoolFile* file) {
  for (PoolFile* f = pool_state().files; f; f = f->next)
    if (f == file) return true;
  return false;
}

PoolList& list_of(Pool* pool, const PoolBuffer* b) { return b->changed ? pool->changed : pool->clean; }

void unlink_buffer(PoolList& list, PoolBuffer* b) {
  if (b->toward_recent) b->toward_recent->toward_old = b->toward_old;
  else list.most_recent = b->toward_old;
  if (b->toward_old) b->toward_old->toward_recent = b->toward_recent;
  else list.least_recent = b->toward_recent;
  b->toward_recent = b->toward_old = nullptr;
}

void push_most_recent(PoolList& list, PoolBuffer* b) {
  b->used = ++b->pool->clock;
  b->toward_recent = nullptr;
  b->toward_old = list.most_recent;
  if (list.most_recent) list.most_recent->toward_recent = b;
  list.most_recent = b;
  if (!list.least_recent) list.least_recent = b;
}

void push_least_recent(PoolList& list, PoolBuffer* b) {
  b->used = 0;
  b->toward_old = nullptr;
  b->toward_recent = list.least_recent;
  if (list.least_recent) list.least_recent->toward_old = b;
  list.least_recent = b;
  if (!list.most_recent) list.most_recent = b;
}

// Every pin and release passes here.
inline void make_most_recent(Pool* pool, PoolBuffer* b) { pool_detail::touch(pool, b); }

// Moves the buffer to the other list, as its most recent buffer.
void set_changed(Pool* pool, PoolBuffer* b, bool changed) {
  if ((b->changed != 0) == changed) return;
  pool_detail::move_to_list(pool, b, changed);
}

bool write_block(PoolBuffer* b) {
  uint32_t size = static_cast<uint32_t>(b->file_block_size);
  uint32_t offset = static_cast<uint32_t>(b->block) * size;
  ++pool_state().stats.writes;
  return file_write_at(b->file, b->data, size, offset) == static_cast<int32_t>(size);
}

// The buffer stays in the changed list when the write fails.
bool write_back(PoolBuffer* b) {
  if (!write_block(b)) return false;
  set_changed(b->pool, b, false);
  return true;
}

// Puts a written buffer into the clean list before `at` (null: as the most
// recent), keeping its time of use.
void insert_clean_before(Pool* pool, PoolBuffer* at, PoolBuffer* b) {
  PoolList& clean = pool->clean;
  unlink_buffer(pool->changed, b);
  b->changed = 0;
  b->toward_old = at ? at->toward_old : clean.most_recent;
  b->toward_recent = at;
  if (b->toward_old) b->toward_old->toward_recent = b;
  else clean.least_recent = b;
  if (at) at->toward_old = b;
  else clean.most_recent = b;
}

using pool_detail::chain_head;

void unchain(Pool* pool, PoolBuffer* b) {
  if (b->file < 0) return;
  for (PoolBuffer** link = &chain_head(pool, b->file, b->block); *link; link = &(*link)->chain)
    if (*link == b) {
      *link = b->chain;
      break;
    }
  b->chain = nullptr;
}

// The buffer now holds block `block` of the file with `handle`.
void assign(Pool* pool, PoolBuffer* b, int handle, int32_t block, int file_block_size) {
  b->file = handle;
  b->block = block;
  b->file_block_size = file_block_size;
  set_changed(pool, b, false);
  b->checked = false;
  PoolBuffer*& head = chain_head(pool, handle, block);
  b->chain = head;
  head = b;
}

// An empty buffer is the first to be taken.
void empty_buffer(PoolBuffer* b) {
  Pool* pool = b->pool;
  unchain(pool, b);
  b->file = -1;
  b->block = -1;
  unlink_buffer(list_of(pool, b), b);
  b->changed = 0;
  push_least_recent(pool->clean, b);
  b->checked = false;
}

void free_buffer(PoolBuffer* b) {
  b->magic = 0;
  ::operator delete(b, kBufferAlign);
}

PoolBuffer* oldest_unpinned(const PoolList& list) {
  PoolBuffer* b = list.least_recent;
  while (b && b->pins) b = b->toward_recent;
  return b;
}

// The least recently used unpinned clean buffer, unless the least recently
// used changed one has gone unused for half a pool's uses longer: a clean
// page costs only a read to get again, but the pages read over and over
// (the upper levels of the tree) must not be the ones that go while changed
// pages nobody touches stay. A changed victim is written back first; one
// whose write-back fails keeps its block and the next one is tried, and then
// the clean one.
PoolBuffer* take_victim(Pool* pool) {
  PoolBuffer* clean = oldest_unpinned(pool->clean);
  PoolBuffer* changed = oldest_unpinned(pool->changed);
  uint64_t margin = static_cast<uint64_t>(pool->count / 2);
  if (clean && !(changed && changed->used + margin < clean->used)) {
    empty_buffer(clean);
    return clean;
  }
  bool write_failed = false;
  for (PoolBuffer* b = changed; b;) {
    PoolBuffer* newer = b->toward_recent;
    if (!b->pins) {
      if (write_back(b)) {
        empty_buffer(b);
        return b;
      }
      write_failed = true;
    }
    b = newer;
  }
  if (clean) {
    empty_buffer(clean);
    return clean;
  }
  pool_state().error = write_failed ? kPoolIo : kPoolAllPinned;
  return nullptr;
}

using pool_detail::find_cached;

void free_pool(Pool* pool) {
  for (PoolList* list : {&pool->clean, &pool->changed})
    for (PoolBuffer* b = list->most_recent; b;) {
      PoolBuffer* older = b->toward_old;
      free_buffer(b);
      b = older;
    }
  delete[] pool->chains;
  delete pool;
}

// Every buffer, for walks that may empty the one visited (an emptied buffer
// may come round again, holding nothing).
template <typename F>
void each_buffer(Pool* pool, F fn) {
  for (PoolList* list : {&pool->changed, &pool->clean})
    for (PoolBuffer* b = list->least_recent; b;) {
      PoolBuffer* newer = b->toward_recent;
      fn(b);
      b = newer;
    }
}

// A new empty buffer, the most recent one.
PoolBuffer* add_buffer(Pool* pool) {
  size_t bytes = offsetof(PoolBuffer, data) + static_cast<size_t>(pool->block_size);
  void* raw = ::operator new(bytes, kBufferAlign, std::nothrow);
  if (!raw) return nullptr;
  std::memset(raw, 0, bytes);
  auto* b = static_cast<PoolBuffer*>(raw);
  b->magic = kBufferMagic;
  b->pool = pool;
  b->file = -1;
  b->block = -1;
  push_most_recent(pool->clean, b);
  ++pool->count;
  return b;
}

// Every block call checks its file; the lists change only at opens and
// closes, so the last file found valid needs no walk until they do.
[[gnu::noinline]] bool check_listed_file(PoolFile* file) {
  if (!file_valid(file)) return pool_fail(kPoolFileInvalid), false;
  if (!pool_valid(file->pool)) return pool_fail(kPoolInvalid), false;
  pool_state().checked_file = file;
  return true;
}

inline bool check_file(PoolFile* file) {
  return (file && file == pool_state().checked_file) || check_listed_file(file);
}

}  // namespace

namespace pool_detail {

void move_to_most_recent(Pool* pool, PoolBuffer* b) {
  PoolList& list = list_of(pool, b);
  if (list.most_recent == b) return;
  unlink_buffer(list, b);
  push_most_recent(list, b);
}

void move_to_list(Pool* pool, PoolBuffer* b, bool changed) {
  unlink_buffer(list_of(pool, b), b);
  b->changed = changed ? 1 : 0;
  push_most_recent(list_of(pool, b), b);
}

}  // namespace pool_detail

void PoolState::reset() {
  while (pools) {
    Pool* pool = pools;
    pools = pool->next;
    free_pool(pool);
  }
  while (files) {
    PoolFile* f = files;
    files = f->next;
    if (f->handle >= 0) (void)file_close(f->handle);  // a reset writes nothing
    delete f;
  }
  error = kPoolOk;
  stats = PoolStats{};
  checked_file = nullptr;
}

int pool_error() { return pool_state().error; }

Pool* pool_make(int block_size, int count) {
  Pool* pool = new (std::nothrow) Pool;
  if (!pool) return pool_fail(kPoolNoMemory), nullptr;
  pool->block_size = block_size;
  uint32_t chains = 16;
  while (chains < 2u * static_cast<uint32_t>(count > 0 ? count : 1)) chains *= 2;
  pool->chains = new (std::nothrow) PoolBuffer*[chains]();
  if (!pool->chains) {
    delete pool;
    return pool_fail(kPoolNoMemory), nullptr;
  }
  pool->chain_mask = chains - 1;
  for (int i = 0; i < count; ++i) {
    if (!add_buffer(pool)) {
      free_pool(pool);
      return pool_fail(kPoolNoMemory), nullptr;
    }
  }
  pool->next = pool_state().pools;
  pool_state().pools = pool;
  pool_state().checked_file = nullptr;
  return pool;
}

int pool_destroy(Pool* pool) {
  if (!pool_valid(pool)) return pool_fail(kPoolInvalid);
  int result = kPoolSuccess;
  for (PoolBuffer* b = pool->changed.least_recent; b;) {
    PoolBuffer* newer = b->toward_recent;
    if (!write_back(b)) result = pool_fail(kPoolIo);
    b = newer;
  }
  Pool** link = &pool_state().pools;
  while (*link != pool) link = &(*link)->next;
  *link = pool->next;
  pool_state().checked_file = nullptr;
  free_pool(pool);
  return result;
}

PoolFile* pool_open_file(const char* path, Pool* pool) {
  if (!pool_valid(pool)) return pool_fail(kPoolInvalid), nullptr;
  PoolFile* file = new (std::nothrow) PoolFile;
  if (!file) return pool_fail(kPoolNoMemory), nullptr;
  file->pool = pool;
  file->handle = file_open(path);
  uint8_t size[2];
  if (file->handle < 0 || file_read_at(file->handle, size, 2, 0) != 2) {
    if (file->handle >= 0) (void)file_close(file->handle);  // read only so far
    delete file;
    return pool_fail(kPoolIo), nullptr;
  }
  file->block_size = size[0] | size[1] << 8;
  if (file->block_size > pool->block_size) {
    (void)file_close(file->handle);  // read only so far
    delete file;
    return pool_fail(kPoolBlockTooBig), nullptr;
  }
  // Only the engine writes its index files while it holds the database.
  file_map_reads(file->handle);
  file->next = pool_state().files;
  pool_state().files = file;
  pool_state().checked_file = nullptr;
  return file;
}

int pool_flush_file(PoolFile* file) {
  if (!check_file(file)) return kPoolFailed;
  // Oldest first, merged into the clean list by their last use: a flush does
  // not make the written blocks look newer than pages used since.
  Pool* pool = file->pool;
  int result = kPoolSuccess;
  PoolBuffer* at = pool->clean.least_recent;
  for (PoolBuffer* b = pool->changed.least_recent; b;) {
    PoolBuffer* newer = b->toward_recent;
    if (b->file == file->handle) {
      if (write_block(b)) {
        while (at && at->used < b->used) at = at->toward_recent;
        insert_clean_before(pool, at, b);
      } else {
        result = pool_fail(kPoolIo);
      }
    }
    b = newer;
  }
  return result;
}

void pool_discard_from(PoolFile* file, int32_t first) {
  if (!check_file(file)) return;
  each_buffer(file->pool, [&](PoolBuffer* b) {
    if (b->file == file->handle && b->block >= first && !b->pins) empty_buffer(b);
  });
}

int pool_close_file(PoolFile* file) {
  if (!check_file(file)) return kPoolFailed;
  int result = pool_flush_file(file);
  if (result == kPoolSuccess) {
    each_buffer(file->pool, [&](PoolBuffer* b) {
      if (b->file != file->handle) return;
      if (b->pins) {
        result = pool_fail(kPoolStillPinned);
        return;
      }
      empty_buffer(b);
    });
  }
  if (file_close(file->handle) != 0 && result == kPoolSuccess) result = pool_fail(kPoolIo);
  // Nothing of the closed handle may stay behind: a later file that gets the
  // same handle number would take those blocks for its own, or have them
  // written into it.
  each_buffer(file->pool, [&](PoolBuffer* b) {
    if (b->file == file->handle) {
      empty_buffer(b);
      b->pins = 0;
    }
  });
  PoolFile** link = &pool_state().files;
  while (*link != file) link = &(*link)->next;
  *link = file->next;
  pool_state().checked_file = nullptr;
  delete file;
  return result;
}

uint8_t* pool_get_block(PoolFile* file, int32_t block) {
  if (!check_file(file)) return nullptr;
  Pool* pool = file->pool;
  PoolBuffer* b = find_cached(pool, file->handle, block);
  if (b) {
    ++pool_state().stats.hits;
  } else {
    b = take_victim(pool);
    if (!b) return nullptr;
    uint32_t size = static_cast<uint32_t>(file->block_size);
    ++pool_state().stats.reads;
    if (file_read_at(file->handle, b->data, size, static_cast<uint32_t>(block) * size) !=
        static_cast<int32_t>(size))
      return pool_fail(kPoolIo), nullptr;
    assign(pool, b, file->handle, block, file->block_size);
  }
  ++b->pins;
  make_most_recent(pool, b);
  return b->data;
}

namespace {

uint8_t* new_block(PoolFile* file, int32_t block, bool grow) {
  if (!check_file(file)) return nullptr;
  Pool* pool = file->pool;
  PoolBuffer* b = find_cached(pool, file->handle, block);
  if (b && b->pins) return pool_fail(kPoolAllPinned), nullptr;
  if (b) empty_buffer(b);
  else b = take_victim(pool);
  if (!b && grow && pool_state().error == kPoolIo) {
    b = add_buffer(pool);
    if (!b) return pool_fail(kPoolNoMemory), nullptr;
  }
  if (!b) return nullptr;
  std::memset(b->data, 0, static_cast<size_t>(pool->block_size));
  assign(pool, b, file->handle, block, file->block_size);
  ++b->pins;
  make_most_recent(pool, b);
  return b->data;
}

}  // namespace

uint8_t* pool_get_new_block(PoolFile* file, int32_t block) { return new_block(file, block, false); }

uint8_t* pool_get_spare_block(PoolFile* file, int32_t block) { return new_block(file, block, true); }

int pool_put_block(PoolFile* file, uint8_t* data, bool write_now) {
  if (!check_file(file)) return kPoolFailed;
  PoolBuffer* b = buffer_of(data);
  if (!b || b->pool != file->pool || b->file != file->handle || b->pins == 0) return pool_fail(kPoolInvalid);
  --b->pins;
  b->checked = false;
  set_changed(file->pool, b, true);
  make_most_recent(file->pool, b);
  if (write_now && !write_back(b)) return pool_fail(kPoolIo);
  return kPoolSuccess;
}

int pool_release_block(PoolFile* file, uint8_t* data) {
  if (!check_file(file)) return kPoolFailed;
  PoolBuffer* b = buffer_of(data);
  if (!b || b->pool != file->pool || b->file != file->handle || b->pins == 0) return pool_fail(kPoolInvalid);
  --b->pins;
  make_most_recent(file->pool, b);
  return kPoolSuccess;
}

int pool_pinned(const Pool* pool) {
  int n = 0;
  if (!pool) return 0;
  for (const PoolList* list : {&pool->clean, &pool->changed})
    for (PoolBuffer* b = list->most_recent; b; b = b->toward_old) n += b->pins > 0;
  return n;
}

bool pool_block_cached(const PoolFile* file, int32_t block) {
  if (!file_valid(file) || !pool_valid(file->pool)) return false;
  return find_cached(file->pool, file->handle, block) != nullptr;
}

int pool_pins(const uint8_t* data) {
  PoolBuffer* b = buffer_of(data);
  return b ? b->pins : -1;
}

}  // namespace kiv
