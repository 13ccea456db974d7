// Damage: a page found breaking a rule of the format, or an update that could
// not be undone, marks its file so that it takes no more updates.
#include <string>

#include "engine/btree.h"
#include "engine/btree_page.h"

namespace kiv {

int bt::tree_damage(bt_file* f, int32_t page, const char* rule) {
  std::string text = page == 0 ? "header" : "page " + std::to_string(page);
  text += ": ";
  text += rule;
  if (f) {
    if (!f->damaged) f->damage = text;
    f->damaged = true;
  }
  bt_state().last_damage = text;
  return tree_fail(kBtDamaged);
}

bool bt_damaged(const bt_cursor* c) { return c && c->file && c->file->damaged; }

void bt_mark_damaged(bt_cursor* c, const std::string& why) {
  if (!c || !c->file) return;
  if (!c->file->damaged) c->file->damage = why;
  c->file->damaged = true;
  bt_state().last_damage = why;
}

void bt_clear_damage(bt_cursor* c) {
  if (!c || !c->file) return;
  c->file->damaged = false;
  c->file->damage.clear();
}

const char* bt_damage_text() { return bt_state().last_damage.c_str(); }

}  // namespace kiv
