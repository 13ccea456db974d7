/*
 * Counts heap allocations by replacing the global new and delete operators, then demands that
 * searching, stepping, marking and reading keys in a built B-tree add none. The tree and the
 * search keys are made first, so their allocations fall before the baseline reading. Inside the
 * measured loop, results are gathered in plain integers and stack buffers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/btree.h"
#include "storage_fixture.h"

namespace {
std::atomic<long> allocations{0};
}

// Every plain form goes through malloc, so that each delete matches its new.
void* operator new(std::size_t size) {
  ++allocations;
  // malloc may return null for a size of 0, while new must return a usable pointer or throw, so 0
  // asks for 1 byte.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The array forms forward to the single forms, so one request is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace kiv::testing {
namespace {

TEST(BtreeAllocation, SearchAndSteppingAllocateNothing) {
  TempDrive drive;
  ASSERT_EQ(bt_initialize(6, 512), 1);
  bt_cursor* c = bt_create("T:\\A.IDX", nullptr, 0);
  std::string keys[50];
  for (int i = 0; i < 2000; ++i) {
    // 37 shares no factor with 2000, so the numbers run 0, 37, 74 and so on without repeating.
    std::string k = "k" + std::to_string(i * 37 % 2000);
    ASSERT_EQ(bt_insert(c, k.data(), static_cast<int>(k.size()), i, true), 1);
    if (i < 50) keys[i] = k;
  }
  ASSERT_GE(c->file->height, 2);
  long before = allocations.load();
  int32_t d;
  char buf[32];
  int failures = 0;
  for (const std::string& k : keys) {
    ASSERT_EQ(bt_search(c, k.data(), static_cast<int>(k.size()), &d), 2);
    for (int s = 0; s < 40; ++s) failures += bt_next(c, &d) == kBtFailed;
    for (int s = 0; s < 40; ++s) failures += bt_prev(c, &d) == kBtFailed;
    failures += bt_key(c, buf, sizeof buf) == kBtFailed;
    failures += bt_mark(c) == kBtFailed;
    failures += bt_goto_mark(c, &d) == kBtFailed;
    failures += bt_last(c, &d) == kBtFailed;
  }
  EXPECT_EQ(allocations.load() - before, 0);
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace kiv::testing
