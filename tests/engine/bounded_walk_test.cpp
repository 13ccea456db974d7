// A damaged index file whose leaf links form a loop (one block copied over
// another): a walk in either direction ends with a failure naming the
// damage instead of going round for ever.
#include "engine_fixture.h"

namespace kiv {
namespace {

class BoundedWalkTest : public EngineTest {};

TEST_F(BoundedWalkTest, ALeafCopiedOverALaterOneEndsTheWalk) {
  db_handle db = db_create("T:\\W", 0, Values{"id", "note"}.get());
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(db_create_index(db, "ById", Values{"id"}.get()), 1);
  for (int i = 0; i < 400; ++i)
    ASSERT_EQ(db_add(db, nullptr, Values{std::to_string(10000 + i), std::string(40, 'n')}.get()), 1);
  ASSERT_EQ(db_close(db), 1);
  db_reset();

  std::vector<uint8_t> index = file_bytes("W.IDX");
  auto leaf = [&](size_t no) {
    size_t at = no * 512;
    return index[at] == 0xFF && index[at + 1] == 0xFF && index[at + 2] == 0xFF && index[at + 3] == 0xFF;
  };
  std::vector<size_t> leaves;
  for (size_t no = 1; (no + 1) * 512 <= index.size(); ++no)
    if (leaf(no)) leaves.push_back(no);
  ASSERT_GE(leaves.size(), 6u);
  // Whatever the order of the chain, a copy of one leaf over another puts a
  // page into it twice.
  std::copy(index.begin() + static_cast<long>(leaves[1] * 512), index.begin() + static_cast<long>(leaves[1] * 512 + 512),
            index.begin() + static_cast<long>(leaves[leaves.size() - 2] * 512));
  write_file("W.IDX", index);

  db = db_open("T:\\W");
  ASSERT_NE(db, nullptr);
  index_handle ix = db_get_index(db, "ById");
  ASSERT_NE(ix, nullptr);
  const int limit = 4000;  // ten times the records: a loop goes past it
  struct Way {
    int (*start)(db_handle, index_handle);
    int (*step)(db_handle, index_handle);
  };
  for (Way way : {Way{db_first, db_next}, Way{db_last, db_prev}}) {
    int steps = 0, r = way.start(db, ix);
    while (r == kDbSuccess && steps < limit) {
      r = way.step(db, ix);
      ++steps;
    }
    EXPECT_LT(steps, limit) << "the walk went round";
    EXPECT_EQ(r, kDbFailure);
    EXPECT_NE(std::string(db_error_text(db_error())).find("leaf chain broken"), std::string::npos)
        << db_error_text(db_error());
  }
  EXPECT_NE(check_text(db), "");
  EXPECT_EQ(db_close(db), 1);
}

}  // namespace
}  // namespace kiv
