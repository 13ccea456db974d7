// Cataloguing media without the screen stores what the interactive
// cataloguing stores.
#include "catalog/medium_batch.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "catalog/cataloging.h"
#include "engine/db_check.h"
#include "engine/fileio.h"
#include "tests/catalog/cataloging_fixture.h"
#include "tests/platform/image_fixture.h"

namespace kiv {
namespace {

using Record = std::map<std::string, std::string>;

class MediumBatchTest : public CatalogingTest {
 protected:
  test::TempDir data;
  std::string img = disk.at("games.img");

  void SetUp() override {
    CatalogingTest::SetUp();
    catalogue_on_drive_d(data.path);
    std::snprintf(session.settings.data_path, sizeof session.settings.data_path, "D:\\CAT");
    std::snprintf(session.settings.db_base_path, sizeof session.settings.db_base_path, "D:\\CAT\\KIVDAT");
    db_reset();
    ASSERT_EQ(db_initialize(22, 512), kDbSuccess);
    test::must("mkfs.fat -C -F 12 -n GAMES " + test::sq(img) + " 720");
    disk.dir("src");
    disk.file("src/readme.txt", "read me");
    disk.file("src/run.exe", std::string(3000, 'x'));
    disk.mtime("src/run.exe", 600000000);
    test::must("mcopy -m -i " + test::sq(img) + " " + test::sq(disk.at("src/readme.txt")) + " " +
               test::sq(disk.at("src/run.exe")) + " ::/");
    test::must("mmd -i " + test::sq(img) + " ::/SAVES");
    test::must("mattrib -i " + test::sq(img) + " +h +r -a ::/RUN.EXE");
  }
  void TearDown() override {
    catalog_close();
    console_memory_set_exhausted_handler(nullptr);
    db_reset();
    CatalogingTest::TearDown();
  }

  static std::vector<Record> records() { return stored_records(); }
  static std::vector<Record> of_diskette(const std::vector<Record>& all, const std::string& diskno) {
    std::vector<Record> out;
    for (Record r : all)
      if (r["diskno"] == diskno) {
        r.erase("diskno");
        r.erase("disktitle");  // typed in the form, taken from the label here
        out.push_back(r);
      }
    return out;
  }

  // The interactive detail reading of A: into tray 5, the user typing no title.
  void catalogue_interactively() {
    struct Step {
      const char* expect;
      std::vector<int> keys;
    };
    std::vector<Step> script = {{"Enter TRAY", {'5', kKeyEnter}},
                                {"Enter the DISK number", {kKeyF1}},
                                {"Enter FILTER", {kKeyEnter}},
                                {"Insert DISKETTE into Drive A:", {kKeyEnter}},
                                {"Is this acceptable?", {'y'}},
                                {"ADD this to DATABASE?", {'y'}},
                                {"<S>UMMARY or <D>ETAIL", {'d'}},
                                {"add COMMENTS", {'n'}},
                                {"diskette COMPLETE", {' '}},
                                {"Enter the DISK number", {kKeyEsc}}};
    size_t next = 0;
    console_memory_set_exhausted_handler([&] {
      if (next >= script.size() || message().find(script[next].expect) == std::string::npos) {
        ADD_FAILURE() << "step " << next << "; the message line shows: " << message();
        throw ConsoleScriptExhausted{};
      }
      for (int k : script[next++].keys) console_memory_push_code(k);
    });
    EXPECT_EQ(catalog_command(), 0);
    EXPECT_EQ(next, script.size());
    console_memory_set_exhausted_handler(nullptr);
  }

