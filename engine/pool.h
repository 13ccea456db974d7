// Block buffer pool: fixed-size blocks of the index files cached in memory,
// pins and delayed write-back. A miss takes the least recently used clean
// buffer, and writes a changed one back when no clean one is unpinned or the
// oldest changed one has gone unused for half a pool's uses longer: a page
// kept changed takes the next change without another write, and a clean page
// costs no more than a read to get again, but pages read again and again stay.
#pragma once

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

struct PoolBuffer;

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

PoolState& pool_state();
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
// A flag of the buffer for its user, cleared whenever the buffer takes a
// block: the tree checks a page's entries once per read, not per use.
bool pool_block_checked(const uint8_t* data);
void pool_set_block_checked(uint8_t* data);
// Whether a block of the file sits in a buffer (no I/O to get it).
bool pool_block_cached(const PoolFile* file, int32_t block);
int pool_pins(const uint8_t* data);                    // pins of a block's buffer (tests)
int pool_pinned(const Pool* pool);                     // buffers with pins (tests)

}  // namespace kiv
