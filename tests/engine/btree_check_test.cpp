#include "engine/btree_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "storage_fixture.h"

namespace kiv::testing {
namespace {

void set32(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
void set16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// A tree of three levels; each case damages one thing and names the rule
// the checker must report.
TEST(BtreeCheck, EveryBrokenRuleIsNamedWithItsPage) {
  struct Case {
    const char* name;
    const char* rule;
    std::function<void(bt_file*, const std::function<uint8_t*(int32_t)>&)> damage;
  };
  auto first_leaf = [](bt_file* f, const auto& page) { return page(f->first_leaf); };
  const Case cases[] = {
      {"check word", "check word wrong", [](bt_file*, const auto& page) { page(0)[24] ^= 1; }},
      {"order", "pairs not strictly ordered",
       [&](bt_file* f, const auto& page) {
         uint8_t* d = first_leaf(f, page);
         std::copy(d + 16, d + 24, d + 24);  // entry 1 the same pair as entry 0
       }},
      {"key gap", "gap before the first key",
       [&](bt_file* f, const auto& page) {
         uint8_t* d = first_leaf(f, page);
         set16(d + 14, (d[14] | d[15] << 8) - 1);
       }},
      {"next link", "next link of the level broken",
       [&](bt_file* f, const auto& page) { set32(first_leaf(f, page) + 8, 0); }},
      {"prev link", "previous link of the level broken",
       [&](bt_file* f, const auto& page) { set32(page(f->last_leaf) + 4, f->last_leaf); }},
      {"first leaf", "first leaf is not the leftmost leaf", [](bt_file* f, const auto&) { f->first_leaf = f->last_leaf; }},
      {"height", "not at the tree's height", [](bt_file* f, const auto&) { f->height += 1; }},
      {"separator", "pair smaller than the parent's entry",
       [](bt_file* f, const auto& page) {
         uint8_t* root = page(f->root);
         int last = (root[12] | root[13] << 8) - 1;
         uint8_t* entry = root + 16 + last * 12;
         root[entry[0] | entry[1] << 8] = 0xFF;  // the last separator above its child's pairs
       }},
      {"lost page", "neither in the tree nor free", [](bt_file* f, const auto&) { f->highest += 1; }},
      {"free list cycle", "twice on the free list",
       [](bt_file* f, const auto& page) {
         set32(page(f->free_head) + 4, f->free_head);
       }},
      {"free page in use", "both in the tree and free", [](bt_file* f, const auto&) { f->free_head = f->first_leaf; }},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    ASSERT_EQ(bt_initialize(8, 512), 1);
    bt_cursor* t = bt_create("T:\\C.IDX", nullptr, 0);
    for (int i = 0; i < 800; ++i) {
      std::string k = "key" + std::to_string(i * 7 % 800) + std::string(20, 'x');
      ASSERT_EQ(bt_insert(t, k.data(), static_cast<int>(k.size()), i, true), 1);
    }
    for (int i = 0; i < 800; i += 3) {
      std::string k = "key" + std::to_string(i * 7 % 800) + std::string(20, 'x');
      ASSERT_EQ(bt_delete(t, k.data(), static_cast<int>(k.size()), i), 1);
    }
    bt_file* f = t->file;
    ASSERT_GE(f->height, 3);
    ASSERT_NE(f->free_head, 0);
    BtCheckReport good = bt_check(t);
    ASSERT_TRUE(good.ok) << good.text();
    ASSERT_EQ(bt_flush(t), 1);
    std::vector<uint8_t*> held;
    auto page = [&](int32_t no) {
      uint8_t* d = pool_get_block(f->pool_file, no);
      held.push_back(d);
      return d;
    };
    c.damage(f, page);
    for (uint8_t* d : held) ASSERT_EQ(pool_put_block(f->pool_file, d, false), 1);
    BtCheckReport r = bt_check(t);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_NE(r.rule.find(c.rule), std::string::npos) << c.name << ": " << r.text();
    EXPECT_NE(r.text().find(r.page == 0 ? "header" : "page " + std::to_string(r.page)), std::string::npos);
    bt_state().reset();
  }
}

}  // namespace
}  // namespace kiv::testing