  int batch(const std::string& medium, BatchOptions options, BatchResult& result) {
    std::string why;
    if (!session.catalog_db) {
      EXPECT_GE(open_or_create_catalogue(why), 0) << why;
    }
    return catalog_medium(medium, options, result);
  }
};

TEST_F(MediumBatchTest, DetailRecordsEqualTheInteractiveCataloguingsOfTheSameImage) {
  std::string why;
  ASSERT_EQ(open_or_create_catalogue(why), 1) << why;  // created
  catalog_close();
  dos_map_image('A', img);
  catalogue_interactively();
  BatchResult result;
  BatchOptions detail;
  detail.tray = "5";
  detail.detail = true;
  ASSERT_EQ(batch(img, detail, result), 0) << result.error;
  EXPECT_EQ(result.diskno, 2);
  EXPECT_EQ(result.title, "GAMES");
  EXPECT_EQ(result.records, 5);  // the header, the label, two files and a directory
  catalog_close();
  const std::vector<Record> all = records();
  const std::vector<Record> by_hand = of_diskette(all, "1"), by_batch = of_diskette(all, "2");
  ASSERT_EQ(by_hand.size(), 5u);
  EXPECT_EQ(by_batch, by_hand);
  for (const Record& r : all)
    if (r.at("diskno") == "2" && r.at("header") == "H") {
      EXPECT_EQ(r.at("disktitle"), "GAMES");
    }
}

TEST_F(MediumBatchTest, SummariesOfImagesAndDirectoriesSkipReplaceAndFailures) {
  disk.dir("plain");
  disk.file("plain/a.txt", "12345");
  disk.file("bad.img", "no image at all");
  BatchResult result;
  BatchOptions summary{.tray = "7", .detail = false, .title_from_name = false, .category = "FUN", .subject = "ARCADE"};
  ASSERT_EQ(batch(img, summary, result), 0) << result.error;
  EXPECT_EQ(result.diskno, 1);
  ASSERT_EQ(batch(disk.at("plain"), summary, result), 0) << result.error;
  EXPECT_EQ(result.diskno, 2);
  EXPECT_EQ(result.title, "plain");  // no label: the name
  EXPECT_EQ(batch(disk.at("bad.img"), summary, result), -1);
  EXPECT_EQ(result.error, "Unknown media type... Disk formatted?");
  EXPECT_EQ(batch(disk.at("missing.img"), summary, result), -1);
  // The same medium again is left alone, or catalogued afresh under its number.
  ASSERT_EQ(batch(img, summary, result), 0);
  EXPECT_TRUE(result.skipped);
  EXPECT_EQ(result.diskno, 1);
  summary.replace = true;
  summary.detail = true;
  ASSERT_EQ(batch(img, summary, result), 0) << result.error;
  EXPECT_FALSE(result.skipped);
  EXPECT_EQ(result.diskno, 1);
  BatchOptions by_name;
  by_name.tray = "7";
  by_name.title_from_name = true;
  ASSERT_EQ(batch(img, by_name, result), 0) << result.error;
  EXPECT_EQ(result.title, "games");
  EXPECT_EQ(result.diskno, 2 + 1);
  catalog_close();

  const std::vector<Record> all = records();
  ASSERT_EQ(all.size(), 5u + 1u + 1u);  // diskette 1 read again in detail, 2 and 3 summaries
  std::map<std::string, Record> headers;
  for (const Record& r : all)
    if (r.at("header") == "H") headers[r.at("diskno")] = r;
  EXPECT_EQ(headers["1"].at("rec_type"), "D");
  EXPECT_EQ(headers["1"].at("volumeid"), "GAMES");
  EXPECT_EQ(headers["1"].at("disk_cat"), "FUN");
  EXPECT_EQ(headers["1"].at("disk_sub"), "ARCADE");
  EXPECT_EQ(headers["1"].at("no_files"), "2");
  EXPECT_EQ(headers["1"].at("no_dir"), "1");
  EXPECT_EQ(headers["1"].at("used"), "3007");
  EXPECT_EQ(headers["1"].at("labeldate"), "12/21/26");
  EXPECT_EQ(headers["2"].at("rec_type"), "S");
  EXPECT_EQ(headers["2"].at("volumeid"), "NO LABEL");
  EXPECT_EQ(headers["2"].at("used"), "5");
  EXPECT_EQ(headers["3"].at("disktitle"), "games");
}

// A medium read again with --replace keeps what the user typed: the header's
// category, subject and description (unless given anew) and the comment of
// every entry whose name is still there; one unit, so a failing store keeps
// the old records whole.
TEST_F(MediumBatchTest, ReplaceKeepsTheTypedFieldsAndUndoesAFailureWhole) {
  BatchResult result;
  BatchOptions detail{.tray = "8", .detail = true, .title_from_name = false, .category = "FUN", .subject = "ARCADE"};
  ASSERT_EQ(batch(img, detail, result), 0) << result.error;
  // What the user typed since: a description and an entry's comment. A
  // record rewritten larger moves, so the walk starts again after each.
  db_handle db = session.catalog_db;
  index_handle phys = db_get_index(db, kPhysicalIndexName);
  for (bool again = true; again;) {
    again = false;
    for (int rc = db_first(db, phys); rc == kDbSuccess && !again; rc = db_next(db, phys)) {
      char buffer[700];
      char* fields[kFieldCount + 1] = {};
      ASSERT_EQ(db_read(db, phys, fields, buffer, sizeof buffer), kDbSuccess);
      Record r;
      for (int i = 0; i < kFieldCount; ++i) r[kFieldNames[i]] = fields[i] ? fields[i] : "";
      std::string& typed = r["rec_type"] != "R" ? r["comment1"] : r["comment2"];
      const char* text = r["rec_type"] != "R" ? "Typed description" : r["filename"] == "README.TXT" ? "Typed comment" : "";
      if (typed == text) continue;
      typed = text;
      std::vector<std::string> values;
      for (int i = 0; i < kFieldCount; ++i) values.push_back(r[kFieldNames[i]]);
      std::vector<const char*> ptrs;
      for (const std::string& v : values) ptrs.push_back(v.c_str());
      ptrs.push_back(nullptr);
      ASSERT_EQ(db_modify(db, phys, ptrs.data()), kDbSuccess);
      again = true;
    }
  }
  auto diskette = [&] {
    if (session.catalog_db) {
      EXPECT_EQ(db_close(session.catalog_db), kDbSuccess) << db_error_text(db_error());
    }
    session.catalog_db = nullptr;
    catalog_close();
    std::map<std::string, Record> by_name;
    for (const Record& r : records())
      if (r.at("diskno") == "1") by_name[r.at("rec_type") != "R" ? "header" : r.at("filename")] = r;
    return by_name;
  };

  // A store whose commit the disk refuses leaves the old records as they
  // were: the replaced records wait in memory, and the log's append is the
  // one write before the commit is durable.
  BatchOptions again{.tray = "8", .detail = true, .title_from_name = false, .category = "", .subject = "NEW", .replace = true};
  ASSERT_EQ(db_flush(db), kDbSuccess);
  file_fail_nth(FileOp::kWrite, 1, true);
  EXPECT_EQ(batch(img, again, result), -1);
  file_faults_reset();
  std::map<std::string, Record> before = diskette();
  ASSERT_EQ(before.size(), 5u);
  EXPECT_EQ(before["header"].at("disk_sub"), "ARCADE");
  EXPECT_EQ(before["README.TXT"].at("comment2"), "Typed comment");

  ASSERT_EQ(batch(img, again, result), 0) << result.error;
  std::map<std::string, Record> after = diskette();
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after["header"].at("disk_cat"), "FUN");
  EXPECT_EQ(after["header"].at("disk_sub"), "NEW");
  EXPECT_EQ(after["header"].at("comment1"), "Typed description");
  EXPECT_EQ(after["README.TXT"].at("comment2"), "Typed comment");
  EXPECT_EQ(after["RUN.EXE"].at("comment2"), "");
}

// The progress of a detail reading, as kivcat draws it for a large medium:
// every entry stored, out of the entries counted before.
TEST_F(MediumBatchTest, ProgressCountsEachStoredEntryOfTheCountedOnes) {
  BatchOptions detail;
  detail.tray = "5";
  detail.detail = true;
  std::vector<std::pair<int32_t, int32_t>> calls;
  std::string why;
  ASSERT_GE(open_or_create_catalogue(why), 0) << why;
  BatchResult result;
  ASSERT_EQ(catalog_medium(img, detail, result, [&](int32_t stored, int32_t entries) {
              calls.emplace_back(stored, entries);
            }),
            0)
      << result.error;
  const std::vector<std::pair<int32_t, int32_t>> expected{{1, 4}, {2, 4}, {3, 4}, {4, 4}};
  EXPECT_EQ(calls, expected);  // the label, two files and a directory
}

}  // namespace
}  // namespace kiv
