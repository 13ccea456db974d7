// Page pins: a page held in its pool buffer, checked once after each read
// from the file, and released or put back as changed when the pin ends.
#include <cassert>

#include "engine/btree.h"
#include "engine/btree_page.h"

namespace kiv::bt {

// The texts are the checker's, so that a refusal names the rule it would.
const char* page_rule(const Page& p, bool keys) {
  int count = p.count();
  if (!p.leaf() && p.leftmost() <= 0 && count >= 0) return "inner page without leftmost child";
  if (count < (p.leaf() ? 0 : -1)) return "negative entry count";
  int table_end = kPageHeader + p.keyed() * p.entry_size();
  int start = p.key_start();
  if (table_end > start || start > p.size) return "entry table overlaps key area";
  if (!keys) return nullptr;
  int step = p.entry_size();
  const uint8_t* e = p.entry(0);
  for (int i = p.keyed(); i > 0; --i, e += step) {
    int off = rd16(e);
    if (off < start || off + rd16(e + 2) > p.size) return "key outside the key area";
  }
  return nullptr;
}

// Inline in its two callers: every page pin passes here.
[[gnu::always_inline]] inline bool PagePin::pin(int32_t no, bool note) {
  if (!done()) return false;
  if (no <= 0 || no > f_->highest) return tree_damage(f_, no, "page number outside the file"), false;
  uint8_t* d = pool_get_block(f_->pool_file, no);
  if (!d) return tree_fail(kBtGetBlock), false;
  hold(d, no, note);
  return true;
}

bool PagePin::get_raw(int32_t no) {
  if (!pin(no, true)) return false;
  raw_ = true;
  return true;
}

// The pins quick_pin leaves: a page read from the file, or changed through
// get_raw since it was checked.
bool PagePin::checked_pin(int32_t no, bool note) {
  if (!pin(no, note)) return false;
  // The tree's own changes keep the key offsets sound, so they are checked
  // once after each read from the file.
  bool checked = pool_buffer_checked(p.d);
  if (const char* rule = page_rule(p, !checked)) {
    (void)done();  // the damage is the failure to report
    return tree_damage(f_, no, rule), false;
  }
  if (!checked) pool_set_buffer_checked(p.d, true);
  return true;
}

void PagePin::writable() {
  if (!read_only_) return;
  read_only_ = false;
  image_ = undo_note_read(f_, p.no, p.d);
}

void PagePin::note_changed(uint8_t* d) {
  // A free page, say, breaks the checks that a pin of a tree page trusts.
  if (raw_) pool_set_buffer_checked(d, false);
  if (image_) f_->undo.pages[static_cast<size_t>(image_ - 1)].changed = true;
  else undo_note_changed(f_, p.no);
}

}  // namespace kiv::bt
