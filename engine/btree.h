// The index file: one B+-tree of fixed-size pages holding (key, 32-bit data)
// pairs, read and written through the buffer pool. Results are 1 for success
// and -1 for failure (the reason in bt_error()); positioning also gives -2
// (before the first pair) and -3 (after the last).
#pragma once

#include <cstdint>
#include <string>

#include "engine/pool.h"

namespace kiv {

enum BtError : int {
  kBtOk = 0,
  kBtCreateFailed = 1,
  kBtOpenFailed = 2,
  kBtNoPool = 3,
  kBtPoolExists = 4,
  kBtNoMemory = 5,
  kBtGetBlock = 6,
  kBtNewBlock = 7,
  kBtWriteBlock = 8,
  kBtReleaseBlock = 9,
  kBtFlushFailed = 10,
  kBtCloseFailed = 11,
  kBtBadCheckWord = 12,
  kBtBlockTooBig = 13,
  kBtFileNotOpen = 14,
  kBtCursorNotOpen = 15,
  kBtBadSlot = 16,
  kBtDuplicateKey = 17,
  kBtPairExists = 18,
  kBtEmptyTree = 19,
  kBtNoLeftmostChild = 20,
  kBtPairNotFound = 21,
  kBtNoMark = 22,
  kBtKeyTooLong = 23,   // refused before anything changed
};

enum : int { kBtOnEntry = 1, kBtBeforeFirst = -2, kBtAfterLast = -3, kBtNoMarkState = -1 };

// <0, 0, >0 like memcmp.
using bt_compare = int (*)(const uint8_t* a, int a_length, const uint8_t* b, int b_length);
int bt_compare_folded(const uint8_t* a, int a_length, const uint8_t* b, int b_length);  // default
int bt_compare_bytes(const uint8_t* a, int a_length, const uint8_t* b, int b_length);

// One per open path, shared by its cursors.
struct bt_file {
  int block_size = 0;
  int32_t root = 0;
  int32_t highest = 0;
  int32_t first_leaf = 0;
  int32_t last_leaf = 0;
  int32_t free_head = 0;
  int height = 0;
  bt_file* next = nullptr;
  int open_count = 0;
  PoolFile* pool_file = nullptr;
  std::string path;
};

struct bt_cursor {
  bt_cursor* next = nullptr;
  bt_file* file = nullptr;
  bt_compare compare = bt_compare_folded;
  int state = kBtBeforeFirst;
  int32_t page = -1;
  int slot = -1;
  int mark_state = kBtNoMarkState;
  int32_t mark_page = -1;
  int mark_slot = -1;
};

struct BtState {
  Pool* pool = nullptr;
  bt_file* files = nullptr;
  bt_cursor* cursors = nullptr;
  int error = kBtOk;
  // Forgets every cursor and file without writing anything (tests).
  void reset();
};

BtState& bt_state();
int bt_error();

int bt_initialize(int buffer_count, int block_size);
int bt_terminate();
int bt_pool_block_size();
int bt_max_key_length();           // pool block size - 28; 0 when not initialized

bt_cursor* bt_create(const char* path, bt_compare compare, int block_size);
bt_cursor* bt_open(const char* path, bt_compare compare);
int bt_close(bt_cursor* cursor);
int bt_flush(bt_cursor* cursor);
int bt_read_block_size(const char* path);

// 2 = a pair with an equal key found, 3 = the next greater, -3 = none.
int bt_search(bt_cursor* cursor, const void* key, int key_length, int32_t* data);
// 2 = exactly (key, *data), 3 = the next greater pair, -3 = none.
int bt_search_entry(bt_cursor* cursor, const void* key, int key_length, int32_t* data);
int bt_next(bt_cursor* cursor, int32_t* data);
int bt_prev(bt_cursor* cursor, int32_t* data);
int bt_last(bt_cursor* cursor, int32_t* data);
int bt_key(bt_cursor* cursor, void* buffer, int size);
int bt_key_length(bt_cursor* cursor, int* length);
int bt_data(bt_cursor* cursor, int32_t* data);
int bt_mark(bt_cursor* cursor);
int bt_goto_mark(bt_cursor* cursor, int32_t* data);

int bt_insert(bt_cursor* cursor, const void* key, int key_length, int32_t data,
              bool allow_duplicates);
int bt_delete(bt_cursor* cursor, const void* key, int key_length, int32_t data);
int bt_replace(bt_cursor* cursor, const void* old_key, int old_length, int32_t old_data,
               const void* new_key, int new_length, int32_t new_data, bool allow_duplicates);

}  // namespace kiv
