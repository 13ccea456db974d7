/*
 * Drives the engine's public calls on small catalogues and checks return values, error codes,
 * record order and the files left on disk. make() hands a test an open four-record catalogue on
 * T:, the drive whose files appear under dir_ on the host. Tests that damage or remove a file
 * close the catalogue first, change the file through the host, then reopen it to see what the
 * engine makes of it. An open can return a handle and still set db_error(), so both are checked.
 * Listings come from list_field() and the structural check from check_text(), where an empty text
 * means no problems.
 */
#include "engine_fixture.h"

namespace kiv {
namespace {

// The order fixes the field numbers: name is 0, tray 1, note 2. The listings below ask for field
// 0, so they show names.
const Values kFields{"name", "tray", "note"};

class DatabaseTest : public EngineTest {
 protected:
  // The names go in unsorted, so physical order (delta, alpha, charlie, bravo) can be told from
  // name order. All share tray 1, which leaves ByTray to order them by its second field. ByName
  // becomes index 1 and ByTray index 2, after the physical index at 0. The handle comes back open,
  // and the caller closes it before touching the files.
  db_handle make(const char* name = "T:\\CAT") {
    db_handle db = db_create(name, 0, kFields.get());
    EXPECT_NE(db, nullptr) << db_error();
    EXPECT_EQ(db_create_index(db, "ByName", Values{"name"}.get()), 1);
    EXPECT_EQ(db_create_index(db, "ByTray", Values{"tray", "name"}.get()), 1);
    for (const char* n : {"delta", "alpha", "charlie", "bravo"})
      EXPECT_EQ(db_add(db, nullptr, Values{n, "1", ""}.get()), 1);
    return db;
  }
};

TEST_F(DatabaseTest, MissingIndexFileFallsBackToPhysicalIndex) {
  ASSERT_EQ(db_close(make()), 1);
  std::filesystem::remove(dir_ + "/CAT.IDX");
  db_handle db = db_open("T:\\CAT");
  ASSERT_NE(db, nullptr);
  // The open succeeds on the data file alone; the error code is the only sign that the indexes are
  // gone.
  EXPECT_EQ(db_error(), kDbBadIndexFile);
  EXPECT_STREQ(db_index_name(db, 0), kPhysicalIndexName);
  EXPECT_EQ(db_index_name(db, 1), nullptr);
  EXPECT_EQ(db_get_index(db, "ByName"), nullptr);
  // A lookup by name repeats the reason the index is absent, not kDbNoSuchIndex as on a catalogue
  // whose index file is sound.
  EXPECT_EQ(db_error(), kDbBadIndexFile);
  index_handle phys = db_get_index(db, kPhysicalIndexName);
  EXPECT_EQ(list_field(db, phys, 0), (std::vector<std::string>{"delta", "alpha", "charlie", "bravo"}));
  // Without free-space entries nothing can be freed: the record stays.
  ASSERT_EQ(db_first(db, phys), 1);
  EXPECT_EQ(db_delete(db, phys), -1);
  EXPECT_EQ(db_error(), kDbTree);
  // Adding still works in this state, and the listing by name further down must include echo.
  EXPECT_EQ(db_add(db, nullptr, Values{"echo", "2", ""}.get()), 1);

  // The new index file starts without the old definitions, so ByName has to be defined again. It
  // is filled from the data file, where delta is still present because its delete failed.
  ASSERT_EQ(db_recreate_index_file(db, 512, 1), 1);
  ASSERT_EQ(db_create_index(db, "ByName", Values{"name"}.get()), 1);
  index_handle by_name = db_get_index(db, "byname");
  ASSERT_NE(by_name, nullptr);
  EXPECT_EQ(list_field(db, by_name, 0),
            (std::vector<std::string>{"alpha", "bravo", "charlie", "delta", "echo"}));
  EXPECT_EQ(check_text(db), "");
}

TEST_F(DatabaseTest, DamagedIndexFileFallsBackToo) {
  ASSERT_EQ(db_close(make()), 1);
  auto idx = file_bytes("CAT.IDX");
  // Flipping bits with XOR changes the byte whatever it held, so the damage cannot turn out to be
  // a no-op.
  idx[24] ^= 0x55;  // header check word
  write_file("CAT.IDX", idx);
  db_handle db = db_open("T:\\CAT");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db_error(), kDbBadIndexFile);
  EXPECT_EQ(db_create_index(db, "X", Values{"name"}.get()), -1);
  // With 0 as the last argument an existing index file is not replaced, even a damaged one; the
  // other tests pass 1.
  EXPECT_EQ(db_recreate_index_file(db, 512, 0), -1);
  EXPECT_EQ(db_error(), kDbIndexExists);
}

TEST_F(DatabaseTest, DefinitionNamingUnknownFieldIsDamage) {
  ASSERT_EQ(db_close(make()), 1);
  auto idx = file_bytes("CAT.IDX");
  std::string bytes(idx.begin(), idx.end());
  // The explicit length of 9 (4 + 1 + 4) keeps the zero byte between the two field names in the
  // search text; without it the literal would end after "tray".
  size_t at = bytes.find(std::string("tray\0name", 9));
  ASSERT_NE(at, std::string::npos);
  idx[at] = 'X';  // "Xray" is no field; key order is unchanged
  write_file("CAT.IDX", idx);
  db_handle db = db_open("T:\\CAT");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db_error(), kDbBadIndexFile);
  // One bad definition sets aside the whole index file: ByName, which was not touched, is gone
  // too.
  EXPECT_EQ(db_index_name(db, 1), nullptr);
}

