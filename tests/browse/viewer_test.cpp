/*
 * Plays scripted keys into the record viewer over a small fixture catalogue and checks what the
 * user would see and what stays stored. Each script is a queue of steps: a step inspects the
 * screen that the keys before it produced, then pushes the next keys, and run_thumb plays the
 * whole queue. Records are named disk/tray/H for a diskette header and disk/tray/FILENAME for a
 * file entry. Scripts are queued before the command starts, so anything they refer to must outlive
 * the run.
 */
#include <algorithm>

#include "browse_fixture.h"
#include "engine/fileio.h"

namespace kiv {
namespace {

using Viewer = BrowseTest;

// Bell count noted before the refused keys are pressed. It stands at namespace scope because the
// two steps that share it capture nothing.
int bells = 0;

bool has(const std::vector<std::string>& records, const std::string& r) {
  return std::find(records.begin(), records.end(), r) != records.end();
}

// One walk through the records. shown[i] belongs to keys[i], so both vectors must have the same
// length; keys must not be empty, since the first key is pressed unconditionally.
struct StepCase {
  int mode;
  const char* typed;
  std::vector<int> keys;  // pressed in the key loop, one at a time
  std::vector<const char*> shown;  // on display after each
  const char* end_message;         // after the last key, or null
};

// Covers stepping by key, in upper and lower case, jumping with Home and End, and the message at
// either end. The mode picks the index walked and the kind of record shown: by tray, next goes
// from 1/1/H to 3/2/H, 5/2/H and 7/1/H.
TEST_F(Viewer, StepsThroughRecordsOfTheRightKindToTheEnds) {
  const StepCase cases[] = {
      // Next steps over diskette 7's files to its header.
      {kThumbDiskTray, "1\r1\r", {'n', 'N', 'n'}, {"3/2/H", "5/2/H", "7/1/H"}, nullptr},
      // At either end the record stays on display until Esc.
      {kThumbDiskTray, "7\r1\r", {'n'}, {"7/1/H"}, "End of File ...  <ESC> to continue"},
      {kThumbDiskTray, "1\r1\r", {'p'}, {"1/1/H"}, "Beginning of File ...  <ESC> to conitinue"},
      {kThumbDiskTray, "5\r2\r", {'P', 'p'}, {"3/2/H", "1/1/H"}, nullptr},
      {kThumbCategory, "Util\r", {'m'}, {"3/2/H"}, nullptr},
      {kThumbCategory, "Util\r", {'m', 'M'}, {"3/2/H", "3/2/H"},
       "No more MATCHES -End of file ... <ESC> to continue"},
      {kThumbFilename, "Readme.txt\r", {'m', 'n'}, {"7/1/README.TXT", "1/1/ZIP.EXE"}, nullptr},
      // The first entries of these indexes are of the other kind.
      {kThumbFilename, "Zip.exe\r", {kKeyHome, kKeyEnd}, {"7/1/PACMAN.EXE", "1/1/ZIP.EXE"},
       nullptr},
      {kThumbCategory, "Word\r", {kKeyHome, kKeyEnd}, {"7/1/H", "5/2/H"}, nullptr},
      {kThumbSubject, "Editors\r", {kKeyHome, 'p'}, {"7/1/H", "7/1/H"},
       "Beginning of File ...  <ESC> to conitinue"},
      {kThumbDiskTray, "5\r2\r", {kKeyHome, kKeyEnd}, {"1/1/H", "7/1/H"}, nullptr},
      // Back over the diskette headers at the front of the file-name index.
      {kThumbFilename, "Pacman.exe\r", {'p'}, {"7/1/PACMAN.EXE"},
       "Beginning of File ...  <ESC> to conitinue"},
  };
  // One fixture serves every case, because moving about changes no record.
  add_fixture();
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.typed);
    SCOPED_TRACE(c.mode);
    std::deque<std::function<void()>> script;
    script.push_back([&] { keys(c.typed); });
    // The first key goes in without a check; each step of the loop below then checks the result of
    // key i and presses key i + 1. Three keys thus give five steps: the criteria, the first key,
    // and three checks, the last of which presses Esc.
    script.push_back([&] { key(c.keys[0]); });
    for (size_t i = 0; i < c.keys.size(); ++i) {
      const bool last = i + 1 == c.keys.size();
      // i and last are copied because they are gone by the time the step runs. c can be held by
      // reference, as run_thumb plays the script within the same pass of the outer loop.
      script.push_back([&, i, last] {
        EXPECT_EQ(on_display(), c.shown[i]) << "after key " << i;
        if (!last) {
          key(c.keys[i + 1]);
        } else if (c.end_message) {
          EXPECT_TRUE(message_has(c.end_message)) << message();
          keys(" \r");  // only Esc goes on
        } else {
          // A single Esc leaves the command from a displayed record. After an end message Esc only
          // returns to the criteria question, which is why those cases need two more steps.
          key(kKeyEsc);
        }
      });
    }
    if (c.end_message) {
      script.push_back([] { key(kKeyEsc); });  // back to the criteria: end
      script.push_back([] {
        EXPECT_TRUE(message_has("Enter '")) << message();
        key(kKeyEsc);
      });
    }
    steps(std::move(script));
    run_thumb(c.mode);
  }
}

