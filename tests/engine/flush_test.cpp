#include "engine_fixture.h"

namespace kiv {
namespace {

class FlushTest : public EngineTest {};

// A copy of the files taken while the database stays open holds everything
// added before the flush: what a child program or a lost terminal finds.
TEST_F(FlushTest, AFlushedOpenDatabaseIsWholeOnDisk) {
  ASSERT_EQ(db_initialize(22, 512), 1);
  Values fields{"name", "size"};
  db_handle db = db_create("T:\\CAT", 0, fields.get());
  ASSERT_NE(db, nullptr);
  Values key{"name"};
  ASSERT_EQ(db_create_index(db, "ByName", key.get()), 1);
  index_handle ix = db_get_index(db, "ByName");
  for (int i = 0; i < 300; ++i) {
    Values v{"FILE" + std::to_string(i) + ".TXT", std::to_string(i * 7)};
    ASSERT_EQ(db_add(db, ix, v.get()), 1) << i;
  }
  ASSERT_EQ(db_flush(db), 1);
  write_file("COPY.DB", file_bytes("CAT.DB"));
  write_file("COPY.IDX", file_bytes("CAT.IDX"));

  db_handle copy = db_open("T:\\COPY");
  ASSERT_NE(copy, nullptr) << db_error();
  index_handle cix = db_get_index(copy, "ByName");
  ASSERT_NE(cix, nullptr);
  int records = 0;
  for (int r = db_first(copy, cix); r == kDbSuccess; r = db_next(copy, cix)) ++records;
  EXPECT_EQ(records, 300);
  const DbCheckReport report = db_check(copy);
  EXPECT_TRUE(report.ok()) << (report.problems.empty() ? "" : report.problems[0]);
  EXPECT_EQ(db_close(copy), 1);
  // The original goes on as before the flush.
  Values more{"LAST.TXT", "1"};
  EXPECT_EQ(db_add(db, ix, more.get()), 1);
  EXPECT_EQ(db_close(db), 1);
  EXPECT_EQ(db_flush(db), -1);  // a closed handle is refused
}

}  // namespace
}  // namespace kiv
