// What the B-tree's update code shares between its files: the entry being
// put in, the context of one update, the path down from the root, and the
// steps that splits, merges and runs are built from. Private to the update
// files of engine/.
#pragma once

#include <array>
#include <cstring>
#include <vector>

#include "engine/btree.h"
#include "engine/btree_page.h"

namespace kiv::bt {

constexpr int kMaxDepth = 64;

struct Entry {
  const uint8_t* key = nullptr;
  int length = 0;
  int32_t data = 0;
  int32_t child = 0;
};

struct Ctx {
  bt_file* f;
  bt_compare cmp;
  bool duplicates = true;
  // The pair being replaced, which does not count as an equal neighbour.
  const uint8_t* ignore_key = nullptr;
  int ignore_length = -1;
  int32_t ignore_data = 0;
  std::array<int32_t, 8> freed{};
  int freed_count = 0;
  // The key sharing that the last successful fits() found, for the insertion
  // that always follows it.
  struct Share {
    const uint8_t* page = nullptr;
    int pos = 0;
    const uint8_t* key = nullptr;
    int length = 0;
    int count = 0;
    int offset = -1;
  };
  mutable Share share{};
  // Set by a shift of a full leaf's entries to a neighbour: an entry of the
  // parent has gone and waits for the separators, or was replaced at once.
  bool parent_changed = false;
  bool separators_settled = false;

  bool is_freed(int32_t no) const {
    for (int i = 0; i < freed_count; ++i)
      if (freed[i] == no) return true;
    return false;
  }
  void add_freed(int32_t no) {
    if (freed_count < static_cast<int>(freed.size())) freed[freed_count++] = no;
  }
  int threshold() const { return ((f->block_size - kPageHeader) * 3) / 4; }
};

// A key copied out of a page, on the stack for the usual block sizes.
class KeyCopy {
 public:
  void assign(const uint8_t* first, const uint8_t* last) {
    size_ = static_cast<size_t>(last - first);
    if (size_ <= small_.size()) {
      std::memcpy(small_.data(), first, size_);
      data_ = small_.data();
    } else {
      big_.assign(first, last);
      data_ = big_.data();
    }
  }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  std::array<uint8_t, 512> small_;
  std::vector<uint8_t> big_;
  const uint8_t* data_ = small_.data();
  size_t size_ = 0;
};

// Page numbers gathered during one step: as many as a 512-byte inner page
// has children stay on the stack.
class PageList {
 public:
  void push_back(int32_t no) {
    if (size_ < small_.size()) small_[size_] = no;
    else big_.push_back(no);
    ++size_;
  }
  int32_t operator[](size_t i) const { return i < small_.size() ? small_[i] : big_[i - small_.size()]; }
  size_t size() const { return size_; }

