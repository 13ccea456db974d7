/*
 * Prints labels for numbered sets of backup disks and compares the printer bytes with golden files
 * or short strings. Two routes are driven: print_backup_labels() works on the shared catalogue
 * field buffers, which values() fills, while backup_label_dialog() takes the same values from
 * scripted keys. Keys are queued before the call, because the code under test asks for them while
 * it runs. Output gathers in one printer file, so a test either calls fresh_paper() between runs
 * or cuts off what was there before.
 */
#include <string>

#include "label_fixture.h"
#include "labels/labels.h"

namespace kiv {
namespace {

class BackupTest : public LabelTest {
 protected:
  void SetUp() override {
    LabelTest::SetUp();
    close();  // backup labels never touch the catalogue
  }
  // The set's values travel in fields named for other things: the disk count in disktray, the path
  // in comment1 and the comment in comment2. snprintf cuts each to its field and keeps the final
  // null.
  static void values(const char* title, const char* disks, const char* path, const char* comment) {
    CatalogFields& f = catalog_fields();
    std::snprintf(f.disktitle, sizeof f.disktitle, "%s", title);
    std::snprintf(f.disktray, sizeof f.disktray, "%s", disks);
    std::snprintf(f.comment1, sizeof f.comment1, "%s", path);
    std::snprintf(f.comment2, sizeof f.comment2, "%s", comment);
  }
};

TEST_F(BackupTest, NumberedSetsInTheFormOfTheLabelType) {
  const struct {
    int printer, type;
    const char *title, *disks, *golden;
  } cases[] = {
      {0, kLabel275x275, "Tax 1990", "3", "backup_type1_n3_epson.txt"},
      // Four labels of 20 lines pass line 60 of a page: still no form feed.
      {0, kLabel275x275, "Tax 1990", "4", "backup_type1_n4_epson.txt"},
      {3, kLabel275x275, "Tax 1990", "3", "backup_type1_n3_toshiba.txt"},
      {3, kLabel400x144, "Quarterly Accounts 1990", "2", "backup_type5_n2_toshiba.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    fresh_paper();
    select_printer(c.printer, c.type);
    values(c.title, c.disks, "C:\\ACCOUNTS\\1990", "Year end");
    console_memory_push_code(kKeyEnter);  // "Please Ready Your Printer .."
    EXPECT_EQ(print_backup_labels(), 0);
    const std::string out = printed();
    EXPECT_EQ(out, golden(c.golden));
    EXPECT_EQ(out.find('\x0C'), std::string::npos);
  }
}

TEST_F(BackupTest, CountThatIsNoNumberPrintsOnlyTheClosingReset) {
  // One selection serves all four rounds, so it has to outlast fresh_paper().
  select_printer(0, kLabel275x275);
  for (const char* disks : {"", "0", "-2", "x"}) {
    SCOPED_TRACE(disks);
    fresh_paper();
    values("Tax 1990", disks, "C:\\", "");
    console_memory_push_code(kKeyEnter);
    EXPECT_EQ(print_backup_labels(), 0);
    EXPECT_EQ(printed(), "\x1B@");
  }
}

TEST_F(BackupTest, EscAtThePrinterWindowPrintsNothing) {
  select_printer(0, kLabel275x275);
  values("Tax 1990", "3", "C:\\", "");
  console_memory_push_code(kKeyEsc);
  // Esc gives -1, whereas a count that yields no labels still gives 0.
  EXPECT_EQ(print_backup_labels(), -1);
  EXPECT_EQ(printed(), "");
}

TEST_F(BackupTest, DialogTakesTheFourValuesThenPrints) {
  select_printer(0, kLabel275x275);
  console_memory_push_text("Tax 1990");
  console_memory_push_code(kKeyEnter);
  console_memory_push_code(kKeyF1);  // stays on the count
  console_memory_push_text("3");
  console_memory_push_code(kKeyEnter);
  console_memory_push_text("C:\\ACCOUNTS\\1990");
  console_memory_push_code(kKeyEnter);
  console_memory_push_text("Year end");
  console_memory_push_code(kKeyEnter);
  console_memory_push_code(kKeyEnter);  // printer ready
  backup_label_dialog();
  // The direct call is held to this same file for three disks, so both routes have to print the
  // same bytes.
  EXPECT_EQ(printed(), golden("backup_type1_n3_epson.txt"));
  EXPECT_EQ(session.windows.backup_info.win->level, 0);  // hidden again
}

TEST_F(BackupTest, DialogEscPrintsNothingAndUpOrCtrlDPrintAtOnce) {
  select_printer(0, kLabel275x275);
  console_memory_push_text("Tax");
  console_memory_push_code(kKeyEnter);
  console_memory_push_text("3");
  console_memory_push_code(kKeyEsc);
  backup_label_dialog();
  EXPECT_EQ(printed(), "");
  EXPECT_EQ(session.windows.backup_info.win->level, 0);

  // The count typed before stays; the title is emptied as its field starts.
  console_memory_push_code(kKeyUp);
  console_memory_push_code(kKeyEnter);
  backup_label_dialog();
  // The first dialog printed nothing, so this is the second dialog's output alone; its length
  // marks where the third begins.
  const std::string out = printed();
  EXPECT_NE(out.find("DISK 003 of 003"), std::string::npos);
  EXPECT_EQ(out.find("Tax"), std::string::npos);

  // Ctrl-D on the count goes past the last field: it prints with the path
  // and comment left blank.
  console_memory_push_text("Tax");
  console_memory_push_code(kKeyEnter);
  console_memory_push_text("2");
  console_memory_push_code(kKeyCtrlD);
  console_memory_push_code(kKeyEnter);
  backup_label_dialog();
  const std::string at_once = printed().substr(out.size());
  EXPECT_NE(at_once.find("DISK 002 of 002"), std::string::npos);
  EXPECT_NE(at_once.find("Tax"), std::string::npos);
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

TEST_F(BackupTest, LongPathAndCommentKeepOneBlankAndTheirCut) {
  // Both are 50 characters, so half their length is 25 and centring from 23 or 22 would need fewer
  // than no blanks; one blank is kept and the text is cut instead. The capital C is character 50,
  // beyond the 45 that the comment line keeps.
  const std::string path(50, 'P'), comment = std::string(49, 'c') + "C";
  const struct {
    int type;
    std::string line;
  } cases[] = {
      {kLabel275x275, " " + path.substr(0, 45)},               // 23 - 25 blanks
      {kLabel475x125, " " + comment.substr(0, 45) + " "},      // 23 - 25 and 22 - 25
      {kLabelMailing, "   PATH: " + path},                     // cut to 50
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    fresh_paper();
    select_printer(0, c.type);
    values("T", "1", path.c_str(), comment.c_str());
    console_memory_push_code(kKeyEnter);
    EXPECT_EQ(print_backup_labels(), 0);
    // The line end is part of the search: a 46th P before it would break the match, so the cut is
    // checked along with the blank.
    EXPECT_NE(printed().find(c.line + "\r\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace kiv
