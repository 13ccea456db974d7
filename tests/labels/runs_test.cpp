/*
 * Runs that print many labels, by tray or by date, are checked by which diskettes come out and in
 * what order. RunTest stores five diskettes in three trays and closes the catalogue, then each
 * test scripts the answers and starts a run. Where a message or printer window has to be seen, a
 * key-wait handler looks at the screen once the scripted keys are used up and supplies the next
 * ones. The LabelTest cases at the end cover the alignment pattern, the offer after cataloguing
 * and the label of a current entry.
 */
#include <string>
#include <vector>

#include "label_fixture.h"
#include "labels/labels.h"

namespace kiv {
namespace {

// Diskette numbers in the order their labels were printed (from the
// "DISK NO." line of the narrow label, or the mailing label's "Disk:").
std::vector<std::string> labels_in(const std::string& out) {
  std::vector<std::string> found;
  // The mailing mark is tried only if the narrow one finds nothing, so one output is read by one
  // mark.
  for (const std::string mark : {"   DISK NO. ", "Disk: "}) {
    for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
      std::string no = out.substr(at + mark.size(), 3);
      // The number stands in three columns, so "  4" becomes "4". If all three are blank,
      // find_first_not_of() gives npos and the whole string is erased; the next line then adds 1
      // to npos, gets 0 and erases nothing more.
      no.erase(0, no.find_first_not_of(' '));
      no.erase(no.find_last_not_of(' ') + 1);
      found.push_back(no);
    }
    if (!found.empty()) break;
  }
  return found;
}

class RunTest : public LabelTest {
 protected:
  void SetUp() override {
    LabelTest::SetUp();
    // Stored out of number, tray and date order. Diskettes 1 and 2 keep the default date 12/20/26,
    // which 9 shares, so one date spans three trays.
    add(header_rec("4", "2", {{"labeldate", "12/19/26"}, {"rec_type", "S"}}));
    add(header_rec("1", "2"));
    add(entry_rec("1", "2", "A.TXT"));
    add(header_rec("2", "12"));
    add(header_rec("3", "2", {{"labeldate", "01/05/27"}, {"rec_type", "S"}}));
    add(header_rec("9", "1", {{"labeldate", "12/20/26"}, {"rec_type", "S"}}));
    close();  // the runs open the catalogue themselves
  }
  void answer(const char* typed) {
    console_memory_push_text(typed);
    console_memory_push_code(kKeyEnter);
  }
};

TEST_F(RunTest, ByTrayPrintsThatTraysDiskettesOnly) {
  select_printer(0, kLabel275x275);
  answer("2");
  labels_by_tray();
  const std::string out = printed();
  // Tray 12 is another tray; the key orders them by tray then header.
  EXPECT_EQ(labels_in(out), (std::vector<std::string>{"4", "1", "3"}));
  EXPECT_EQ(count_of(out, " A.TXT "), 1u);
  EXPECT_EQ(session.catalog_db, nullptr);  // closed again
}

TEST_F(RunTest, ByTrayAsksAgainForABlankTray) {
  select_printer(0, kLabel275x275);
  answer("");
  bool told = false;
  // Called only when the scripted keys run out, here at the message. It dismisses the message,
  // queues a valid tray and takes itself off, so a further wait would not be answered.
  on_key_wait([&] {
    told = on_screen("You must enter a tray number ... Press any key");
    console_memory_push_code(' ');
    answer("1");
    on_key_wait(nullptr);
  });
  labels_by_tray();
  EXPECT_TRUE(told);
  EXPECT_EQ(labels_in(printed()), (std::vector<std::string>{"9"}));
}

TEST_F(RunTest, ByDateWithNoMatchSaysSoAndPrintsNothing) {
  select_printer(0, kLabel275x275);
  // No stored header has this date.
  answer("07/04/26");
  bool told = false;
  on_key_wait([&] {
    told = on_screen("No match FOUND ... Press any key");
    console_memory_push_code(' ');
    on_key_wait(nullptr);
  });
  labels_by_date();
  EXPECT_TRUE(told);
  EXPECT_EQ(printed(), "");
}

TEST_F(RunTest, BlankDatePrintsEveryDisketteInDateOrderForEveryType) {
  for (int type : {kLabelMailing, kLabel275x275}) {
    SCOPED_TRACE(type);
    fresh_paper();
    select_printer(0, type);
    answer("");
    if (type == kLabelMailing) console_memory_push_code(kKeyEnter);  // printer ready
    labels_by_date();
    // Dates compare as text: 01/05/27 before 12/19/26.
    EXPECT_EQ(labels_in(printed()), (std::vector<std::string>{"3", "4", "1", "2", "9"}));
  }
}

TEST_F(RunTest, ByDateForOneDateOnMailingAndNarrowLabels) {
  for (int type : {kLabelMailing, kLabel275x275}) {
    SCOPED_TRACE(type);
    fresh_paper();
    select_printer(0, type);
    answer("12/20/26");
    if (type == kLabelMailing) console_memory_push_code(kKeyEnter);
    labels_by_date();
    // The three lie in trays 2, 12 and 1, so the date alone selects them.
    EXPECT_EQ(labels_in(printed()), (std::vector<std::string>{"1", "2", "9"}));
  }
}

TEST_F(RunTest, AbortKeyEndsTheRunAfterPaddingTheLabel) {
  select_printer(0, kLabel275x275);
  answer("2");
  // Queued behind the tray answer, so the tray field does not take it.
  console_memory_push_code(kKeyEsc);  // waiting when the first file list checks
  labels_by_tray();
  // Diskette 3 would be the third label of tray 2; its absence shows that the run ended.
  const std::string out = printed();
  // Diskette 4 is catalogued in summary: no records, no check.
  EXPECT_EQ(labels_in(out), (std::vector<std::string>{"4", "1"}));
  EXPECT_EQ(count_of(out, "-Aborted by user-\x0C"), 1u);
  // The label is still padded and closed.
  EXPECT_EQ(out.substr(out.size() - 10), "\x1B\x12\x1BT\r\n\r\n\x1B@");
}

TEST_F(RunTest, OneEscAtPrinterNotReadyEndsTheRun) {
  select_printer(0, kLabel275x275);
  answer("2");
  // The device fails after the first label's first 100 bytes.
  static int sent;
  // The count is static because a lambda that captures nothing can become a plain function
  // pointer, and it is set here so that it starts from zero.
  sent = 0;
  // Bytes 1 to 100 reach the file and byte 101 fails.
  prn_state.device_send = [](int b) -> int {
    if (++sent > 100) return kPrnIoError;
    return printer_send(b);
  };
  // The status fails from the same point, so the printer stays not ready however often it is
  // asked.
  prn_state.device_status = []() -> int { return sent >= 100 ? kPrnIoError : printer_status(); };
  int windows = 0;
  // Each wait is answered with Esc, but only waits at the printer window are counted. A run that
  // went on to the next label would open a second window.
  on_key_wait([&] {
    if (on_screen("Printer NOT READY ..")) ++windows;
    console_memory_push_code(kKeyEsc);
  });
  labels_by_tray();
  on_key_wait(nullptr);
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(printed().size(), 100u);
}

TEST_F(LabelTest, AlignmentPatternPerLabelTypeWithoutFormFeed) {
  const struct {
    int type, width, lines, extra;
  } cases[] = {{0, 34, 5, 1}, {1, 26, 17, 1}, {2, 47, 8, 1}, {3, 26, 12, 0}, {4, 34, 9, 0},
               {5, 39, 9, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    fresh_paper();
    select_printer(0, c.type);
    prn_state.line = 58;  // a page break would fall inside the pattern
    EXPECT_EQ(print_label_alignment(), 0);
    std::string want = "\x1B@";
    // For type 1 this gives 17 rows of 26 X's, then one empty line, between the two resets.
    // Comparing the whole output leaves no room for a form feed.
    for (int i = 0; i < c.lines; ++i) want += std::string(static_cast<size_t>(c.width), 'X') + "\r\n";
    if (c.extra) want += "\r\n";
    want += "\x1B@";
    EXPECT_EQ(printed(), want);
  }
}

TEST_F(LabelTest, OfferAfterCataloguingPrintsTheStoredDiskette) {
  add_fixture();
  select_printer(0, kLabel275x275);
  // The cataloguing holds the diskette it stored in the buffers.
  find_header("1", "2");
  ASSERT_TRUE(read_fields(session.ix.by_disk));
  std::snprintf(catalog_fields().comment2, sizeof catalog_fields().comment2, "kept");
  // The x prints nothing; L with its Enter prints the alignment pattern, and p with its Enter
  // prints the label.
  for (int key : {int{'x'}, int{'L'}, kKeyEnter, int{'p'}, kKeyEnter}) console_memory_push_code(key);
  offer_label_after_cataloguing();
  const std::string out = printed();
  const std::string xs(26, 'X');
  EXPECT_EQ(out.find("\x1B@" + xs + "\r\n"), 0u);  // the alignment test first
  // Only the last row of X's is followed by an empty line and a reset. That stretch is 26 + 2 + 2
  // + 2 = 32 bytes, and the label proper begins after it.
  EXPECT_EQ(out.substr(out.find(xs + "\r\n\r\n\x1B@") + 32), golden("type1_epson.txt"));
  EXPECT_STREQ(catalog_fields().diskno, "1");
  EXPECT_STREQ(catalog_fields().disktray, "2");
}

TEST_F(LabelTest, LabelOfTheCurrentEntrysDiskette) {
  add_fixture();
  select_printer(0, kLabel275x275);
  const char* const key[] = {"README.TXT", "R", nullptr};
  ASSERT_EQ(db_find(db_, session.ix.by_filename, key), kDbExact);
  ASSERT_TRUE(read_fields(session.ix.by_filename));
  // Here -1 is the answer although the label was printed, as the next check shows.
  EXPECT_EQ(print_diskette_label_of_current(db_, session.ix.by_filename), -1);
  EXPECT_EQ(printed(), golden("type1_epson.txt"));
  // Back on the entry it started from.
  EXPECT_STREQ(catalog_fields().filename, "README.TXT");
  EXPECT_STREQ(catalog_fields().rec_type, "R");
  // An entry without a header gives the search's answer.
  const char* const orphan[] = {"ALSO.TXT", "R", nullptr};
  // ALSO.TXT belongs to diskette 11 of tray 2, for which the fixture stores no header.
  ASSERT_EQ(db_find(db_, session.ix.by_filename, orphan), kDbExact);
  ASSERT_TRUE(read_fields(session.ix.by_filename));
  EXPECT_EQ(print_diskette_label_of_current(db_, session.ix.by_filename), kDbGreater);
}

}  // namespace
}  // namespace kiv
