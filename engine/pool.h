// Block buffer pool: fixed-size blocks of the index files cached in memory,
// pins and delayed write-back. A miss takes the least recently used clean
// buffer, and writes a changed one back when no clean one is unpinned or the
// oldest changed one has gone unused for half a pool's uses longer: a page
// kept changed takes the next change without another write, and a clean page
// costs no more than a read to get again, but pages read again and again stay.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace kiv {

enum PoolError : int {
  kPoolOk = 0,
  kPoolInvalid = 1,
  kPoolNoMemory = 2,
  kPoolAllPinned = 3,
  kPoolIo = 4,
  kPoolStillPinned = 6,
  kPoolBlockTooBig = 7,
  kPoolFileInvalid = 8,
};

// Results of the pool operations that answer 1 / -1.
inline constexpr int kPoolSuccess = 1;
inline constexpr int kPoolFailed = -1;

// Header and data in one allocation, so the data pointer leads back to it.
// Allocated on a cache line: the fields a lookup and a pin touch share the
// second line with the block's first 16 bytes, the page header that every
// pin of a tree page reads.
struct Pool;
struct PoolBuffer {
  PoolBuffer* toward_recent;
  PoolBuffer* toward_old;
  Pool* pool;
  int file_block_size;
  int changed;
  uint8_t padding[48];
  PoolBuffer* chain;
  uint64_t used;  // the pool's clock at the last use: orders the two lists alike
  int file;
  int32_t block;
  uint32_t magic;
  uint16_t pins;
  bool checked;
  alignas(8) uint8_t data[8];
};
static_assert(offsetof(PoolBuffer, data) % 64 == 48, "a block's first 16 bytes end the hot line");

// Buffers in order of use, most recent first.
struct PoolList {
  PoolBuffer* most_recent = nullptr;
  PoolBuffer* least_recent = nullptr;
};

struct Pool {
  Pool* next = nullptr;
  PoolList clean;    // empty buffers and unchanged blocks
  PoolList changed;  // blocks to be written back
  uint64_t clock = 0;  // counts the uses of buffers
  int block_size = 0;
  int count = 0;
  // Buffers holding a block, chained by (file, block) for the lookup.
  PoolBuffer** chains = nullptr;
  uint32_t chain_mask = 0;
};

struct PoolFile {
  PoolFile* next = nullptr;
  int handle = -1;
  Pool* pool = nullptr;
  int block_size = 0;
};

struct PoolStats {
  int64_t reads = 0;     // blocks read from files
  int64_t writes = 0;    // blocks written to files
  int64_t hits = 0;
};

struct PoolState {
  Pool* pools = nullptr;
  PoolFile* files = nullptr;
  int error = kPoolOk;
  PoolStats stats;
  PoolFile* checked_file = nullptr;  // found valid since the lists last changed
  // Frees everything without writing (tests).
  void reset();
};

// Inline: every pin passes here.
inline PoolState& pool_state() {
  static PoolState state;
  return state;
}
int pool_error();

[[nodiscard]] Pool* pool_make(int block_size, int count);
[[nodiscard]] int pool_destroy(Pool* pool);                          // 1 / -1
[[nodiscard]] PoolFile* pool_open_file(const char* path, Pool* pool);
[[nodiscard]] int pool_close_file(PoolFile* file);                   // 1 / -1
[[nodiscard]] uint8_t* pool_get_block(PoolFile* file, int32_t block);
[[nodiscard]] uint8_t* pool_get_new_block(PoolFile* file, int32_t block);
// As pool_get_new_block, but when every unpinned buffer's write-back fails
// the pool grows by one buffer instead of failing: an undo must get its page
// back into the pool even while the disk refuses every write.
[[nodiscard]] uint8_t* pool_get_spare_block(PoolFile* file, int32_t block);
[[nodiscard]] int pool_put_block(PoolFile* file, uint8_t* data, bool write_now);  // 1 / -1
[[nodiscard]] int pool_release_block(PoolFile* file, uint8_t* data);             // 1 / -1
[[nodiscard]] int pool_flush_file(PoolFile* file);                              // 1 / -1
// Forgets, without writing, the unpinned blocks of the file from `first` on:
// pages an undo has put out of the file must not be written back.
void pool_discard_from(PoolFile* file, int32_t first);
// Whether a block of the file sits in a buffer (no I/O to get it).
bool pool_block_cached(const PoolFile* file, int32_t block);
int pool_pins(const uint8_t* data);                    // pins of a block's buffer (tests)
int pool_pinned(const Pool* pool);                     // buffers with pins (tests)

