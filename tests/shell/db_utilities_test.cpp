/*
 * Runs the database utilities on a real catalogue in the DATA directory and compares its records,
 * and sometimes its raw files, before and after. fill puts in records and deletes some so that the
 * data file has gaps; records_checked then lists what is left through a database handle of its
 * own. The catalogue is closed whenever that second handle is opened, so tests that call
 * catalog_open must close it again. The utilities wait for keys, which press queues beforehand or
 * steps supplies while the screen is inspected.
 */
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "shell/db_utilities.h"
#include "shell_fixture.h"

namespace kiv {
namespace {

class DbUtilities : public ShellTest {
 protected:
  // The paths must be in place before catalog_create, which makes the files where they point.
  void SetUp() override {
    ShellTest::SetUp();
    std::strcpy(session.settings.data_path, "C:\\DATA");
    std::strcpy(session.settings.db_base_path, "C:\\DATA\\kivdat");
    ASSERT_EQ(catalog_create(), 0);
  }

  // Headers of diskettes 1..n in tray 1, each with one entry record; then
  // every third diskette's header deleted, leaving free space behind.
  void fill(int n) {
    ASSERT_EQ(catalog_open(), 0);
    // One shared set of buffers serves both purposes: db_add takes the new record from it, and the
    // later db_find takes its key from it. Hence the reset before each use, so that nothing is
    // left from the record before.
    CatalogFields& f = catalog_fields();
    for (int i = 1; i <= n; ++i) {
      // "H" makes the diskette's header, the empty string its entry record.
      for (const char* kind : {"H", ""}) {
        f.reset();
        put(f.diskno, std::to_string(i));
        std::strcpy(f.disktray, "1");
        std::strcpy(f.header, kind);
        std::strcpy(f.rec_type, kind[0] ? "S" : "R");
        put(f.disktitle, "Title " + std::to_string(i));
        put(f.filename, "FILE" + std::to_string(i) + ".TXT");
        // A failed ASSERT leaves only fill, not the test that called it, and skips the
        // catalog_close below.
        ASSERT_EQ(db_add(session.catalog_db, nullptr, field_buffers()), kDbSuccess);
      }
    }
    // fill(9) adds 18 records and deletes the headers of 3, 6 and 9, leaving 15; the entry records
    // of those diskettes stay.
    for (int i = 3; i <= n; i += 3) {
      f.reset();
      put(f.diskno, std::to_string(i));
      std::strcpy(f.disktray, "1");
      std::strcpy(f.header, "H");
      // db_delete takes no key: it removes the record on which this search left the index, so the
      // match has to be exact.
      ASSERT_EQ(db_find(session.catalog_db, session.ix.by_disk, form_keys_by_disk()), kDbExact);
      ASSERT_EQ(db_delete(session.catalog_db, session.ix.by_disk), kDbSuccess);
    }
    catalog_close();
  }

