#include "engine/pool.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "engine/fileio.h"

namespace kiv {

// Header and data in one allocation, so the data pointer leads back to it.
struct PoolBuffer {
  PoolBuffer* toward_recent;
  PoolBuffer* toward_old;
  PoolBuffer* chain;
  uint32_t magic;
  uint16_t pins;
  int file;
  int32_t block;
  int file_block_size;
  int changed;
  bool checked;
  Pool* pool;
  alignas(8) uint8_t data[8];
};

namespace {

constexpr uint32_t kBufferMagic = 0x6b697642;

PoolBuffer* buffer_of(const uint8_t* data) {
  if (!data) return nullptr;
  auto* buffer = reinterpret_cast<PoolBuffer*>(const_cast<uint8_t*>(data) - offsetof(PoolBuffer, data));
  return buffer->magic == kBufferMagic ? buffer : nullptr;
}

int pool_fail(int code) {
  pool_state().error = code;
  return -1;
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

void unlink_buffer(Pool* pool, PoolBuffer* b) {
  if (b->toward_recent) b->toward_recent->toward_old = b->toward_old;
  else pool->most_recent = b->toward_old;
  if (b->toward_old) b->toward_old->toward_recent = b->toward_recent;
  else pool->least_recent = b->toward_recent;
  b->toward_recent = b->toward_old = nullptr;
}

void make_most_recent(Pool* pool, PoolBuffer* b) {
  if (pool->most_recent == b) return;
  unlink_buffer(pool, b);
  b->toward_old = pool->most_recent;
  if (pool->most_recent) pool->most_recent->toward_recent = b;
  pool->most_recent = b;
  if (!pool->least_recent) pool->least_recent = b;
}

bool write_back(PoolBuffer* b) {
  uint32_t size = static_cast<uint32_t>(b->file_block_size);
  uint32_t offset = static_cast<uint32_t>(b->block) * size;
  ++pool_state().stats.writes;
  if (file_write_at(b->file, b->data, size, offset) != static_cast<int32_t>(size)) return false;
  b->changed = 0;
  return true;
}

PoolBuffer*& chain_head(Pool* pool, int handle, int32_t block) {
  uint32_t h = static_cast<uint32_t>(block) * 2654435761u ^ static_cast<uint32_t>(handle) * 40503u;
  return pool->chains[(h >> 8 ^ h) & pool->chain_mask];
}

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
  b->changed = 0;
  b->checked = false;
  PoolBuffer*& head = chain_head(pool, handle, block);
  b->chain = head;
  head = b;
}

void empty_buffer(PoolBuffer* b) {
  unchain(b->pool, b);
  b->file = -1;
  b->block = -1;
  b->changed = 0;
  b->checked = false;
}

void free_buffer(PoolBuffer* b) {
  b->magic = 0;
  ::operator delete(b);
}

// Least recently used unpinned buffer, its old contents written back first; a
// buffer whose write-back fails keeps its block and the next one is tried.
PoolBuffer* take_victim(Pool* pool) {
  bool write_failed = false;
  for (PoolBuffer* b = pool->least_recent; b; b = b->toward_recent) {
    if (b->pins) continue;
    if (b->file >= 0 && b->changed && !write_back(b)) {
      write_failed = true;
      continue;
    }
    empty_buffer(b);
    return b;
  }
  pool_state().error = write_failed ? kPoolIo : kPoolAllPinned;
  return nullptr;
}

PoolBuffer* find_cached(Pool* pool, int handle, int32_t block) {
  for (PoolBuffer* b = chain_head(pool, handle, block); b; b = b->chain)
    if (b->file == handle && b->block == block) return b;
  return nullptr;
}

void free_pool(Pool* pool) {
  for (PoolBuffer* b = pool->most_recent; b;) {
    PoolBuffer* older = b->toward_old;
    free_buffer(b);
    b = older;
  }
  delete[] pool->chains;
  delete pool;
}

// A new empty buffer, the most recent one.
PoolBuffer* add_buffer(Pool* pool) {
  size_t bytes = offsetof(PoolBuffer, data) + static_cast<size_t>(pool->block_size);
  void* raw = ::operator new(bytes, std::nothrow);
  if (!raw) return nullptr;
  std::memset(raw, 0, bytes);
  auto* b = static_cast<PoolBuffer*>(raw);
  b->magic = kBufferMagic;
  b->pool = pool;
  b->file = -1;
  b->block = -1;
  b->toward_old = pool->most_recent;
  if (pool->most_recent) pool->most_recent->toward_recent = b;
  pool->most_recent = b;
  if (!pool->least_recent) pool->least_recent = b;
  ++pool->count;
  return b;
}

bool check_file(PoolFile* file) {
  if (!file_valid(file)) return pool_fail(kPoolFileInvalid), false;
  if (!pool_valid(file->pool)) return pool_fail(kPoolInvalid), false;
  return true;
}

}  // namespace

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
}

