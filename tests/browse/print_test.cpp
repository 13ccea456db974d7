/*
 * Checks what the viewer prints for the record on display. The printer hooks report ready and
 * append each byte to paper, so a test can search or compare the output after the command, and
 * check the viewer's position between steps.
 */
#include "browse_fixture.h"
#include "platform/printer.h"
#include "print/print.h"

namespace kiv {
namespace {

std::string paper;

class ViewerPrint : public BrowseTest {
 protected:
  void SetUp() override {
    BrowseTest::SetUp();
    ASSERT_GT(win_create(&session.windows.progress.win, 31, 6), 0);
    prn_state.reset();
    // paper outlives a test, so it is emptied before the next one prints.
    paper.clear();
    prn_state.device_status = [] { return static_cast<int>(kPrnReady); };
    prn_state.device_send = [](int b) {
      paper += static_cast<char>(b);
      return static_cast<int>(kPrnReady);
    };
    prn_state.device_discard = [] {};
  }
  void TearDown() override {
    prn_state.reset();
    BrowseTest::TearDown();
  }
  // The viewer's print key, then the Type menu's item (Down presses), then
  // Enter at "Please Ready Your Printer ..".
  static void print_item(int downs) {
    // downs counts from Label: 0 prints a label, 1 the alignment pattern, 2 the entire record.
    keys("r");
    for (int i = 0; i < downs; ++i) key(kKeyDown);
    keys("\r\r");
  }
};

TEST_F(ViewerPrint, EntireRecordOfAFilePrintsItsDisketteHeadingsAndLine) {
  add_fixture();
  steps({[] { keys("Readme.txt\r"); },
         [] {
           // Moves on to diskette 7's README.TXT, so the heading must name disk 7, not the first
           // match on disk 1.
           keys("m");
           print_item(2);
         },
         [] {
           EXPECT_EQ(on_display(), "7/1/README.TXT");
           key(kKeyEsc);
         }});
  run_thumb(kThumbFilename);
  const std::string expected =
      "Disk#   7     Tray#   1   File type: F            \r\n" + std::string(80, '-') +
      "\r\n FILENAME      SIZE       DATE                       Comment\r\n"
      "------------  --------  --------  ----------------------------------------------\r\n"
      "README.TXT    1200      12/21/126  on seven                                      \r\n"
      "\r\n\r\n";
  EXPECT_EQ(paper, expected);
}

// A lookup by category alone would print diskette 1, the first UTIL; the checks on paper demand 3
// and rule out 1. Previous then has to reach 1/1, which shows that printing kept the viewer's
// position.
TEST_F(ViewerPrint, EntireRecordOfADisketteIsTheOneOnDisplay) {
  add_fixture();
  steps({[] { keys("Util\r"); },
         [] {
           keys("m");  // the second UTIL diskette
           print_item(2);
         },
         [] {
           EXPECT_EQ(on_display(), "3/2/H");
           keys("p");  // the viewer went back to its own position
         },
         [] {
           EXPECT_EQ(on_display(), "1/1/H");
           key(kKeyEsc);
         }});
  run_thumb(kThumbCategory);
  EXPECT_NE(paper.find("Disk#   3    Tray #   2"), std::string::npos) << paper;
  EXPECT_EQ(paper.find("Disk#   1"), std::string::npos);
  EXPECT_NE(paper.find("- END of 'SUMMARY' -"), std::string::npos);
}

// PACMAN.EXE is selected, yet README.TXT must print too, since the label lists the diskette's
// files. rec_type must still be R: the diskette header's D may not replace the fields of the file
// shown.
TEST_F(ViewerPrint, LabelOfAFileIsItsDiskettesAndTheViewerStaysOnTheFile) {
  add_fixture();
  session.settings.label_type = 1;  // a label with the file list
  steps({[] { keys("Pacman.exe\r"); },
         [] { print_item(0); },
         [] {
           EXPECT_EQ(on_display(), "7/1/PACMAN.EXE");
           EXPECT_STREQ(catalog_fields().rec_type, "R");
           key(kKeyEsc);
         }});
  run_thumb(kThumbFilename);
  EXPECT_NE(paper.find("README.TXT"), std::string::npos) << paper;
  EXPECT_NE(paper.find("PACMAN.EXE"), std::string::npos);
}

TEST_F(ViewerPrint, AlignmentKeepsTheMenuAndADisketteLabelEndsIt) {
  add_fixture();
  steps({[] { keys("3\r2\r"); },
         [] { print_item(1); },
         [] {
           EXPECT_NE(row(3).find("┤ Type ├"), std::string::npos);  // still up
           EXPECT_NE(paper.find("XXXX"), std::string::npos);
           // Drops the alignment pattern so that the last check sees only the label; Home takes
           // the bar from Alignment back to Label.
           paper.clear();
           key(kKeyHome);
           keys("\r\r");
         },
         [] {
           EXPECT_EQ(row(3).find("┤ Type ├"), std::string::npos);
           EXPECT_EQ(on_display(), "3/2/H");
           key(kKeyEsc);
         }});
  run_thumb(kThumbDiskTray);
  EXPECT_NE(paper.find("TITLE 3"), std::string::npos) << paper;
}

}  // namespace
}  // namespace kiv
