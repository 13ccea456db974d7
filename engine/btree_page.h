// Page layout of the index file and the helpers the tree code shares.
// Private to engine/btree_*.cpp.
#pragma once

#include <bit>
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

// A pair's key as a page search compares it. For bt_compare_mixed its first
// eight bytes are kept as one word (zeros past its end): the engine's keys
// are short, and most comparisons are settled by one load and compare of a
// page key's first eight bytes.
struct SearchKey {
  bt_compare cmp;
  const uint8_t* key;
  int length;
  bool mixed;  // cmp is bt_compare_mixed and the word compare applies
  // For mixed: compared byte by byte with every key. A key of the other kind
  // differs from it in the first byte, where both kinds of comparison agree.
  bool plain;
  uint64_t lead = 0;
  uint64_t lead_mask = 0;  // the bytes of lead inside the key
  SearchKey(bt_compare c, const uint8_t* k, int n)
      : cmp(c),
        key(k),
        length(n),
        mixed(std::endian::native == std::endian::little && c == bt_compare_mixed),
        plain(n > 0 && k[0] >= 0xFE) {
    // Overlapping loads: the bytes they share are the same.
    if (n >= 8) {
      std::memcpy(&lead, k, 8);
    } else if (n >= 4) {
      uint32_t lo, hi;
      std::memcpy(&lo, k, 4);
      std::memcpy(&hi, k + n - 4, 4);
      lead = lo | uint64_t{hi} << (8 * (n - 4));
    } else if (n > 0) {
      lead = k[0] | uint64_t{k[n / 2]} << (8 * (n / 2)) | uint64_t{k[n - 1]} << (8 * (n - 1));
    }
    lead_mask = n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
  }
};

// bt_compare_mixed(k, b) where their first `from` bytes compare equal.
int mixed_compare_rest(const SearchKey& k, const uint8_t* b, int b_length, int from);

// The sign of bt_compare_mixed(k, the key at offset o and length m of page d).
// Page keys lie inside the block (page_rule checks), so the word read ends in it.
[[gnu::always_inline]] inline int mixed_compare(const SearchKey& k, const uint8_t* d, int size, int o, int m) {
  uint64_t w;
  if (o <= size - 8) [[likely]] {
    std::memcpy(&w, d + o, 8);
  } else {
    std::memcpy(&w, d + size - 8, 8);
    int shift = o - (size - 8);
    w = shift < 8 ? w >> (8 * shift) : 0;
  }
  int n = k.length < m ? k.length : m;
  // Bytes past the page key's end may differ; a first difference there
  // counts as none.
  uint64_t diff = (k.lead ^ w) & k.lead_mask;
  int bit = std::countr_zero(diff) & ~7;
  if (diff == 0 || bit >= 8 * n) {
    if (n <= 8) return k.length - m;
    return mixed_compare_rest(k, d + o, m, 8);
  }
  int a = static_cast<int>((k.lead >> bit) & 0xFF), b = static_cast<int>((w >> bit) & 0xFF);
  if (k.plain) return a - b;
  int c = bt_detail::kFold[a] - bt_detail::kFold[b];
  if (c != 0) return c;
  return mixed_compare_rest(k, d + o, m, bit / 8 + 1);
}

// Equal keys of neighbouring entries share their bytes, so that an entry
// whose key offset and length are a bound's has that bound's comparison of
// keys: runs of equal keys are searched by their data alone. `compare_key`
// compares the search key with the key of the entry table slot it is given.
template <typename CompareKey>
[[gnu::always_inline]] inline int page_search_with(CompareKey compare_key, const Page& p, int32_t data, bool& exact,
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
    int kc = k == low_key ? low_c : k == high_key ? high_c : compare_key(e);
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

// The search key's comparison with the key of an entry table slot.
struct MixedSlotCompare {
  const SearchKey& k;
  const uint8_t* d;
  int size;
  [[gnu::always_inline]] int operator()(const uint8_t* e) const {
    return mixed_compare(k, d, size, rd16(e), rd16(e + 2));
  }
};
struct SlotCompare {
  const SearchKey& k;
  const uint8_t* d;
  [[gnu::always_inline]] int operator()(const uint8_t* e) const {
    return k.cmp(k.key, k.length, d + rd16(e), rd16(e + 2));
  }
};

// Binary search: the entry equal to the pair (exact set), else the first
// entry greater than it (count when none). The engine's comparison is
// inlined rather than called through the pointer; a walk down the tree
// builds its SearchKey once for all its pages.
[[gnu::always_inline]] inline int page_search(const SearchKey& k, const Page& p, int32_t data, bool& exact,
                                              KeyNeighbours* neighbours = nullptr) {
  if (k.mixed) return page_search_with(MixedSlotCompare{k, p.d, p.size}, p, data, exact, neighbours);
  return page_search_with(SlotCompare{k, p.d}, p, data, exact, neighbours);
}
[[gnu::always_inline]] inline int page_search(bt_compare cmp, const Page& p, const uint8_t* key, int length,
                                              int32_t data, bool& exact, KeyNeighbours* neighbours = nullptr) {
  return page_search(SearchKey(cmp, key, length), p, data, exact, neighbours);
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
    hold(d, no, note);
    return true;
  }
  // A buffer just pinned for block no, its image taken when it may change.
  void hold(uint8_t* d, int32_t no, bool note) {
    adopt(d, no);
    if (note) image_ = undo_note_read(f_, no, d);
    else read_only_ = true;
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