PoolState& pool_state() {
  static PoolState state;
  return state;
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
  return pool;
}

int pool_destroy(Pool* pool) {
  if (!pool_valid(pool)) return pool_fail(kPoolInvalid);
  int result = 1;
  for (PoolBuffer* b = pool->most_recent; b; b = b->toward_old)
    if (b->file >= 0 && b->changed && !write_back(b)) result = pool_fail(kPoolIo);
  Pool** link = &pool_state().pools;
  while (*link != pool) link = &(*link)->next;
  *link = pool->next;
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
  file->next = pool_state().files;
  pool_state().files = file;
  return file;
}

int pool_flush_file(PoolFile* file) {
  if (!check_file(file)) return -1;
  int result = 1;
  for (PoolBuffer* b = file->pool->most_recent; b; b = b->toward_old)
    if (b->file == file->handle && b->changed && !write_back(b)) result = pool_fail(kPoolIo);
  return result;
}

void pool_discard_from(PoolFile* file, int32_t first) {
  if (!check_file(file)) return;
  for (PoolBuffer* b = file->pool->most_recent; b; b = b->toward_old)
    if (b->file == file->handle && b->block >= first && !b->pins) empty_buffer(b);
}

int pool_close_file(PoolFile* file) {
  if (!check_file(file)) return -1;
  int result = pool_flush_file(file);
  if (result == 1) {
    for (PoolBuffer* b = file->pool->most_recent; b; b = b->toward_old) {
      if (b->file != file->handle) continue;
      if (b->pins) {
        result = pool_fail(kPoolStillPinned);
        continue;
      }
      empty_buffer(b);
    }
  }
  if (file_close(file->handle) != 0 && result == 1) result = pool_fail(kPoolIo);
  // Nothing of the closed handle may stay behind: a later file that gets the
  // same handle number would take those blocks for its own, or have them
  // written into it.
  for (PoolBuffer* b = file->pool->most_recent; b; b = b->toward_old)
    if (b->file == file->handle) {
      empty_buffer(b);
      b->pins = 0;
    }
  PoolFile** link = &pool_state().files;
  while (*link != file) link = &(*link)->next;
  *link = file->next;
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
  if (!check_file(file)) return -1;
  PoolBuffer* b = buffer_of(data);
  if (!b || b->pool != file->pool || b->file != file->handle || b->pins == 0) return pool_fail(kPoolInvalid);
  --b->pins;
  make_most_recent(file->pool, b);
  if (write_now) {
    if (!write_back(b)) {
      b->changed = 1;
      return pool_fail(kPoolIo);
    }
  } else {
    b->changed = 1;
  }
  return 1;
}

int pool_release_block(PoolFile* file, uint8_t* data) {
  if (!check_file(file)) return -1;
  PoolBuffer* b = buffer_of(data);
  if (!b || b->pool != file->pool || b->file != file->handle || b->pins == 0) return pool_fail(kPoolInvalid);
  --b->pins;
  make_most_recent(file->pool, b);
  return 1;
}

int pool_pinned(const Pool* pool) {
  int n = 0;
  for (PoolBuffer* b = pool ? pool->most_recent : nullptr; b; b = b->toward_old) n += b->pins > 0;
  return n;
}

bool pool_block_checked(const uint8_t* data) {
  PoolBuffer* b = buffer_of(data);
  return b && b->checked;
}

void pool_set_block_checked(uint8_t* data) {
  if (PoolBuffer* b = buffer_of(data)) b->checked = true;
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