// The arguments of window_text are column, row and number of cells, so the expected strings
// include the blanks that pad each field.
TEST_F(Viewer, HeaderDisplayFillsTheDiskInformationWindow) {
  add_fixture();
  steps({[] { keys("7\r1\r"); },
         [this] {
           const Window* w = session.windows.disk_info.win;
           EXPECT_EQ(window_text(w, 3, 1, 5), " 7   ");
           EXPECT_EQ(window_text(w, 59, 1, 5), " 1   ");
           // Nine cells from column 28 reach column 36, which puts the middle one on 32.
           EXPECT_EQ(window_text(w, 28, 1, 9), " TITLE 7 ");  // centred on column 32
           EXPECT_EQ(window_text(w, 15, 2, 10), " NO LABEL ");
           EXPECT_EQ(window_text(w, 45, 2, 9), "  /  /   ");
           EXPECT_EQ(window_text(w, 54, 3, 10), " 12/21/26 ");
           EXPECT_EQ(window_text(w, 15, 5, 8), " GAMES  ");
           EXPECT_EQ(window_text(w, 47, 5, 8), " ARCADE ");
           EXPECT_EQ(window_text(w, 26, 6, 14), "about disk 7  ");
           // Cells are stored row by row, so this is row 1, column 4, inside the disk number
           // field. The attribute holds the background in its high four bits: blue on white.
           EXPECT_EQ(cell_attr(w->cells[1 * w->width + 4]), clr_white * 16 + clr_blue);
           key(kKeyEsc);
         }});
  run_thumb(kThumbDiskTray);
}

TEST_F(Viewer, FileDisplayFillsTheHeadingAndCommentLines) {
  add_fixture();
  steps({[] { keys("Readme.txt\r"); },
         [] { keys("m"); },
         [this] {
           const Window* h = session.windows.file_heading.win;
           EXPECT_EQ(window_text(h, 5, 0, 67),
                     "════╡ Disk# 7    ╞════════╡ Tray# 1    ╞═══════╡ Type FILE       ╞═");
           EXPECT_EQ(window_text(h, 4, 3, 70),
                     "README.TXT        1200  12/21/26   10:30 am   NO     NO     NO     YES");
           // Row 3, column 4 holds the first letter of the file name, in red on white.
           EXPECT_EQ(cell_attr(h->cells[3 * h->width + 4]), clr_white * 16 + clr_red);
           EXPECT_EQ(window_text(session.windows.comments.win, 1, 1, 10), "on seven  ");
           key(kKeyEsc);
         }});
  run_thumb(kThumbFilename);
  // After the viewer the heading's top line is a plain rule again, over
  // the whole width the record's line took.
  std::string rule;
  // The rule character takes three bytes in UTF-8, so the string is built by appending; the 67
  // cells make 201 bytes.
  for (int i = 0; i < 67; ++i) rule += "═";
  EXPECT_EQ(window_text(session.windows.file_heading.win, 5, 0, 67), rule);
}


// One deletion. gone names every record that must vanish, and count is the fixture's 8 records
// less those: 7 when one goes, 5 when a header takes its two files along.
struct DeleteCase {
  int mode;
  const char* typed;
  std::vector<int> before;  // keys in the viewer before Delete
  const char* doomed;       // the record on display when Delete is pressed
  std::vector<std::string> gone;
  int32_t count;            // records left
};

TEST_F(Viewer, DeleteRemovesTheRecordOnDisplayAndADetailDisketteItsFiles) {
  const DeleteCase cases[] = {
      {kThumbDiskTray, "3\r2\r", {}, "3/2/H", {"3/2/H"}, 7},
      {kThumbDiskTray, "7\r1\r", {}, "7/1/H", {"7/1/H", "7/1/README.TXT", "7/1/PACMAN.EXE"}, 5},
      // One of two diskettes of a category: the second, which is on display.
      {kThumbCategory, "Util\r", {'m'}, "3/2/H", {"3/2/H"}, 7},
      // Home lands past the headers at the front of the file-name index.
      {kThumbFilename, "Zip.exe\r", {kKeyHome}, "7/1/PACMAN.EXE", {"7/1/PACMAN.EXE"}, 7},
      // No diskette has an empty category: Home passes over the files.
      {kThumbCategory, "Word\r", {kKeyHome}, "7/1/H",
       {"7/1/H", "7/1/README.TXT", "7/1/PACMAN.EXE"}, 5},
  };
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.doomed);
    // Every case deletes records, so each starts from a catalogue built anew. The engine is reset
    // and initialised first, then the old files are destroyed before new ones are created.
    db_reset();
    ASSERT_EQ(db_initialize(22, 512), kDbSuccess);
    (void)db_destroy(session.settings.db_base_path);
    ASSERT_EQ(catalog_create(), 0);
    add_fixture();
    const std::vector<std::string> before = stored();
    std::deque<std::function<void()>> script;
    script.push_back([&] { keys(c.typed); });
    // With no keys in before, the record found by the criteria is itself the one to delete.
    for (int k : c.before) script.push_back([k] { key(k); });
    script.push_back([&] {
      EXPECT_EQ(on_display(), c.doomed);
      keys("d");
    });
    script.push_back([] {
      EXPECT_TRUE(message_has("Confirm DELETE this record ... <Y/N>"));
      // x answers neither yes nor no, so the question must still stand when y arrives.
      keys("xy");
    });
    script.push_back([&] {
      EXPECT_TRUE(message_has("Enter '")) << message();
      char count[40];
      // The count is padded to seven digits, so 7 records read as 0000007.
      std::snprintf(count, sizeof count, "%07d records in database", c.count);
      EXPECT_NE(row(0).find(count), std::string::npos) << row(0);
      EXPECT_EQ(session.record_count, c.count);
      key(kKeyEsc);
    });
    steps(std::move(script));
    run_thumb(c.mode);
    const std::vector<std::string> after = stored();
    // The size shows how many records went and the loop below shows which, so together they rule
    // out that another record was lost.
    EXPECT_EQ(after.size(), before.size() - c.gone.size());
    for (const std::string& r : c.gone) EXPECT_FALSE(has(after, r)) << r;
  }
}