  // Every record's title and file name through the physical order, and the
  // engine's whole check.
  std::vector<std::string> records_checked() {
    std::vector<std::string> out;
    db_handle db = db_open(session.settings.db_base_path);
    EXPECT_NE(db, nullptr);
    // EXPECT does not stop the function, so a failed open has to return here before the handle is
    // used.
    if (!db) return out;
    EXPECT_TRUE(db_check(db).ok());
    index_handle ix = db_get_index(db, kPhysicalIndexName);
    for (int r = db_first(db, ix); r == kDbSuccess; r = db_next(db, ix)) {
      EXPECT_EQ(load_current_record(db, ix), 1);
      // Entries read diskno/header/filename, such as "1/H/FILE1.TXT" for a header and
      // "1//FILE1.TXT" for its entry record. The order counts when two lists are compared.
      out.push_back(std::string(catalog_fields().diskno) + "/" + catalog_fields().header + "/" +
                    catalog_fields().filename);
    }
    EXPECT_NE(db_get_index(db, "Idex9"), nullptr);
    EXPECT_EQ(db_close(db), 1);
    return out;
  }
  std::uintmax_t data_size() const { return std::filesystem::file_size(host("DATA/KIVDAT.DB")); }
};

// The index-building window's "Making Index n" lines, as the engine reports
// progress while each index is built.
std::vector<std::string> g_made;
// The callback is handed only a number, so it reads the current line off the screen and collects
// it in g_made.
void record_making(int32_t) {
  const std::string row = console_memory_row_text(session.windows.index_build.win->top + 1);
  const std::size_t at = row.find("Making Index ");
  if (at == std::string::npos) return;
  // Fifteen characters are the 13 of "Making Index " and two digits; a one-digit number leaves a
  // blank, trimmed below.
  std::string line = row.substr(at, 15);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // Progress may be reported many times for one index, so a line is kept only when it differs from
  // the last.
  if (g_made.empty() || g_made.back() != line) g_made.push_back(line);
}

TEST_F(DbUtilities, CreateNewIndexFileCountsUpTheIndexesAndEndsAllDone) {
  fill(6);
  const std::vector<std::string> before = records_checked();
  // g_made outlives a test, so it is emptied before the hook is set.
  g_made.clear();
  db_set_progress(record_making);
  std::string result;
  bool warned = false;
  // The warning and the closing lines are on screen only until the key is given, so they are
  // copied first.
  steps({[&] {
    result = console_memory_row_text(session.windows.index_build.win->top + 3) +
             console_memory_row_text(session.windows.index_build.win->top + 5);
    warned = on_screen("IMPORTANT!") && on_screen("Do NOT Interrupt!");
    press(" ");
  }});
  util_create_index_file();
  // Unhooked at once, or builds in later tests would go on calling record_making.
  db_set_progress(nullptr);
  std::vector<std::string> want;
  for (int i = 1; i <= 12; ++i) want.push_back("Making Index " + std::to_string(i));
  // Exactly twelve lines in rising order: an index skipped, repeated or built out of turn fails
  // here.
  EXPECT_EQ(g_made, want);
  EXPECT_NE(result.find("ALL DONE!"), std::string::npos);
  EXPECT_NE(result.find("-Press any key-"), std::string::npos);
  EXPECT_TRUE(warned);
  EXPECT_FALSE(on_screen("IMPORTANT!"));
  EXPECT_EQ(records_checked(), before);
}

TEST_F(DbUtilities, CreateNewIndexFileBringsBackAMissingOrDamagedIndexFile) {
  fill(5);
  const std::vector<std::string> before = records_checked();
  for (const char* damage : {"missing", "garbage"}) {
    SCOPED_TRACE(damage);
    // Both rounds remove the index file; the second then puts 3000 bytes of rubbish in its place.
    // The records must come from the data file alone.
    std::filesystem::remove(host("DATA/KIVDAT.IDX"));
    if (std::string(damage) == "garbage") write_host("DATA/KIVDAT.IDX", std::string(3000, 'x'));
    steps({[] { press(" "); }});
    util_create_index_file();
    EXPECT_EQ(records_checked(), before);
    ASSERT_EQ(catalog_open(), 0);
    EXPECT_EQ(count_records(), static_cast<int32_t>(before.size()));
    catalog_close();
  }
}

TEST_F(DbUtilities, CreateNewIndexFileWithoutACatalogueOffersItAndDoesNothingWhenDeclined) {
  ASSERT_EQ(db_destroy(session.settings.db_base_path), kDbSuccess);
  // The blank passes a first notice and the n declines the offer to create the catalogue.
  steps({[] { press(" "); }, [] { press("n"); }});
  util_create_index_file();
  EXPECT_FALSE(std::filesystem::exists(host("DATA/KIVDAT.DB")));
  EXPECT_FALSE(on_screen("does not exist"));
}

TEST_F(DbUtilities, RebuildDataFileAnsweredNoChangesNothing) {
  fill(6);
  const std::string data = read_host("DATA/KIVDAT.DB"), index = read_host("DATA/KIVDAT.IDX");
  bool warned = false;
  steps({[&] {
    warned = on_screen("Knowing this, do you STILL want to REBUILD?") && on_screen("<Y>es/<N>o");
    // The x is neither answer and must be passed over; the n then ends the question.
    press("xn");
  }});
  // Declining counts as success; -1 is returned when the copy fails.
  EXPECT_EQ(util_rebuild_data_file(), 0);
  EXPECT_TRUE(warned);
  EXPECT_EQ(read_host("DATA/KIVDAT.DB"), data);
  EXPECT_EQ(read_host("DATA/KIVDAT.IDX"), index);
  EXPECT_FALSE(on_screen("STILL want"));
}

TEST_F(DbUtilities, RebuildDataFileKeepsTheRecordsInPhysicalOrderAndDropsTheFreeSpace) {
  fill(9);
  const std::vector<std::string> before = records_checked();
  const auto size_before = data_size();
  std::string result;
  steps({[] { press("y"); },
         [&] {
           result = console_memory_row_text(session.windows.index_build.win->top + 3);
           press(" ");
         }});
  EXPECT_EQ(util_rebuild_data_file(), 0);
  EXPECT_NE(result.find("ALL DONE!"), std::string::npos);
  EXPECT_EQ(records_checked(), before);
  // The three deleted headers left gaps that the copy does not take over, so the file must shrink.
  EXPECT_LT(data_size(), size_before);
  // KIVDAT1 is the working copy's name; neither of its files may stay behind.
  EXPECT_FALSE(std::filesystem::exists(host("DATA/KIVDAT1.DB")));
  EXPECT_FALSE(std::filesystem::exists(host("DATA/KIVDAT1.IDX")));
}

TEST_F(DbUtilities, RebuildDataFileThatCannotCopyAbortsAndLeavesTheCatalogue) {
  fill(3);
  const std::vector<std::string> before = records_checked();
  const std::string data = read_host("DATA/KIVDAT.DB");
  // A directory where the copy's data file would go.
  std::filesystem::create_directory(host("DATA/KIVDAT1.DB"));
  std::string result;
  steps({[] { press("y"); },
         [] { press(" "); },  // the engine's error
         [&] {
           result = console_memory_row_text(session.windows.index_build.win->top + 3);
           press(" ");
         }});
  EXPECT_EQ(util_rebuild_data_file(), -1);
  EXPECT_NE(result.find("ABORTING!"), std::string::npos);
  // Byte for byte the same, so the original is not touched before the copy has succeeded.
  EXPECT_EQ(read_host("DATA/KIVDAT.DB"), data);
  EXPECT_EQ(records_checked(), before);
}

TEST_F(DbUtilities, DestroyWantsCtrlDAndEscLeavesEverything) {
  fill(2);
  bool warned = false;
  steps({[&] {
    warned = on_screen("This selection will DESTROY the") &&
             on_screen("Otherwise press <CTRL-D> to continue");
    // A y is not enough to destroy anything; the Esc after it leaves.
    press("y\x1b");
  }});
  util_destroy_catalog();
  EXPECT_TRUE(warned);
  EXPECT_TRUE(std::filesystem::exists(host("DATA/KIVDAT.DB")));
  EXPECT_FALSE(on_screen("DESTROY"));

  // Character 4 is Ctrl-D, the one confirmation that is accepted.
  press("\x04");
  util_destroy_catalog();
  EXPECT_FALSE(std::filesystem::exists(host("DATA/KIVDAT.DB")));
  EXPECT_FALSE(std::filesystem::exists(host("DATA/KIVDAT.IDX")));
  // The next command offers to create it.
  bool offered = false;
  steps({[] { press(" "); },
         [&] {
           offered = on_screen("C:\\DATA\\kivdat.db does not exist.");
           press("n");
         }});
  EXPECT_EQ(catalog_check(), -1);
  EXPECT_TRUE(offered);

  // Destroying what is not there says so and waits once more.
  steps({[] { press("\x04"); },
         [] { EXPECT_TRUE(on_screen("File not found ..")); press(" "); },
         [] { press(" "); }});
  util_destroy_catalog();
  // All three steps were used, which proves that the extra wait took place.
  EXPECT_TRUE(pending.empty());
}

TEST_F(DbUtilities, CreateNewDatabaseReplacesTheCatalogueWithAnEmptyOne) {
  fill(4);
  const std::vector<std::string> before = records_checked();
  // Four diskettes make eight records, and the header of diskette 3 is deleted.
  ASSERT_EQ(before.size(), 7u);
  press("\x1b");
  util_create_catalog();
  EXPECT_EQ(records_checked(), before);
  press("\x04");
  util_create_catalog();
  // records_checked also opens the database and runs the engine's check, so the new catalogue is
  // sound as well as empty.
  EXPECT_TRUE(records_checked().empty());
}

}  // namespace
}  // namespace kiv
