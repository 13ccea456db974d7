// The index file: one B+-tree of fixed-size pages holding (key, 32-bit data)
// pairs, read and written through the buffer pool. Results are 1 for success
// and -1 for failure (the reason in bt_error()); positioning also gives -2
// (before the first pair) and -3 (after the last).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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
  kBtPairNotFound = 21,
  kBtNoMark = 22,
  kBtKeyTooLong = 23,   // refused before anything changed
  // A page breaks a rule of the format, or a failed update could not be
  // undone; bt_damage_text() says which. Updates of the file are refused.
  kBtDamaged = 24,
};

enum : int {
  kBtSuccess = 1,
  kBtOnEntry = 1,  // a step or search stands on a pair
  kBtFailed = -1,
  kBtBeforeFirst = -2,
  kBtAfterLast = -3,
  kBtNoMarkState = -1,
  kBtFoundEqual = 2,    // a search met a pair with the key
  kBtFoundGreater = 3,  // a search stopped on the next greater pair
};

// The engine's one case fold: ASCII capitals to small letters, other bytes
// (code page 437 letters included) as they are.
constexpr int bt_fold(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

namespace bt_detail {
inline constexpr auto kFold = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<uint8_t>(bt_fold(i));
  return t;
}();
}  // namespace bt_detail

// The folded comparison, inline for comparators built on it. Keys of one
// index share long prefixes: equal bytes are passed over a word at a time,
// and only differing ones are folded.
inline int bt_fold_compare(const uint8_t* a, int a_length, const uint8_t* b, int b_length) {
  int n = a_length < b_length ? a_length : b_length;
  int i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t x, y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x == y) {
        i += 8;
        continue;
      }
      if constexpr (std::endian::native == std::endian::little) i += std::countr_zero(x ^ y) / 8;
      else while (a[i] == b[i]) ++i;
    } else if (a[i] == b[i]) {
      ++i;
      continue;
    }
    int c = bt_detail::kFold[a[i]] - bt_detail::kFold[b[i]];
    if (c != 0) return c;
    ++i;
  }
  return a_length - b_length;
}

// Folded, except that a key beginning with 0xFE or 0xFF meets any other key
// byte by byte: the tree's one comparison for every family of the engine's
// keys. Inline, and known to the in-page search by its address.
// Byte by byte, then the shorter first.
inline int bt_plain_compare(const uint8_t* a, int a_length, const uint8_t* b, int b_length) {
  int n = a_length < b_length ? a_length : b_length;
  int c = n > 0 ? std::memcmp(a, b, static_cast<size_t>(n)) : 0;
  return c != 0 ? c : a_length - b_length;
}

inline int bt_compare_mixed(const uint8_t* a, int a_length, const uint8_t* b, int b_length) {
  bool plain = (a_length > 0 && a[0] >= 0xFE) || (b_length > 0 && b[0] >= 0xFE);
  return plain ? bt_plain_compare(a, a_length, b, b_length) : bt_fold_compare(a, a_length, b, b_length);
}

// <0, 0, >0 like memcmp.
using bt_compare = int (*)(const uint8_t* a, int a_length, const uint8_t* b, int b_length);
int bt_compare_folded(const uint8_t* a, int a_length, const uint8_t* b, int b_length);  // default
int bt_compare_bytes(const uint8_t* a, int a_length, const uint8_t* b, int b_length);

struct bt_cursor;

// What an update unit needs to put a file back as it was: the header, the
// original image of every page read (put back only when changed), and where
// every cursor of the file stood.
struct BtUndo {
  struct PageImage {
    int32_t no = 0;
    bool changed = false;
    size_t slot = 0;  // in `slots`
    std::vector<uint8_t> bytes;
  };
  struct Place {
    bt_cursor* cursor = nullptr;
    int state = 0;
    int32_t page = 0;
    int slot = 0;
    int mark_state = 0;
    int32_t mark_page = 0;
    int mark_slot = 0;
  };
  int depth = 0;  // open units; only the outermost one commits or rolls back
  int32_t root = 0, highest = 0, first_leaf = 0, last_leaf = 0, free_head = 0;
  int height = 0;
  // The first `used` images belong to the open unit; the ones past it keep
  // their buffers for the next unit, so that an update allocates nothing.
  std::vector<PageImage> pages;
  size_t used = 0;
  // Page number -> 1 + index in pages, open addressing (0 = empty).
  std::vector<uint32_t> slots;
  std::vector<Place> places;

  PageImage* find(int32_t no);
  void add(int32_t no, const uint8_t* d, int size);
  void clear();
};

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
  BtUndo undo;
  // The cursors whose position or mark may stand on an entry, each once: the
  // only ones a change of the leaves has to keep in place. One that has left
  // its entries is dropped at the next walk.
  std::vector<bt_cursor*> on_entry;
  // Set when a change could not be undone or a page was found broken: every
  // later update is refused with kBtDamaged until the file is rebuilt.
  bool damaged = false;
  std::string damage;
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
  bool tracked = false;  // in file->on_entry
};