// The check passes exactly when a reader finds the physical index by its name.
TEST_F(DatabaseTest, CheckRefusesAPhysicalIndexReadersCannotName) {
  // Offset 8 is the space between the words. Changing the first letter to Q breaks the name, while
  // a small p still passes because index names are matched without regard to case.
  const struct {
    size_t at;  // in "Physical Index"
    uint8_t byte;
    bool passes;
  } cases[] = {{8, 0xFF, false}, {0, 'Q', false}, {0, 'p', true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    ASSERT_EQ(db_close(make()), 1);
    auto idx = file_bytes("CAT.IDX");
    size_t at = std::string(idx.begin(), idx.end()).find(std::string("\0Physical Index\0", 16));
    ASSERT_NE(at, std::string::npos);
    // The match starts at the zero byte before the name, hence the extra 1: for offset 8 the byte
    // changed is at + 9.
    idx[at + 1 + c.at] = c.byte;  // key order among the definitions is unchanged
    write_file("CAT.IDX", idx);
    db_handle db = db_open_read_only("T:\\CAT");
    ASSERT_NE(db, nullptr);
    // The open itself does not object to the altered name; only the check and the lookup by name
    // show it.
    EXPECT_EQ(db_error(), 0);
    std::string problems = check_text(db);
    if (c.passes) {
      EXPECT_EQ(problems, "");
    } else {
      EXPECT_NE(problems.find("definitions: index 0: the physical index is named"), std::string::npos) << problems;
    }
    EXPECT_EQ(db_get_index(db, kPhysicalIndexName) != nullptr, c.passes);
    ASSERT_EQ(db_close(db), 1);
    // The next case builds CAT afresh, so this one must be closed and removed first.
    ASSERT_EQ(db_destroy("T:\\CAT"), 1);
  }
}

TEST_F(DatabaseTest, OneDatabaseIsOpenOnceUnderAnySpelling) {
  db_handle db = make();
  ASSERT_EQ(dos_mkdir("T:\\SUB"), 0);
  // From T:\SUB both "..\Cat" and the drive-relative "T:..\CAT.XYZ" lead back to T:\CAT. The
  // extension and the letter case play no part in telling databases apart.
  ASSERT_EQ(dos_chdir("T:\\SUB"), 0);
  for (const char* name : {"T:\\CAT", "t:/cat.db", "..\\Cat", "T:..\\CAT.XYZ"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(db_open(name), nullptr);
    EXPECT_EQ(db_error(), kDbInUse);
  }
  EXPECT_EQ(db_create("..\\CAT", 0, kFields.get()), nullptr);
  EXPECT_EQ(db_error(), kDbInUse);
  EXPECT_EQ(db_destroy("T:\\CAT"), -1);
  EXPECT_EQ(db_error(), kDbInUse);
  // No OTHER was created, yet the answer is kDbInUse: the open target is reported rather than the
  // missing source.
  EXPECT_EQ(db_rename("OTHER", "..\\CAT"), -1);
  EXPECT_EQ(db_error(), kDbInUse);
  EXPECT_EQ(db_initialize(22, 512), -1);
  EXPECT_EQ(db_error(), kDbAlreadyInitialized);
  EXPECT_EQ(db_close(db), 1);
}

// An index handle is good only with the database it came from, and only until that database's
// index file is recreated. A closed database handle must be answered with an error by later calls,
// including a second close.
TEST_F(DatabaseTest, StaleHandlesAreRefused) {
  db_handle db = make();
  db_handle other = db_create("T:\\OTHER", 0, kFields.get());
  ASSERT_NE(other, nullptr);
  index_handle by_name = db_get_index(db, "ByName");
  EXPECT_EQ(db_first(other, by_name), -1);
  EXPECT_EQ(db_error(), kDbBadIndex);
  ASSERT_EQ(db_recreate_index_file(db, 512, 1), 1);
  EXPECT_EQ(db_first(db, by_name), -1);
  EXPECT_EQ(db_error(), kDbBadIndex);
  ASSERT_EQ(db_close(db), 1);
  EXPECT_EQ(db_close(db), -1);
  EXPECT_EQ(db_error(), kDbBadHandle);
  EXPECT_EQ(db_field_count(db), -1);
  EXPECT_EQ(db_add(db, nullptr, kFields.get()), -1);
  EXPECT_EQ(db_error(), kDbBadHandle);
  EXPECT_EQ(db_close(other), 1);
}

TEST_F(DatabaseTest, BadNamesAreRefused) {
  // In turn: a name over eight characters, an extension over three, a path that climbs above the
  // root, and a drive of two letters.
  for (const char* name : {"T:\\TOOLONGNAME", "T:\\CAT.LONGX", "T:\\..\\CAT", "TT:\\CAT"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(db_create(name, 0, kFields.get()), nullptr);
    EXPECT_EQ(db_error(), kDbBadName);
    EXPECT_EQ(db_open(name), nullptr);
    EXPECT_EQ(db_error(), kDbBadName);
  }
  EXPECT_EQ(db_open("T:\\NOSUCH"), nullptr);
  EXPECT_EQ(db_error(), kDbNotFound);
  EXPECT_EQ(db_destroy("T:\\NOSUCH"), -1);
  EXPECT_EQ(db_error(), kDbNotFound);
  EXPECT_EQ(db_create("T:\\BIG", 1024, kFields.get()), nullptr);
  EXPECT_EQ(db_error(), kDbBlockTooBig);
  // A refused create must leave neither file behind.
  EXPECT_FALSE(host_exists("BIG.DB"));
  EXPECT_FALSE(host_exists("BIG.IDX"));
}

TEST_F(DatabaseTest, CopyToItselfIsRefused) {
  ASSERT_EQ(db_close(make()), 1);
  // The bare name is resolved against the current directory before the two are compared, and the
  // extension is ignored, so both pairs here name one database.
  EXPECT_EQ(db_copy("CAT", "T:\\cat.db", nullptr, 0), -1);
  EXPECT_EQ(db_error(), kDbCopyToSelf);
  EXPECT_EQ(db_copy("T:\\CAT", "T:\\.\\CAT.OLD", nullptr, 0), -1);
  EXPECT_EQ(db_error(), kDbCopyToSelf);
}

TEST_F(DatabaseTest, CopyKeepsRecordsAndIndexesAndDropsFreeSpace) {
  db_handle db = make();
  index_handle by_name = db_get_index(db, "ByName");
  // A key is a list of strings ended by a null pointer.
  const char* const alpha[] = {"alpha", nullptr};
  ASSERT_EQ(db_find(db, by_name, alpha), 2);
  ASSERT_EQ(db_delete(db, by_name), 1);
  ASSERT_EQ(db_close(db), 1);
  // The progress callback is a lambda without captures, so it can only reach a static. The count
  // is reset in a separate statement because a static's initializer runs just once.
  static int32_t last_count;
  last_count = 0;
  db_set_progress([](int32_t n) { last_count = n; });
  ASSERT_EQ(db_copy("T:\\CAT", "T:\\COPY", "ByName", 0), 1);
  // Four records less the deleted alpha.
  EXPECT_EQ(last_count, 3);
  db_handle copy = db_open("T:\\COPY");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(db_error(), 0);
  // Added in name order, so the physical order is the name order.
  EXPECT_EQ(list_field(copy, db_get_index(copy, kPhysicalIndexName), 0),
            (std::vector<std::string>{"bravo", "charlie", "delta"}));
  EXPECT_EQ(list_field(copy, db_get_index(copy, "bytray"), 0),
            (std::vector<std::string>{"bravo", "charlie", "delta"}));
  EXPECT_EQ(check_text(copy), "");
  EXPECT_EQ(db_check(copy).free_blocks, 0);
  EXPECT_EQ(db_close(copy), 1);
  // A sound index file that lacks the named index is an error, unlike a missing index file, where
  // the copy falls back to physical order.
  EXPECT_EQ(db_copy("T:\\CAT", "T:\\COPY2", "NoSuch", 0), -1);
  EXPECT_EQ(db_error(), kDbNoSuchIndex);
}

TEST_F(DatabaseTest, PhysicalCopyRebuildsTheDataFileWithoutIndexFile) {
  db_handle db = make();
  index_handle phys = db_get_index(db, kPhysicalIndexName);
  ASSERT_EQ(db_first(db, phys), 1);
  ASSERT_EQ(db_delete(db, phys), 1);  // "delta"
  ASSERT_EQ(db_close(db), 1);
  size_t before = file_bytes("CAT.DB").size();
  // The record of free space goes with this file, so the copy has to tell delta's freed block from
  // live records by the data file alone.
  std::filesystem::remove(dir_ + "/CAT.IDX");
  // The index asked for cannot be had without the index file: physical order.
  ASSERT_EQ(db_copy("T:\\CAT", "T:\\NEWCAT", "ByName", 0), 1);
  // Smaller because the space delta held is not carried over.
  EXPECT_LT(file_bytes("NEWCAT.DB").size(), before);
  db_handle copy = db_open("T:\\NEWCAT");
  ASSERT_NE(copy, nullptr);
  // No error here means the copy got a usable index file of its own, although its source had none.
  EXPECT_EQ(db_error(), 0);
  EXPECT_EQ(db_index_name(copy, 1), nullptr);  // no index definitions came along
  EXPECT_EQ(list_field(copy, db_get_index(copy, kPhysicalIndexName), 0),
            (std::vector<std::string>{"alpha", "charlie", "bravo"}));
  EXPECT_EQ(check_text(copy), "");
}

TEST_F(DatabaseTest, RenameAndDestroyMoveBothFiles) {
  ASSERT_EQ(db_close(make()), 1);
  ASSERT_EQ(db_rename("T:\\CAT", "T:\\NEW"), 1);
  EXPECT_FALSE(host_exists("CAT.DB"));
  EXPECT_TRUE(host_exists("NEW.DB"));
  EXPECT_TRUE(host_exists("NEW.IDX"));
  // CAT no longer exists under its old name, so there is nothing to rename.
  EXPECT_EQ(db_rename("T:\\CAT", "T:\\NEW2"), -1);
  EXPECT_EQ(db_error(), kDbCannotRename);
  ASSERT_EQ(db_close(db_create("T:\\OTHER", 0, kFields.get())), 1);
  EXPECT_EQ(db_rename("T:\\OTHER", "T:\\NEW"), -1);  // would replace NEW
  EXPECT_EQ(db_error(), kDbCannotRename);
  EXPECT_TRUE(host_exists("OTHER.DB"));
  db_handle db = db_open("T:\\NEW");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(list_field(db, db_get_index(db, "ByName"), 0),
            (std::vector<std::string>{"alpha", "bravo", "charlie", "delta"}));
  ASSERT_EQ(db_close(db), 1);
  ASSERT_EQ(db_destroy("T:\\NEW"), 1);
  EXPECT_FALSE(host_exists("NEW.DB"));
  EXPECT_FALSE(host_exists("NEW.IDX"));
}

TEST_F(DatabaseTest, IndexDefinitionErrors) {
  db_handle db = make();
  EXPECT_EQ(db_create_index(db, "BYNAME", Values{"note"}.get()), -1);
  EXPECT_EQ(db_error(), kDbDuplicateIndex);
  EXPECT_EQ(db_create_index(db, "ByNote", Values{"nothing"}.get()), -1);
  EXPECT_EQ(db_error(), kDbNotAField);
  // The index name counts towards the length of a stored key, so a name this long is refused.
  std::string long_name(600, 'n');
  EXPECT_EQ(db_create_index(db, long_name.c_str(), Values{"note"}.get()), -1);
  EXPECT_EQ(db_error(), kDbKeyTooLong);
  // ByName and ByTray hold numbers 1 and 2, so these 61 fill 3 to 63; with the physical index at 0
  // that makes 64, the limit. The refused definitions above used up no number, or I63 would not
  // get 63.
  for (int i = 3; i <= 63; ++i)
    ASSERT_EQ(db_create_index(db, ("I" + std::to_string(i)).c_str(), Values{"note"}.get()), 1) << i;
  EXPECT_EQ(db_create_index(db, "OneTooMany", Values{"note"}.get()), -1);
  EXPECT_EQ(db_error(), kDbTooManyIndexes);
  EXPECT_EQ(db_get_index(db, "NoSuch"), nullptr);
  EXPECT_EQ(db_error(), kDbNoSuchIndex);
  // The definitions come back on reopening, numbered as before.
  ASSERT_EQ(db_close(db), 1);
  db = db_open("T:\\CAT");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db_error(), 0);
  EXPECT_EQ(db_get_index(db, "i63")->number, 63);
  EXPECT_EQ(db_get_index(db, "ByTray")->number, 2);
  EXPECT_EQ(check_text(db), "");
}

// Indexes defined in a row share one reading of the data file; a change in
// between, even one in place that keeps the file's length, is seen by the next.
TEST_F(DatabaseTest, AnIndexDefinedAfterAChangeListsIt) {
  db_handle db = make();
  ASSERT_EQ(db_create_index(db, "ByNote", Values{"note"}.get()), 1);
  index_handle by_name = db_get_index(db, "ByName");
  ASSERT_EQ(db_find(db, by_name, Values{"charlie"}.get()), 2);
  ASSERT_EQ(db_modify(db, by_name, Values{"charly", "1", ""}.get()), 1);  // shorter: stays in place
  ASSERT_EQ(db_add(db, nullptr, Values{"echo", "2", "x"}.get()), 1);
  // The first four notes are empty, so those records tie and fall back to name order; echo, with
  // note "x", comes last. A stale reading would show charlie and miss echo.
  ASSERT_EQ(db_create_index(db, "ByNote2", Values{"note", "name"}.get()), 1);
  ASSERT_EQ(db_create_index(db, "ByTray2", Values{"tray", "name"}.get()), 1);
  EXPECT_EQ(list_field(db, db_get_index(db, "ByNote2"), 0),
            (std::vector<std::string>{"alpha", "bravo", "charly", "delta", "echo"}));
  EXPECT_EQ(list_field(db, db_get_index(db, "ByTray2"), 0),
            (std::vector<std::string>{"alpha", "bravo", "charly", "delta", "echo"}));
  // The handle still stands on the record found and modified above; the add and the new
  // definitions in between have not moved it.
  ASSERT_EQ(db_delete(db, by_name), 1);  // charly
  // The rebuild must keep the definitions and must not bring the deleted record back.
  ASSERT_EQ(db_rebuild_indexes(db, 512), 1) << db_error_text(db_error());
  const std::vector<std::string> left{"alpha", "bravo", "delta", "echo"};
  for (const char* name : {"ByName", "ByNote2", "ByTray2"}) EXPECT_EQ(list_field(db, db_get_index(db, name), 0), left) << name;
  EXPECT_EQ(check_text(db), "");
}

TEST_F(DatabaseTest, DefinitionIsStoredAsGiven) {
  db_handle db = make();
  ASSERT_EQ(db_create_index(db, "ByNote", Values{"NOTE", "Name"}.get()), 1);
  ASSERT_EQ(db_close(db), 1);
  auto idx = file_bytes("CAT.IDX");
  // Length 18 counts the four zero bytes: 1 + 6 + 1 + 4 + 1 + 4 + 1. The field names keep the
  // caller's letter case in the file.
  const std::string definition("\0ByNote\0NOTE\0Name\0", 18);
  EXPECT_NE(std::string(idx.begin(), idx.end()).find(definition), std::string::npos);
  db = db_open("T:\\CAT");
  ASSERT_NE(db, nullptr);
  index_handle by_note = db_get_index(db, "bynote");
  ASSERT_NE(by_note, nullptr);
  // Matching the fields ignores case: NOTE is field 2 and Name is field 0.
  EXPECT_EQ(by_note->key_fields, (std::vector<int>{2, 0}));
  EXPECT_EQ(db_close(db), 1);
}

TEST_F(DatabaseTest, WarningsPastTheFirstAreCountedInOneLine) {
  struct Case {
    // The expected w19 shows that twenty warnings are kept word for word. The twenty-first turns
    // into a count, and the count's wording changes between one and several.
    size_t given;
    const char* last_line;
  } cases[] = {{kMaxWarnings, "w19\n"}, {kMaxWarnings + 1, "and 1 more like it\n"},
               {kMaxWarnings + 2, "and 2 more like these\n"}};
  for (const Case& c : cases) {
    db_clear_warnings();
    for (size_t i = 0; i < c.given; ++i) add_warning("w" + std::to_string(i));
    const std::string shown = db_warnings();
    // The search starts before the final newline, so it finds the one ending the line before; the
    // text after that is the last line.
    EXPECT_EQ(shown.substr(shown.rfind('\n', shown.size() - 2) + 1), c.last_line) << c.given;
  }
  // The warnings are shared state, so they are cleared before each case and again here to leave
  // none for later tests.
  db_clear_warnings();
}

TEST_F(DatabaseTest, ErrorMessages) {
  EXPECT_STREQ(db_error_message(0), "Unknown Error.. ");
  EXPECT_STREQ(db_error_message(kDbCopyToSelf), "Can't copy database to itself ..");
  EXPECT_STREQ(db_error_message(kDbAlreadyInitialized), "Already initialized ..");
  // Codes without a message of their own, negative ones included, share one text, while 0 has its
  // own.
  EXPECT_STREQ(db_error_message(23), "Unknown internal error ..");
  EXPECT_STREQ(db_error_message(-1), "Unknown internal error ..");
}

}  // namespace
}  // namespace kiv
