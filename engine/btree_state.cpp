// The tree layer's state: start-up with its buffer pool, shut-down, the
// layer's error, and the reset used by tests.
#include <memory>

#include "engine/btree.h"
#include "engine/btree_page.h"

namespace kiv {

using namespace bt;

namespace {

constexpr int kDefaultBuffers = 5;
constexpr int kMinBuffers = 4;
constexpr int kMinPoolBlock = 26;

}  // namespace

int bt::tree_fail(int code) {
  bt_state().error = code;
  return kBtFailed;
}

// Frees the cursor and file structures directly, without bt_close or pool_destroy, so no failure
// is reported from here.
void BtState::reset() {
  while (cursors) {
    std::unique_ptr<bt_cursor> c(cursors);
    // The head moves on before c goes out of scope and frees the node that holds next.
    cursors = c->next;
  }
  while (files) {
    std::unique_ptr<bt_file> f(files);
    files = f->next;
  }
  pool = nullptr;
  error = kBtOk;
  pins = 0;
  checked_cursors.fill(nullptr);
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
  // Zero, negative sizes and anything up to 25 select kDefaultBlock instead of being raised to 26,
  // whereas a buffer count of 3 is raised to 4.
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
  // A later failing close can overwrite the shared error, so the first failure is kept here and
  // set again at the end.
  int first = kBtOk;
  // One try per cursor: a cursor whose close fails is dropped all the same.
  while (s.cursors) {
    bt_cursor* c = s.cursors;
    if (bt_close(c) != kBtSuccess) {
      if (first == kBtOk) first = s.error;
      // If the failed close left c at the head of the list, the loop would meet it again without
      // end unless it is dropped here.
      if (s.cursors == c) discard_cursor(c);
    }
  }
  if (pool_destroy(s.pool) != kPoolSuccess && first == kBtOk) first = kBtFlushFailed;
  s.pool = nullptr;
  if (first != kBtOk) return tree_fail(first);
  return kBtSuccess;
}

}  // namespace kiv