struct BtState {
  Pool* pool = nullptr;
  bt_file* files = nullptr;
  bt_cursor* cursors = nullptr;
  int error = kBtOk;
  std::string last_damage;  // the latest damage found or made, "" when none
  int pins = 0;             // pages the tree code holds pinned right now
  // Cursors found open since the lists last lost a member, by address: every
  // call checks its cursor, and the lists change only at opens and closes.
  std::array<const bt_cursor*, 32> checked_cursors{};
  // Forgets every cursor and file without writing anything (tests).
  void reset();
};

// Inline: every page pin and release counts through it.
inline BtState& bt_state() {
  static BtState state;
  return state;
}

namespace bt {
// After a search, step, mark or put-back that may have left a cursor on an
// entry. The flag only spares the look into the list: a cursor copied back
// whole can have it clear while listed.
void track_listed(bt_cursor* c);
inline void track(bt_cursor* c) {
  if (!c->tracked && (c->state == kBtOnEntry || c->mark_state == kBtOnEntry)) track_listed(c);
}
void untrack(bt_cursor* c);
}  // namespace bt

int bt_error();
void bt_clear_error();

[[nodiscard]] int bt_initialize(int buffer_count, int block_size);
[[nodiscard]] int bt_terminate();
int bt_pool_block_size();
int bt_max_key_length();           // pool block size - 28; 0 when not initialized

[[nodiscard]] bt_cursor* bt_create(const char* path, bt_compare compare, int block_size);
[[nodiscard]] bt_cursor* bt_open(const char* path, bt_compare compare);
[[nodiscard]] int bt_close(bt_cursor* cursor);
[[nodiscard]] int bt_flush(bt_cursor* cursor);
[[nodiscard]] int bt_read_block_size(const char* path);

// kBtFoundEqual: a pair with an equal key found; kBtFoundGreater: the next
// greater; kBtAfterLast: none.
[[nodiscard]] int bt_search(bt_cursor* cursor, const void* key, int key_length, int32_t* data);
// kBtFoundEqual: exactly (key, *data); kBtFoundGreater: the next greater
// pair; kBtAfterLast: none.
[[nodiscard]] int bt_search_entry(bt_cursor* cursor, const void* key, int key_length, int32_t* data);
[[nodiscard]] int bt_next(bt_cursor* cursor, int32_t* data);
[[nodiscard]] int bt_prev(bt_cursor* cursor, int32_t* data);
[[nodiscard]] int bt_last(bt_cursor* cursor, int32_t* data);
[[nodiscard]] int bt_key(bt_cursor* cursor, void* buffer, int size);
[[nodiscard]] int bt_key_length(bt_cursor* cursor, int* length);
[[nodiscard]] int bt_data(bt_cursor* cursor, int32_t* data);
[[nodiscard]] int bt_mark(bt_cursor* cursor);
[[nodiscard]] int bt_goto_mark(bt_cursor* cursor, int32_t* data);

// Updates. Contract: on success every other cursor and mark of the file stays
// on its pair (one on a deleted pair moves to the pair after it, or after the
// last). On failure the file and every cursor are as before the call, or,
// when a changed page could not be put back, the file is marked damaged
// (kBtDamaged from then on for updates; reads go on). Inside a unit opened by
// bt_begin, a failure is undone by the unit's bt_rollback instead.
[[nodiscard]] int bt_insert(bt_cursor* cursor, const void* key, int key_length, int32_t data,
              bool allow_duplicates);
[[nodiscard]] int bt_delete(bt_cursor* cursor, const void* key, int key_length, int32_t data);
[[nodiscard]] int bt_replace(bt_cursor* cursor, const void* old_key, int old_length, int32_t old_data,
               const void* new_key, int new_length, int32_t new_data, bool allow_duplicates);

// Puts a run of new pairs, sorted by (key, data) and with no pair of the
// file between them, into fresh pages filled left to right (about four
// fifths full, room for later inserts) and links those in, instead of one
// descent from the root per pair. Pairs out of order, or a run that existing
// pairs interleave, go in one by one instead: the result is the same tree
// content either way. `placed` (may be null) is called once per pair put in.
struct BtPair {
  const uint8_t* key = nullptr;
  int length = 0;
  int32_t data = 0;
};
using bt_placed_fn = void (*)(void* context);
[[nodiscard]] int bt_insert_run(bt_cursor* cursor, const BtPair* pairs, size_t count, bt_placed_fn placed,
                                void* context);

// Several updates of one file as one unit: a failure anywhere in it is undone
// whole by bt_rollback. Units nest; only the outermost one takes effect.
[[nodiscard]] int bt_begin(bt_cursor* cursor);
void bt_commit(bt_cursor* cursor);
// kBtSuccess when the file is back as it was at bt_begin, kBtFailed when it
// had to be marked damaged (a write-back failed and left no buffer to put a
// page back in).
[[nodiscard]] int bt_rollback(bt_cursor* cursor);
bool bt_damaged(const bt_cursor* cursor);
// Marks the cursor's file damaged, for damage found outside the tree code.
void bt_mark_damaged(bt_cursor* cursor, const std::string& why);
// Lifts the mark once what caused it outside the tree has been repaired.
void bt_clear_damage(bt_cursor* cursor);
// Description of the latest damage found or made ("page 12: empty leaf"),
// "" when none since bt_initialize.
const char* bt_damage_text();

}  // namespace kiv
