// Page layout of the index file and the helpers the tree code shares.
// Private to engine/btree_*.cpp.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

#include "engine/btree.h"

namespace kiv::bt {

constexpr int kHeaderBytes = 26;
constexpr int kPageHeader = 16;
constexpr int kLeafEntry = 8;
constexpr int kInnerEntry = 12;
constexpr int32_t kLeafMarker = -1;
constexpr int kMinBlockSize = 38;
constexpr int kDefaultBlock = 512;
constexpr int kKeyReserve = 28;  // page header + inner entry: one inner entry always fits

inline uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline int32_t rd32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
inline void wr16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void wr32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

// A page as held in a pool buffer.
struct Page {
  uint8_t* d = nullptr;
  int32_t no = 0;
  int size = 0;  // the file's block size

  bool leaf() const { return rd32(d) == kLeafMarker; }
  int entry_size() const { return leaf() ? kLeafEntry : kInnerEntry; }
  int32_t leftmost() const { return rd32(d); }
  void set_leftmost(int32_t v) { wr32(d, v); }
  int32_t prev() const { return rd32(d + 4); }
  void set_prev(int32_t v) { wr32(d + 4, v); }
  int32_t next() const { return rd32(d + 8); }
  void set_next(int32_t v) { wr32(d + 8, v); }
  int count() const { return static_cast<int16_t>(rd16(d + 12)); }
  void set_count(int v) { wr16(d + 12, v); }
  int key_start() const { return rd16(d + 14); }
  void set_key_start(int v) { wr16(d + 14, v); }

