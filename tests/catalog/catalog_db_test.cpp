/*
 * Checks how the catalogue is created, opened, checked and closed, on a scratch directory that
 * stands in for drive C:. catalog_create leaves the new catalogue closed; catalog_open puts the
 * database and index handles into the session, and catalog_close clears them again. Calls that
 * show an error or ask a question wait for a key, so their answers are queued with steps
 * beforehand. Screen text is gathered inside those steps, while the message is still up, and
 * judged after the call returns.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "catalog_fixture.h"

namespace kiv {
namespace {

using CatalogDb = CatalogTest;

void press(const char* keys) { console_memory_push_text(keys); }

// Neither DATA nor CAT exists yet, so creating the catalogue has to make both levels.
TEST_F(CatalogDb, CreateMakesTheDirectoriesAllFieldsAndTwelveIndexes) {
  set_data_path("C:\\DATA\\CAT");
  ASSERT_EQ(catalog_create(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(host("DATA/CAT")));
  // The window's cells still hold the text of the last step after the command has ended.
  EXPECT_EQ(column_of(session.windows.index_build.win, 1, "Making Index 12"), 13u);  // centred

  db_handle db = db_open(session.settings.db_base_path);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db_field_count(db), kFieldCount);
  const char* const* names = db_field_names(db);
  for (int i = 0; i < kFieldCount; ++i) EXPECT_STREQ(names[i], kFieldNames[i]);
  // The indexes are numbered from 1 in the order they are made, which is not the order of their
  // names: Idex4 is the seventh. Past the twelfth the name is null.
  const char* order[] = {"Idex1", "Idex1a", "Idex6", "Idex6a", "Idex7", "Idex7a",
                         "Idex4", "Idex8",  "Idex2", "Idex3",  "Idex5", "Idex9"};
  for (int i = 0; i < 12; ++i) EXPECT_STREQ(db_index_name(db, i + 1), order[i]);
  EXPECT_EQ(db_index_name(db, 13), nullptr);
  // Index names are found whatever their case.
  EXPECT_NE(db_get_index(db, "idex9"), nullptr);
  // The tray comes first in the key, so this index sorts by tray and then by disk number.
  EXPECT_STREQ(db_index_key_field(db, db_get_index(db, "Idex9"), 0), "disktray");
  EXPECT_STREQ(db_index_key_field(db, db_get_index(db, "Idex9"), 1), "diskno");
  EXPECT_TRUE(db_check(db).ok());
  ASSERT_EQ(db_close(db), kDbSuccess);
}

TEST_F(CatalogDb, OpenFetchesTheElevenHandlesAndCloseForgetsThem) {
  ASSERT_EQ(catalog_create(), 0);
  ASSERT_EQ(catalog_open(), 0);
  ASSERT_NE(session.catalog_db, nullptr);
  const CatalogIndexes& ix = session.ix;
  for (index_handle h : {ix.by_disk, ix.entries_by_disk, ix.by_tray, ix.by_title, ix.by_filename, ix.by_label_date, ix.by_category,
                         ix.entries_by_category, ix.by_subject, ix.entries_by_subject, ix.headers})
    EXPECT_NE(h, nullptr);
  // Idex9 does exist here, since catalog_create makes all twelve. A null handle therefore does not
  // mean that the index is missing, only that catalog_open does not fetch it.
  EXPECT_EQ(ix.by_tray_and_disk, nullptr);
  catalog_close();
  EXPECT_EQ(session.catalog_db, nullptr);
  EXPECT_EQ(session.ix.by_disk, nullptr);
  // Closed for real: the engine lets it be destroyed.
  EXPECT_EQ(db_destroy(session.settings.db_base_path), kDbSuccess);
}

TEST_F(CatalogDb, ACatalogueAnotherProgramHoldsIsRefusedWithTheCause) {
  ASSERT_EQ(catalog_create(), 0);
  // Two pipes keep the processes in step: a byte on ready says that the child has the catalogue
  // open, and one on go lets the child end once the parent has been refused.
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    db_handle db = db_open(session.settings.db_base_path);
    char c = db ? '1' : '0';
    // The read blocks and so keeps the database open until the parent writes. _exit then ends the
    // child without the exit handlers and buffered output it inherited from the test program.
    if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) < 0) _exit(3);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  bool shown = false;
  steps({[&] {
    shown = on_screen("Cannot destroy a database in use ..") &&
            on_screen("in use by another program (process " + std::to_string(pid) + ")");
    press(" ");
  }});
  EXPECT_EQ(catalog_open(), -1);
  EXPECT_TRUE(shown);
  EXPECT_EQ(session.catalog_db, nullptr);
  ASSERT_EQ(write(go[1], "g", 1), 1);
  int status = 0;
  // Waiting for the child to end comes before the reopening below, which would otherwise race with
  // its exit.
  waitpid(pid, &status, 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  // Once the other program has gone, the catalogue opens.
  ASSERT_EQ(catalog_open(), 0);
  catalog_close();
}

// Reading and writing are told apart: the check and the read-only open accept files without write
// permission, and only the ordinary open refuses them.
TEST_F(CatalogDb, AReadOnlyCatalogueOpensForReportsAndRefusesAWriterWithTheCause) {
  ASSERT_EQ(catalog_create(), 0);
  for (const char* f : {"DATA/KIVDAT.DB", "DATA/KIVDAT.IDX"})
    std::filesystem::permissions(host(f), std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                              std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
  // No keys are queued here, because a read-only catalogue must pass the check without a question.
  EXPECT_EQ(catalog_check(), 0);
  ASSERT_EQ(catalog_open_read_only(), 0);
  EXPECT_NE(session.ix.by_disk, nullptr);
  catalog_close();
  bool shown = false;
  steps({[&] {
    shown = on_screen("the file is read-only");
    press(" ");
  }});
  EXPECT_EQ(catalog_open(), -1);
  EXPECT_TRUE(shown);
}

TEST_F(CatalogDb, OpenWithAMissingIndexShowsTheErrorAndLeavesNothingOpen) {
  ASSERT_EQ(make_dir("C:\\DATA"), 0);
  // Built directly through the engine, since catalog_create would make every index. All of them
  // share one key field, as opening looks them up by name.
  db_handle db = db_create(session.settings.db_base_path, 0, kFieldNames);
  ASSERT_NE(db, nullptr);
  // Every index but Idex4, the last one fetched; Idex9 alone may be missing.
  const char* keys[] = {"header", nullptr};
  for (const char* name : {"Idex1", "Idex1a", "Idex2", "Idex3", "Idex5", "Idex6", "Idex6a",
                           "Idex7", "Idex7a", "Idex8"})
    ASSERT_EQ(db_create_index(db, name, keys), kDbSuccess);
  ASSERT_EQ(db_close(db), kDbSuccess);

  bool error_shown = false;
  steps({[&] {
    error_shown = on_screen("ERROR ERROR") &&
                  on_screen("Use of UNKNOWN index name or File is Empty ..");
    press(" ");
  }});
  EXPECT_EQ(catalog_open(), -1);
  EXPECT_TRUE(error_shown);
  EXPECT_EQ(session.catalog_db, nullptr);
  EXPECT_FALSE(on_screen("ERROR ERROR"));
  // The engine refuses to destroy a database that is open, so success shows that the failed open
  // let go of it. It also clears the way for the new catalogue below.
  EXPECT_EQ(db_destroy(session.settings.db_base_path), kDbSuccess);

  // With Idex4 added it opens, Idex9 or not.
  db = db_create(session.settings.db_base_path, 0, kFieldNames);
  for (const char* name : {"Idex1", "Idex1a", "Idex2", "Idex3", "Idex4", "Idex5", "Idex6",
                           "Idex6a", "Idex7", "Idex7a", "Idex8"})
    ASSERT_EQ(db_create_index(db, name, keys), kDbSuccess);
  ASSERT_EQ(db_close(db), kDbSuccess);
  ASSERT_EQ(catalog_open(), 0);
  catalog_close();
}

TEST_F(CatalogDb, CheckOnAMissingCatalogueOffersToCreateIt) {
  // Declined: other keys only beep, nothing is made.
  std::string error_text, question;
  steps({[&] {
           error_text = console_memory_row_text(5);
           press(" ");
         },
         [&] {
           // The question spans two rows, which are joined so that both of its sentences can be
           // looked for in one string.
           question = console_memory_row_text(9) + console_memory_row_text(10);
           // x is neither answer and must leave the question standing; n then declines.
           press("xn");
         }});
  EXPECT_EQ(catalog_check(), -1);
  EXPECT_NE(error_text.find("File not found .."), std::string::npos);
  EXPECT_NE(question.find("C:\\DATA\\kivdat.db does not exist."), std::string::npos);
  EXPECT_NE(question.find("Do you wish to create? <Y/N>"), std::string::npos);
  // Not even the directory may be made when the user declines.
  EXPECT_FALSE(std::filesystem::exists(host("DATA")));
  EXPECT_FALSE(on_screen("does not exist"));

  // Accepted: created, and a second check finds it without asking.
  steps({[] { press(" "); }, [] { press("Y"); }});
  EXPECT_EQ(catalog_check(), 0);
  EXPECT_FALSE(on_screen("Please wait"));
  // An empty script leaves no keys to answer with, so this check must find the catalogue without
  // asking.
  steps({});
  EXPECT_EQ(catalog_check(), 0);
  ASSERT_EQ(catalog_open(), 0);
  EXPECT_TRUE(db_check(session.catalog_db).ok());
  catalog_close();
}

// Another program makes the catalogue while the question stands: the yes
// keeps what it holds instead of making a new, empty one over it.
TEST_F(CatalogDb, ACatalogueMadeWhileTheQuestionStandsIsKept) {
  steps({[] { press(" "); },
         [] {
           // Runs inside the question, between its display and the answer. The catalogue has to be
           // closed again before Y is pressed, as the check goes on in this same process and
           // session.
           ASSERT_EQ(catalog_create(), 0);
           ASSERT_EQ(catalog_open(), 0);
           // The engine takes one string per field and a null to end the list, so the vector holds
           // kFieldCount + 1 pointers.
           std::vector<const char*> values(kFieldCount, "");
           values.push_back(nullptr);
           values[0] = "7";
           ASSERT_EQ(db_add(session.catalog_db, nullptr, values.data()), kDbSuccess);
           catalog_close();
           press("Y");
         }});
  EXPECT_EQ(catalog_check(), 0);
  ASSERT_EQ(catalog_open(), 0);
  index_handle idex1 = db_get_index(session.catalog_db, "Idex1");
  // A result of 1 means that a record was found. First finds one and next does not, so the
  // catalogue holds exactly the record added above.
  EXPECT_EQ(db_first(session.catalog_db, idex1), 1);
  EXPECT_NE(db_next(session.catalog_db, idex1), 1);
  catalog_close();
}

// The steps run Idex1, Idex1a, Idex6, Idex6a. With Idex6 already there the third fails, so Idex1a
// must exist, Idex6a must not, and the window still names step 3.
TEST_F(CatalogDb, CreateIndexesStopsAtTheFirstFailure) {
  ASSERT_EQ(make_dir("C:\\DATA"), 0);
  db_handle db = db_create(session.settings.db_base_path, 0, kFieldNames);
  const char* keys[] = {"header", nullptr};
  ASSERT_EQ(db_create_index(db, "Idex6", keys), kDbSuccess);  // step 3 will clash
  EXPECT_EQ(catalog_create_indexes(db), -1);
  EXPECT_EQ(db_error(), kDbDuplicateIndex);
  EXPECT_NE(window_row(session.windows.index_build.win, 1).find("Making Index 3"), std::string::npos);
  EXPECT_NE(db_get_index(db, "Idex1a"), nullptr);
  EXPECT_EQ(db_get_index(db, "Idex6a"), nullptr);
  ASSERT_EQ(db_close(db), kDbSuccess);
}

TEST_F(CatalogDb, MakePathMakesEachDirectoryAlongThePath) {
  // The first directory is already there, so make_path has to pass over it and make only CAT and
  // SUB.
  ASSERT_EQ(dos_mkdir("C:\\DATA"), 0);
  EXPECT_EQ(make_path("C:\\DATA\\CAT\\SUB"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(host("DATA/CAT/SUB")));
}

// DATA\FILE is an ordinary file, so no directory can be made beneath it.
TEST_F(CatalogDb, MakePathThatCannotBeMadeSaysSoAndStops) {
  std::filesystem::create_directories(host("DATA"));
  { std::FILE* f = std::fopen(host("DATA/FILE").c_str(), "w"); std::fclose(f); }
  std::string message;
  steps({[&] {
    // Row 23 is read before the key is pressed, while the error still stands there.
    message = console_memory_row_text(23);
    press(" ");
  }});
  EXPECT_EQ(make_path("C:\\DATA\\FILE\\CAT"), -1);
  EXPECT_NE(message.find("Path not found/Unable to create directory ..."), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(host("DATA/FILE/CAT")));
  EXPECT_EQ(session.windows.msgline.win->level, 1);  // shown again

  // Longer than a data path may be: refused, nothing made.
  const std::string longer = "C:\\" + std::string(70, 'A');
  // Refusing an overlong path waits for a key as well. This one has 73 characters, the drive
  // prefix of 3 and 70 letters.
  steps({[] { press(" "); }});
  EXPECT_EQ(make_path(longer.c_str()), -1);
}

// A plain file named DATA stands where the directory should go. The path is needed before the
// database, so the command fails there and no database file appears.
TEST_F(CatalogDb, CreateFailsCleanlyWhenTheDataPathCannotBeMade) {
  { std::FILE* f = std::fopen(host("DATA").c_str(), "w"); std::fclose(f); }
  steps({[] { press(" "); }});
  EXPECT_EQ(catalog_create(), -1);
  EXPECT_FALSE(std::filesystem::exists(host("DATA/KIVDAT.DB")));
}

}  // namespace
}  // namespace kiv
