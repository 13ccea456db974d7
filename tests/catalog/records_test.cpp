/*
 * Checks how stored records reach the shared field buffers, and how they are counted and announced
 * on the mode line. Each test works on a catalogue newly created and opened by the fixture; add
 * writes records through the same buffers that load_current_record later fills. The database
 * cursor has to be placed with db_first or db_next before a record is loaded.
 */
#include <cstring>
#include <string>

#include "catalog_fixture.h"

namespace kiv {
namespace {

class Records : public CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    ASSERT_EQ(catalog_create(), 0);
    ASSERT_EQ(catalog_open(), 0);
  }
  void TearDown() override {
    catalog_close();
    CatalogTest::TearDown();
  }
  // Fills the shared buffers and stores them, so whatever a test had there is lost. A record with
  // a header mark becomes type "S", one without becomes "R".
  static void add(const char* diskno, const char* tray, const char* header, const char* title) {
    CatalogFields& f = catalog_fields();
    f.reset();
    std::strcpy(f.diskno, diskno);
    std::strcpy(f.disktray, tray);
    std::strcpy(f.header, header);
    std::strcpy(f.disktitle, title);
    std::strcpy(f.rec_type, header[0] ? "S" : "R");
    ASSERT_EQ(db_add(session.catalog_db, nullptr, field_buffers()), kDbSuccess);
  }
};

TEST_F(Records, LoadFillsEveryBufferAndClearsWhatTheRecordLacks) {
  add("2", "1", "H", "Games");
  add("1", "1", "", "");
  CatalogFields& f = catalog_fields();
  // Has to come after the calls of add, which reset the buffers. The loaded record has no second
  // comment, so this text must vanish.
  std::strcpy(f.comment2, "left over");
  // Disk 2 was stored first, yet the index delivers disk 1 first.
  ASSERT_EQ(db_first(session.catalog_db, session.ix.by_disk), kDbSuccess);
  ASSERT_EQ(load_current_record(session.catalog_db, session.ix.by_disk), 1);
  EXPECT_STREQ(f.diskno, "1");
  EXPECT_STREQ(f.rec_type, "R");
  EXPECT_STREQ(f.disktitle, "");
  EXPECT_STREQ(f.comment2, "");
  ASSERT_EQ(db_next(session.catalog_db, session.ix.by_disk), kDbSuccess);
  ASSERT_EQ(load_current_record(session.catalog_db, session.ix.by_disk), 1);
  EXPECT_STREQ(f.disktitle, "Games");
  EXPECT_STREQ(f.header, "H");
  // Past the last record the buffers stay as they were.
  EXPECT_EQ(db_next(session.catalog_db, session.ix.by_disk), kDbAfterLast);
  EXPECT_EQ(load_current_record(session.catalog_db, session.ix.by_disk), kDbAfterLast);
  EXPECT_STREQ(f.disktitle, "Games");

  clear_field_buffers();
  for (int i = 0; i < kFieldCount; ++i) EXPECT_STREQ(field_buffers()[i], "") << kFieldNames[i];
}

TEST_F(Records, ARecordTooLargeForTheBuffersIsRefusedNotHalfRead) {
  // Only another program could write it: every field near its limit and more.
  const std::string big(60, 'x');
  std::vector<const char*> values(kFieldCount, big.c_str());
  values.push_back(nullptr);
  // With 60 characters in each of 27 fields the record holds 1620 characters of text.
  ASSERT_EQ(db_add(session.catalog_db, nullptr, values.data()), kDbSuccess);
  ASSERT_EQ(db_first(session.catalog_db, session.ix.by_disk), kDbSuccess);
  std::strcpy(catalog_fields().diskno, "7");
  // The refusal also clears the buffers: the "7" set just before is gone, so no stale value can
  // pass for the record's.
  EXPECT_EQ(load_current_record(session.catalog_db, session.ix.by_disk), -1);
  EXPECT_STREQ(catalog_fields().diskno, "");
}

TEST_F(Records, CountWalksIdex1AndTheModeLineShowsIt) {
  EXPECT_EQ(count_records(), 0);
  add("1", "1", "H", "A");
  add("1", "1", "", "");
  add("2", "1", "H", "B");
  // Headers and entries count alike, so two diskettes and one entry give 3.
  EXPECT_EQ(count_records(), 3);
  EXPECT_EQ(screen_text(76, 23, 3), "[/]");

  std::strcpy(session.settings.db_base_path, "C:\\DATA\\kivdat");
  EXPECT_EQ(show_mode_line(3, "THUMB"), 3);
  EXPECT_EQ(console_memory_row_text(0),
            "Current mode=THUMB│C:\\DATA\\kivdat           = OPENED│0000003 records in database");
  EXPECT_EQ(console_memory_attr(0, 0), 0xB0);  // black on light cyan
  // The number shown is the one passed in, not a fresh count: 12 is accepted with three records
  // stored. The mode is right-aligned in five columns.
  EXPECT_EQ(show_mode_line(12, "ADD"), 12);
  // The length is in bytes: 13 for the caption, 5 for the mode and 3 for the line character in
  // UTF-8 make 21.
  EXPECT_EQ(console_memory_row_text(0).substr(0, 21), "Current mode=  ADD│");
}

}  // namespace
}  // namespace kiv