 private:
  std::array<int32_t, 48> small_;
  std::vector<int32_t> big_;
  size_t size_ = 0;
};

struct Path {
  int32_t page[kMaxDepth];
  int slot[kMaxDepth];
  int depth = 0;
};

// How many of the first n bytes of a and b are equal.
inline int equal_prefix(const uint8_t* a, const uint8_t* b, int n) {
  uint64_t x, y;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) break;
  }
  if (i + 8 > n) {  // the last bytes at once, by loads that overlap the ones before
    uint32_t u, v, s, t;
    if (n >= 8) {
      std::memcpy(&x, a + n - 8, 8);
      std::memcpy(&y, b + n - 8, 8);
      if (x == y) return n;
    } else if (n >= 4) {
      std::memcpy(&u, a, 4);
      std::memcpy(&v, b, 4);
      std::memcpy(&s, a + n - 4, 4);
      std::memcpy(&t, b + n - 4, 4);
      if (u == v && s == t) return n;
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// The engine's comparisons find keys of different lengths unequal, keys of
// equal bytes equal, and keys whose first difference is one of folded bytes
// unequal.
inline bool keys_equal(const Ctx& x, const uint8_t* a, int a_length, const uint8_t* b, int b_length) {
  bool own = x.cmp == bt_compare_mixed || x.cmp == bt_compare_folded || x.cmp == bt_compare_bytes;
  if (!own) return x.cmp(a, a_length, b, b_length) == 0;
  if (a_length != b_length) return false;
  int i = equal_prefix(a, b, a_length);
  if (i == a_length) return true;
  if (x.cmp == bt_compare_bytes || bt_detail::kFold[a[i]] != bt_detail::kFold[b[i]]) return false;
  return x.cmp(a, a_length, b, b_length) == 0;
}

inline int bytes_range(const Page& p, int i, int j) {
  if (i > j) return 0;
  return (j - i + 1) * p.entry_size() + p.key_offset(j) + p.key_length(j) - p.key_offset(i);
}

inline Entry entry_of(const Page& p, int i) {
  return Entry{p.key(i), p.key_length(i), p.data(i), p.entry_size() == kInnerEntry ? p.child(i) : 0};
}

// ---- entries of a page (btree_entries.cpp) ------------------------------------
// `neighbours`, when given, is what page_search found for this key at pos.
[[nodiscard]] bool fits(const Ctx& x, const Page& p, int pos, const uint8_t* key, int length,
                        const KeyNeighbours* neighbours = nullptr);
// Puts an entry at pos; the caller has made sure that it fits. The key must
// not lie in this page.
void insert_entry(const Ctx& x, Page& p, int pos, const Entry& e);
// Takes entry i out, with its key bytes unless a neighbour shares them.
void remove_entry(Page& p, int i);
// Entry i of an inner page becomes e where taking i out and putting e in at
// i would give the page it had with e's bytes in i's place: keys of one
// length, neither sharing its copy with a neighbour. False, with nothing
// changed, otherwise.
[[nodiscard]] bool replace_entry_in_place(const Ctx& x, Page& p, int i, const Entry& e);
// As insert_entry and remove_entry, with the upkeep of the cursors on a leaf.
void put_entry(const Ctx& x, Page& p, int pos, const Entry& e);
void drop_entry(const Ctx& x, Page& p, int pos);
// Entry i of `from` becomes entry j of `to` (pages of one kind), carrying
// the cursors on it.
void move_entry(const Ctx& x, Page& from, int i, Page& to, int j);
// As move_entry for entries n-1 down to lo of `from` into the front of the
// empty page `to`, in one pass over each page where `from`'s key area
// allows it.
void move_tail(const Ctx& x, Page& from, int lo, Page& to);

// ---- cursor upkeep (btree_upkeep.cpp) -------------------------------------------
void upkeep_insert(bt_file* f, int32_t page, int pos);
void upkeep_remove(bt_file* f, int32_t page, int pos, int left, int32_t next_leaf);
// Entry i of leaf `from` became entry j of leaf `to`, and `from` has `left`
// entries now: the insertion, the cursors on the entry carried along, and the
// removal, in one walk.
void upkeep_transfer(bt_file* f, int32_t from, int i, int32_t to, int j, int left, int32_t next_leaf);
// As upkeep_transfer for entries n-1 down to lo of leaf `from` moved to the
// front of the empty leaf `to`; false (nothing done) for a case it leaves
// to those steps.
[[nodiscard]] bool upkeep_move_tail(bt_file* f, int32_t from, int lo, int n, int32_t to);
// After an update every cursor on an entry stands on a leaf slot that exists.
void assert_cursors_in_range(bt_file* f);

// ---- pages and walks down (btree_pages.cpp) -------------------------------------
// A page from the free list, or a new one at the end of the file, which
// reaches the disk at once so that the file grows.
[[nodiscard]] bool take_page(Ctx& x, PagePin& h, bool leaf, int32_t leftmost, int32_t prev, int32_t next);
[[nodiscard]] bool free_page(Ctx& x, int32_t no);
// Smallest pair under a page: down the leftmost children to a leaf's entry 0.
[[nodiscard]] bool smallest_pair(Ctx& x, int32_t no, KeyCopy& key, int32_t& data);
// From the root down to the page at `level` (0 = the leaves) for a pair.
[[nodiscard]] bool descend(Ctx& x, const uint8_t* key, int length, int32_t data, int level, Path& path);
[[nodiscard]] bool descend(Ctx& x, const SearchKey& key, int32_t data, int level, Path& path);

// ---- a full page (btree_split.cpp) ------------------------------------------------
// Puts e at pos, splitting the page when it does not fit.
[[nodiscard]] bool place_or_split(Ctx& x, PagePin& P, int pos, Entry e);
// A full page X at path's end: entries go to the neighbours under the same
// parent, and X splits only when that is not enough. `neighbours`, when
// given, is what page_search found for e at pos.
[[nodiscard]] bool overflow(Ctx& x, Path& path, PagePin& X, int pos, const Entry& e,
                            const KeyNeighbours* neighbours);

// ---- insertion (btree_insert.cpp) -------------------------------------------------
// Whether a pair with an equal key sits next to position pos of a leaf, the
// neighbouring leaves included.
enum class Near { kFailed, kNone, kEqualKey };
[[nodiscard]] Near equal_key_near(Ctx& x, const Page& p, int pos, const uint8_t* key, int length);
[[nodiscard]] int insert_at_level(Ctx& x, int level, const Entry& e);
[[nodiscard]] int insert_pair(Ctx& x, const uint8_t* key, int length, int32_t data);

// ---- deletion and merging (btree_merge.cpp) ---------------------------------------
[[nodiscard]] int delete_pair(Ctx& x, const uint8_t* key, int length, int32_t data, bool merge);

// ---- runs of sorted pairs (btree_run.cpp) -----------------------------------------
struct RunPlacer {
  bt_placed_fn fn;
  void* context;
  void operator()() const {
    if (fn) fn(context);
  }
};
[[nodiscard]] int insert_run(Ctx& x, const BtPair* pairs, size_t count, const RunPlacer& placed);

}  // namespace kiv::bt