// ---- pins of the tree's pages ----------------------------------------------
// A step down the tree pins a cached page and releases it unchanged; these
// do that inline, as the calls above would.
namespace pool_detail {

inline PoolBuffer*& chain_head(Pool* pool, int handle, int32_t block) {
  uint32_t h = static_cast<uint32_t>(block) * 2654435761u ^ static_cast<uint32_t>(handle) * 40503u;
  return pool->chains[(h >> 8 ^ h) & pool->chain_mask];
}

inline PoolBuffer* find_cached(Pool* pool, int handle, int32_t block) {
  for (PoolBuffer* b = chain_head(pool, handle, block); b; b = b->chain)
    if (b->file == handle && b->block == block) return b;
  return nullptr;
}

inline PoolBuffer* buffer_at(uint8_t* data) {
  return reinterpret_cast<PoolBuffer*>(data - offsetof(PoolBuffer, data));
}

// Out of line: the moves are rare next to the uses.
[[gnu::noinline]] void move_to_most_recent(Pool* pool, PoolBuffer* b);
[[gnu::noinline]] void move_to_list(Pool* pool, PoolBuffer* b, bool changed);

// Every pin and release passes here.
inline void touch(Pool* pool, PoolBuffer* b) {
  // Used within the newest quarter of the pool's uses already: moving it
  // would gain nothing but the cost of touching its neighbours.
  if (b->used + static_cast<uint64_t>(static_cast<unsigned>(pool->count) / 4u) >= pool->clock) return;
  move_to_most_recent(pool, b);
}

}  // namespace pool_detail

// As pool_get_block for a block that sits in a buffer checked by its user
// (pool_set_buffer_checked) of the file the pool checked last; null, with
// nothing done, for any other, which pool_get_block then takes.
inline uint8_t* pool_pin_checked(PoolFile* file, int32_t block) {
  if (file != pool_state().checked_file) return nullptr;
  Pool* pool = file->pool;
  PoolBuffer* b = pool_detail::find_cached(pool, file->handle, block);
  if (!b || !b->checked) return nullptr;
  ++pool_state().stats.hits;
  ++b->pins;
  pool_detail::touch(pool, b);
  return b->data;
}

// As pool_release_block (changed false) or pool_put_block without writing,
// for a buffer its caller has pinned through this file and not released:
// no checks, and nothing that could fail.
inline void pool_unpin(PoolFile* file, uint8_t* data, bool changed) {
  PoolBuffer* b = pool_detail::buffer_at(data);
  assert(b->pool == file->pool && b->file == file->handle && b->pins > 0);
  Pool* pool = file->pool;
  --b->pins;
  if (changed && !b->changed) pool_detail::move_to_list(pool, b, true);
  pool_detail::touch(pool, b);
}

// A flag of a pinned buffer for its user, cleared whenever the buffer takes
// a block and by pool_put_block, whose caller may have changed anything: the
// tree checks a page once per read, not per use.
inline bool pool_buffer_checked(uint8_t* data) { return pool_detail::buffer_at(data)->checked; }
inline void pool_set_buffer_checked(uint8_t* data, bool checked) { pool_detail::buffer_at(data)->checked = checked; }

}  // namespace kiv
