/*
 * Checks the viewer's edit command and its print menu with scripted keys over the eight-record
 * fixture. Each lambda given to steps checks what the keys of the one before did, then types its
 * own. Once the command has ended, stored_field reopens the catalogue and reads what really
 * reached the file.
 */
#include "browse_fixture.h"
#include "engine/fileio.h"

namespace kiv {
namespace {

using ViewerEdit = BrowseTest;

constexpr int kCommentField = 23, kCategoryField = 3, kTitleField = 2;
// Shared by two steps of one test, whose lambdas capture nothing.
int bells = 0;

// README.TXT is on diskettes 1 and 7, and M moves from the first to the second. An edit written
// back by file name alone could land on diskette 1, so both comments are read back.
TEST_F(ViewerEdit, FileCommentOfTheSecondOfTwoEqualNamesStaysOnIt) {
  add_fixture();
  steps({[] { keys("Readme.txt\r"); },
         [] { keys("m"); },
         [] {
           EXPECT_EQ(on_display(), "7/1/README.TXT");
           keys("e");
         },
         [] {
           EXPECT_TRUE(message_has("Enter NEW field data ... <ESC> when done"));
           key(kKeyDel);
           keys("fresh note\r");  // Enter stays in the one field
         },
         [] { key(kKeyEsc); },
         [] {
           EXPECT_TRUE(message_has("<M>odify this record ... ESC> to cnacel"));
           keys("xm");  // x is refused
         },
         [this] {
           EXPECT_EQ(on_display(), "7/1/README.TXT");
           EXPECT_EQ(window_text(session.windows.comments.win, 1, 1, 10), "Fresh note");
           key(kKeyEsc);  // Esc in the viewer ends the file-name search too
         }});
  run_thumb(kThumbFilename);
  EXPECT_EQ(stored_field("7/1/README.TXT", kCommentField + 1), "Fresh note");
  EXPECT_EQ(stored_field("1/1/README.TXT", kCommentField + 1), "on one");
}

// Two diskettes share UTIL: the search stops on 1/1 and M goes on to 3/2. The M after the edit
// answers the modify prompt instead.
TEST_F(ViewerEdit, HeaderEditKeepsTheDisketteAmongEqualCategories) {
  add_fixture();
  steps({[] { keys("Util\r"); },
         [] { keys("m"); },
         [] { keys("e"); },
         [] {
           keys("\r\r\r");  // title, category, subject: on to the description
           key(kKeyDel);
           keys("new words");
           key(kKeyEsc);
         },
         [] { keys("m"); },
         [] {
           EXPECT_EQ(on_display(), "3/2/H");
           EXPECT_STREQ(catalog_fields().comment1, "New words");
           key(kKeyEsc);
         }});
  run_thumb(kThumbCategory);
  EXPECT_EQ(stored_field("3/2/H", kCommentField), "New words");
  EXPECT_EQ(stored_field("1/1/H", kCommentField), "about disk 1");
}

// Ctrl-D sends the header fields back to the title; Ctrl-P leaves them.
TEST_F(ViewerEdit, CtrlDInTheHeaderFieldsStartsOverAtTheTitle) {
  add_fixture();
  steps({[] { keys("Util\r"); },
         [] { keys("m"); },
         [] { keys("e"); },
         [] {
           key(kKeyEnter);  // the title as it is
           // Back at the title, Del empties it and the new word goes there; had the cursor stayed
           // in the category, UTIL would be lost.
           key(kKeyCtrlD);  // from the category
           key(kKeyDel);
           keys("fresh");
           key(kKeyCtrlP);
         },
         [] { keys("m"); },
         [] { key(kKeyEsc); }});
  run_thumb(kThumbCategory);
  EXPECT_EQ(stored_field("3/2/H", kTitleField), "Fresh");
  EXPECT_EQ(stored_field("3/2/H", kCategoryField), "UTIL");
}

// Before the edit the categories run GAMES, UTIL (1), UTIL (3), WORD (5); afterwards GAMES, UTIL
// (1), WORD (5), Zed (3). Previous from diskette 3 must therefore give 5, where the old index
// place would give 1.
TEST_F(ViewerEdit, ANewCategoryMovesTheIndexWithTheRecord) {
  add_fixture();
  steps({[] { keys("Util\r"); },
         [] { keys("me"); },
         [] {
           keys("\r");
           key(kKeyDel);
           keys("zed");
           key(kKeyEsc);
         },
         [] { keys("m"); },
         [] {
           EXPECT_EQ(on_display(), "3/2/H");
           keys("p");  // the neighbour in the new place: WORD sorts just before
         },
         [] {
           EXPECT_EQ(on_display(), "5/2/H");
           key(kKeyEsc);
         }});
  run_thumb(kThumbCategory);
  EXPECT_EQ(stored_field("3/2/H", kCategoryField), "Zed");
}

TEST_F(ViewerEdit, EscAtModifyChangesNothingAndEndsTheCommand) {
  add_fixture();
  steps({[] { keys("5\r2\r"); },
         [] { keys("e"); },
         [] { keys("\r\r\r\r"); },
         [] {
           // The cycle wraps to the title: the description is not followed by
           // the file comment.
           EXPECT_EQ(console_cursor_row(), 5);
           // The Esc below leaves the fields and the one in the next step answers the modify
           // prompt, so the new title is never stored.
           key(kKeyDel);
           keys("changed");
           key(kKeyEsc);
         },
         [] { key(kKeyEsc); }});
  run_thumb(kThumbDiskTray);
  EXPECT_EQ(stored_field("5/2/H", kTitleField), "TITLE 5");
}

TEST_F(ViewerEdit, FailedModifyShowsTheErrorAndTheStoredRecordAgain) {
  add_fixture();
  steps({[] { keys("5\r2\r"); },
         [] { keys("e"); },
         [] {
           keys("\r\r\r");
           key(kKeyDel);
           keys("lost");
           key(kKeyEsc);
         },
         [] {
           // The faults are armed only now, so that searching and showing the record have worked
           // and the modify itself fails.
           file_fail_nth(FileOp::kRead, 1, true);
           file_fail_nth(FileOp::kWrite, 1, true);
           keys("m");
         },
         [] {
           // Cleared before the key is pressed, so that the stored record can be read again for
           // display.
           file_faults_reset();
           EXPECT_TRUE(message_has("Error in modifying this record ...Press any key"));
           keys(" ");
         },
         [] {
           EXPECT_EQ(on_display(), "5/2/H");
           EXPECT_STREQ(catalog_fields().comment1, "about disk 5");
           key(kKeyEsc);
         }});
  EXPECT_EQ(thumb_thru(kThumbDiskTray), 0);
  EXPECT_EQ(stored_field("5/2/H", kCommentField), "about disk 5");
  expect_catalogue_sound();
}

TEST_F(ViewerEdit, PrintMenuRefusesOtherKeysAndCancelKeepsTheRecord) {
  add_fixture();
  steps({[] { keys("7\r1\r"); },
         [] { keys("r"); },
         [] {
           EXPECT_NE(row(3).find("┤ Type ├"), std::string::npos) << row(3);
           EXPECT_NE(row(4).find("    Label     "), std::string::npos);
           // Esc is handled only after this step returns, so the count is taken here and compared
           // in the next one.
           bells = console_memory_bells();
           key(kKeyEsc);
         },
         [] {
           EXPECT_GT(console_memory_bells(), bells);
           key(kKeyEnd);
           keys("\r");
         },
         [] {
           EXPECT_EQ(row(3).find("┤ Type ├"), std::string::npos);
           EXPECT_EQ(on_display(), "7/1/H");
           keys("n");  // the position is still the record's
         },
         [] {
           // Diskette 7 is last in disk-number order, so Next can only report the end.
           EXPECT_TRUE(message_has("End of File"));
           key(kKeyEsc);
         },
         [] { key(kKeyEsc); }});
  run_thumb(kThumbDiskTray);
}

}  // namespace
}  // namespace kiv