TEST_F(Viewer, NoAtTheDeleteQuestionKeepsEverything) {
  add_fixture();
  steps({[] { keys("7\r1\r"); }, [] { keys("d"); }, [] { keys("n"); },
         [] {
           EXPECT_TRUE(message_has("Enter 'DISK NUMBER'"));
           key(kKeyEsc);
         }});
  run_thumb(kThumbDiskTray);
  EXPECT_EQ(stored().size(), static_cast<size_t>(kFixtureRecords));
}

// A header that cannot be deleted must keep its files too, or their entries would be left without
// a diskette.
TEST_F(Viewer, FailedHeaderDeleteKeepsTheCountAndTheFiles) {
  add_fixture();
  bool error_shown = false;
  steps({[] { keys("7\r1\r"); }, [] { keys("d"); },
         [] {
           // The faults are set only now, so that the search and the display before them read the
           // catalogue normally.
           file_fail_nth(FileOp::kWrite, 1, true);
           file_fail_nth(FileOp::kRead, 1, true);
           keys("y");
         },
         [&] {
           // Lifted before the key that dismisses the error, so that the checks afterwards can
           // read the catalogue.
           file_faults_reset();
           for (int r = 0; r < 25; ++r)
             if (row(r).find("ERROR ERROR") != std::string::npos) error_shown = true;
           keys(" ");
         },
         [] {
           EXPECT_EQ(session.record_count, kFixtureRecords);
           EXPECT_NE(row(0).find("0000008 records"), std::string::npos);
           key(kKeyEsc);
         }});
  // The failed delete ends in an error on screen, not in a failed command, so the result is still
  // 0.
  EXPECT_EQ(thumb_thru(kThumbDiskTray), 0);
  EXPECT_TRUE(error_shown);
  const std::vector<std::string> after = stored();
  EXPECT_TRUE(has(after, "7/1/README.TXT"));
  EXPECT_TRUE(has(after, "7/1/PACMAN.EXE"));
  EXPECT_TRUE(has(after, "7/1/H"));
  expect_catalogue_sound();
}

TEST_F(Viewer, EditDeleteAndPrintWithNothingShownOnlyBeep) {
  add_fixture();
  // Files of a diskette without a header: the closest match for diskette 8
  // is one, and no header follows it.
  add({entry("9", "1", "LOST.TXT", "")});
  steps({[] { keys("8\r1\r"); },
         [] { keys("y"); },
         [] {
           EXPECT_EQ(on_display(), "");
           bells = console_memory_bells();
           // Each of the three keys must ring at least once, hence the bound of bells + 3 in the
           // next step.
           keys("edr");
         },
         [] {
           EXPECT_GE(console_memory_bells(), bells + 3);
           // The menu still stands, so none of the keys opened an editor or a question.
           EXPECT_TRUE(message_has("│<E>dit │<D>elete"));
           key(kKeyEsc);
         }});
  run_thumb(kThumbDiskTray);
  EXPECT_EQ(stored().size(), static_cast<size_t>(kFixtureRecords + 1));
}

// A comment of 350 characters makes the record too large. Were it edited from a shortened copy,
// the rest of the comment would be lost on writing back, so the edit key must do nothing.
TEST_F(Viewer, RecordTooLargeForTheBuffersIsNeitherShownNorRewritten) {
  add_fixture();
  Record big = header("4", "2", "BIG", "BIG", "S");
  big["comment1"] = std::string(350, 'x');
  add({big});
  steps({[] { keys("4\r2\r"); },
         [] {
           EXPECT_EQ(on_display(), "");
           keys("e");
         },
         [] { key(kKeyEsc); }});
  run_thumb(kThumbDiskTray);
  // Field 23 is comment1, read back from the catalogue to show that its full length survived.
  EXPECT_EQ(stored_field("4/2/H", 23), std::string(350, 'x'));
}

}  // namespace
}  // namespace kiv