  uint8_t* entry(int i) const { return d + kPageHeader + i * entry_size(); }
  int key_offset(int i) const { return rd16(entry(i)); }
  int key_length(int i) const { return rd16(entry(i) + 2); }
  const uint8_t* key(int i) const { return d + key_offset(i); }
  int32_t data(int i) const { return rd32(entry(i) + 4); }
  int32_t child(int i) const { return i < 0 ? leftmost() : rd32(entry(i) + 8); }
  int keyed() const { return count() < 0 ? 0 : count(); }  // entries with keys
  int used() const { return kPageHeader + keyed() * entry_size() + (size - key_start()); }
  int free_space() const { return key_start() - (kPageHeader + keyed() * entry_size()); }
};

template <typename Compare>
int compare_pair(Compare cmp, const uint8_t* key, int length, int32_t data, const Page& p, int i) {
  int c = cmp(key, length, p.key(i), p.key_length(i));
  if (c != 0) return c;
  int32_t other = p.data(i);
  return data < other ? -1 : data > other ? 1 : 0;
}

// Whether the key equals those of the entries either side of a search's
// position (false where there is none): what the key sharing of an insertion
// there asks, found by the search's last comparisons on each side.
struct KeyNeighbours {
  bool next = false;
  bool prev = false;
};

// Equal keys of neighbouring entries share their bytes, so that an entry
// whose key offset and length are a bound's has that bound's comparison of
// keys: runs of equal keys are searched by their data alone.
template <typename Compare>
int page_search_with(Compare cmp, const Page& p, const uint8_t* key, int length, int32_t data, bool& exact,
                     KeyNeighbours* neighbours) {
  int low = 0;
  int high = p.keyed() - 1;
  exact = false;
  const uint8_t* table = p.d + kPageHeader;
  const int step = p.entry_size();
  uint32_t low_key = ~0u, high_key = ~0u;  // offset and length words of the bounds' keys
  int low_c = 0, high_c = 0;
  while (low <= high) {
    int mid = (low + high) / 2;
    const uint8_t* e = table + mid * step;
    uint32_t k = static_cast<uint32_t>(rd32(e));
    int kc = k == low_key ? low_c : k == high_key ? high_c : cmp(key, length, p.d + rd16(e), rd16(e + 2));
    int c = kc;
    if (c == 0) {
      int32_t other = rd32(e + 4);
      c = data < other ? -1 : data > other ? 1 : 0;
    }
    if (c < 0) {
      high = mid - 1;
      high_key = k;
      high_c = kc;
    } else if (c > 0) {
      low = mid + 1;
      low_key = k;
      low_c = kc;
    } else {
      exact = true;
      return mid;
    }
  }
  // Entry low was the last one found greater, entry low - 1 the last found less.
  if (neighbours) *neighbours = KeyNeighbours{low < p.keyed() && high_c == 0, low > 0 && low_c == 0};
  return low;
}

// Binary search: the entry equal to the pair (exact set), else the first
// entry greater than it (count when none). The engine's comparison is
// inlined rather than called through the pointer.
inline int page_search(bt_compare cmp, const Page& p, const uint8_t* key, int length, int32_t data,
                       bool& exact, KeyNeighbours* neighbours = nullptr) {
  if (cmp == bt_compare_mixed) {
    auto mixed = [](const uint8_t* a, int n, const uint8_t* b, int m) { return bt_compare_mixed(a, n, b, m); };
    return page_search_with(mixed, p, key, length, data, exact, neighbours);
  }
  return page_search_with(cmp, p, key, length, data, exact, neighbours);
}

// ---- shared by the search, update and check code --------------------------
int tree_fail(int code);
// Records damage found at a page (0 = the header) and gives -1 with
// kBtDamaged; the file refuses updates from then on.
int tree_damage(bt_file* f, int32_t page, const char* rule);
bool cursor_ok(bt_cursor* c);                       // error 15 / 14
// Unlinks and frees a cursor whose close failed, and its file with its last cursor.
void discard_cursor(bt_cursor* c);
// The rule a page's header breaks, or null; with keys, also the key offsets.
const char* page_rule(const Page& p, bool keys);
// Child page to descend to from an inner page for a pair.
int32_t inner_child(bt_compare cmp, const Page& p, const uint8_t* key, int length, int32_t data);
int header_check_word(const uint8_t* header);
// Block 0 written at once from the header in memory.
[[nodiscard]] bool write_header(bt_file* f);

// Inside an update unit every page read has its image kept, and a changed one
// is put back by a rollback.
// 1 + the index of the page's image in f->undo.pages, 0 when none is kept.
int undo_note_read(bt_file* f, int32_t no, const uint8_t* d);
void undo_note_changed(bt_file* f, int32_t no);
void undo_begin(bt_file* f);
void undo_commit(bt_file* f);
// False when a page could not be put back and the file is marked damaged.
// The error of the failure that led here is kept.
bool undo_rollback(bt_file* f);

// Debug builds check that the tree code holds no more pages when an
// operation returns than when it began.
struct PinsBalanced {
  int at = bt_state().pins;
  PinsBalanced() = default;
  PinsBalanced(const PinsBalanced&) = delete;
  PinsBalanced& operator=(const PinsBalanced&) = delete;
  ~PinsBalanced() { assert(bt_state().pins == at); }
};

// A page pinned in its pool buffer while the pin lives. A page marked changed
// goes back to the pool as changed (written back later), else it is released.
// A cached page whose entries were checked is pinned and released inline:
// every step down the tree takes one.
class PagePin {
 public:
  explicit PagePin(bt_file* f) : f_(f) {}
  PagePin(const PagePin&) = delete;
  PagePin& operator=(const PagePin&) = delete;
  ~PagePin() {
    // A release only fails for a buffer the pool does not know, which a pin
    // never holds; the error is recorded all the same.
    (void)done();
  }
  // With the page's sanity checked (error 6 when unreadable, damage when broken).
  [[nodiscard]] bool get(int32_t no) { return quick_pin(no, true) || checked_pin(no, true); }
  // Without checks: free pages and the checker's own walk. A page changed
  // through it is checked again at its next get or read.
  [[nodiscard]] bool get_raw(int32_t no);
  // As get, for a page the holder does not change. An unchanged page needs
  // no image: should a later step of the unit change it, that step's own get
  // takes the image first.
  [[nodiscard]] bool read(int32_t no) { return quick_pin(no, false) || checked_pin(no, false); }
  // Takes over a buffer pinned by the pool for block no.
  void adopt(uint8_t* d, int32_t no) {
    p = Page{d, no, f_->block_size};
    image_ = 0;
    dirty_ = false;
    read_only_ = false;
    raw_ = false;
    count_pins(1);
  }
  [[nodiscard]] bool done() {
    if (!p.d) return true;
    uint8_t* d = p.d;
    p.d = nullptr;
    count_pins(-1);
    bool dirty = dirty_;
    dirty_ = false;
    assert(!(dirty && read_only_));  // a page pinned to read was changed: no image to undo it
    read_only_ = false;
    if (dirty) note_changed(d);
    pool_unpin(f_->pool_file, d, dirty);
    return true;
  }
  void changed() { dirty_ = true; }
  // A page pinned by read() about to change: its image is taken now.
  void writable();
  bool held() const { return p.d != nullptr; }
  Page* operator->() { return &p; }
  const Page* operator->() const { return &p; }
  Page p;

 private:
  // A pin of a cached page that passed the checks when it was read: only the
  // tree's pins have changed it since, and they keep it sound. False, with
  // nothing held, for any other.
  bool quick_pin(int32_t no, bool note) {
    if (p.d || no <= 0 || no > f_->highest) return false;
    uint8_t* d = pool_pin_checked(f_->pool_file, no);
    if (!d) return false;
    adopt(d, no);
    if (note) image_ = undo_note_read(f_, no, d);
    else read_only_ = true;
    return true;
  }
  // The count serves the debug builds' checks that operations leave no pin.
  static void count_pins([[maybe_unused]] int change) {
#ifndef NDEBUG
    bt_state().pins += change;
#endif
  }
  void note_changed(uint8_t* d);
  bool pin(int32_t no, bool note);
  bool checked_pin(int32_t no, bool note);
  bt_file* f_;
  int image_ = 0;  // undo_note_read's answer for the page
  bool dirty_ = false;
  bool read_only_ = false;
  bool raw_ = false;  // pinned by get_raw
};

}  // namespace kiv::bt
