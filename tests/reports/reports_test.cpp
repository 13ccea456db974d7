/*
 * Calls the report functions directly and compares every byte sent to the scripted printer. The
 * helpers put the search value into the shared field buffers, set the title in the session where
 * the report has one, and pass the index, key fields and layout. An Enter queued before a run
 * answers the printer prompt, and a further queued key is read while records are printing. The
 * tests go from whole reports through page breaks, aborts, printer failures and engine errors to a
 * walk that prints its records through a function of its own.
 */
#include <string>

#include "report_fixture.h"

namespace kiv {
namespace {

class Reports : public ReportTest {
 protected:
  static void title(const char* t) { std::snprintf(session.report_title, sizeof session.report_title, "%s", t); }
  // The value is handed over in the same buffer that records are loaded into, so it has to be
  // typed afresh before each run. The equal-key walk takes the whole value: "1" leaves out tray
  // 12.
  static int tray_summary(const char* tray) {
    typed(catalog_fields().disktray, tray);
    title("Tray Index Listing Summary");
    return report_equal_key(session.catalog_db, session.ix.by_tray, key_fields(&CatalogIndexes::by_tray),
                        catalog_fields().disktray, "H", kLayoutDisks);
  }
  // The prefix walk takes every key that starts with the value, so "Ga" brings both Games and
  // Gardening.
  static int category(const char* value) {
    typed(catalog_fields().disk_cat, value);
    title("Index Listing by 'CATEGORY'");
    return report_prefix_key(session.catalog_db, session.ix.by_category, key_fields(&CatalogIndexes::by_category),
                         catalog_fields().disk_cat, "H", kLayoutDisks);
  }
  // Selects the "R" records that add_entry writes, where the diskette reports select "H".
  static int filenames(const char* value) {
    typed(catalog_fields().filename, value);
    title("Index Listing by 'FILENAME'");
    return report_prefix_key(session.catalog_db, session.ix.by_filename, key_fields(&CatalogIndexes::by_filename),
                         catalog_fields().filename, "R", kLayoutFiles);
  }
  // The helper takes the tray first, but the report wants the disk number before the tray;
  // swapping them would still compile, as both are text.
  static int detail(const char* tray, const char* disk) {
    catalog_fields().reset();
    put(catalog_fields().disktray, tray);
    put(catalog_fields().diskno, disk);
    title("Detail Catalog Index Listing");
    const CatalogIndexes& ix = session.ix;
    return report_diskette_detail(session.catalog_db, ix.by_disk, ix.entries_by_disk, catalog_fields().diskno,
                                  catalog_fields().disktray);
  }
  // Same argument order as detail, but no title is set for this one.
  static int listing(const char* tray, const char* disk) {
    catalog_fields().reset();
    put(catalog_fields().disktray, tray);
    put(catalog_fields().diskno, disk);
    return report_diskette_listing(session.catalog_db, session.ix.by_disk, session.ix.entries_by_disk,
                                   catalog_fields().diskno, catalog_fields().disktray);
  }
  static void add_bulk_tray() {
    for (int i = 1; i <= 60; ++i) {
      // Named strings, because Disk keeps only their pointers until add_disk has copied them.
      const std::string no = std::to_string(i), name = "Disk " + no;
      add_disk({no.c_str(), "5", name.c_str(), "Misc", "Bulk", "", "", "", "NO LABEL", "0", "0", "0", "0",
                "12/05/26", "", "S"});
    }
  }
};

// The listings send no printer codes: the same bytes on every profile.
TEST_F(Reports, TraySummaryPrintsOnlyTheTypedTray) {
  for (int profile : {kPrnEpson, kPrnTandy}) {
    select_printer(profile, 0);
    printer.paper.clear();
    // Answers the printer prompt; the queue is then empty, so the run goes through without an
    // abort key.
    console_memory_push_code(kKeyEnter);
    EXPECT_EQ(tray_summary("1"), 0);
    EXPECT_EQ(printer.paper, golden("tray_1.prn")) << profile;  // tray 12 is not tray 1
    EXPECT_FALSE(progress_shown());
  }
}

TEST_F(Reports, BlankTrayListsEveryDisketteFromTheFirstHeader) {
  console_memory_push_code(kKeyEnter);
  EXPECT_EQ(tray_summary(""), 0);
  EXPECT_EQ(printer.paper, golden("tray_all.prn"));
}

TEST_F(Reports, CategoryPrefixWithoutExactKeyFindsBothCategoriesInEitherCase) {
  for (const char* typed_value : {"Ga", "ga", "GA"}) {
    printer.paper.clear();
    console_memory_push_code(kKeyEnter);
    EXPECT_EQ(category(typed_value), 0);
    std::string want = golden("category_ga.prn");
    // The golden file was made with "Ga", and the heading repeats the value as typed. The five
    // characters "= Ga " are exchanged for the same text with this spelling, and the records must
    // stay the same. If the file lost that text, find would return npos and replace would throw.
    want.replace(want.find("= Ga "), 5, std::string("= ") + typed_value + " ");
    EXPECT_EQ(printer.paper, want) << typed_value;
  }
}

TEST_F(Reports, BlankFileNameListsEveryFileWithTheCommentWrapped) {
  console_memory_push_code(kKeyEnter);
  EXPECT_EQ(filenames(""), 0);
  EXPECT_EQ(printer.paper, golden("filenames_all.prn"));
}

TEST_F(Reports, DiskettesInDetailOnEachProfile) {
  struct Case {
    int profile;
    const char *tray, *disk, *file;
  };
  // Tray 1 disk 2 has no entries, so it covers a diskette with nothing to list. The profiles need
  // a file each because these reports send printer codes.
  const Case cases[] = {
      {kPrnEpson, "1", "1", "detail_1_1_epson.prn"}, {kPrnTandy, "1", "1", "detail_1_1_tandy.prn"},
      {kPrnEpson, "1", "2", "detail_1_2_epson.prn"}, {kPrnTandy, "1", "2", "detail_1_2_tandy.prn"},
  };
  for (const Case& c : cases) {
    select_printer(c.profile, 0);
    printer.paper.clear();
    console_memory_push_code(kKeyEnter);
    EXPECT_EQ(detail(c.tray, c.disk), 0) << c.file;
    EXPECT_EQ(printer.paper, golden(c.file)) << c.file;
    EXPECT_FALSE(progress_shown());
  }
}

TEST_F(Reports, ViewerListingOnEachProfile) {
  struct Case {
    int profile;
    const char *tray, *disk, *file;
  };
  // Tray 2 disk 1 is the diskette without entries here.
  const Case cases[] = {
      {kPrnEpson, "1", "1", "listing_1_1_epson.prn"}, {kPrnTandy, "1", "1", "listing_1_1_tandy.prn"},
      {kPrnEpson, "2", "1", "listing_2_1_epson.prn"}, {kPrnTandy, "2", "1", "listing_2_1_tandy.prn"},
  };
  for (const Case& c : cases) {
    select_printer(c.profile, 0);
    printer.paper.clear();
    console_memory_push_code(kKeyEnter);
    EXPECT_EQ(listing(c.tray, c.disk), 0) << c.file;
    EXPECT_EQ(printer.paper, golden(c.file)) << c.file;
    EXPECT_FALSE(progress_shown());
  }
}

TEST_F(Reports, FiftyNinthLineOfAPageStartsANewPageWithItsHeader) {
  // Sixty diskettes are more than the fifty-eight lines a page takes, so the run must cross a page
  // end. All of them are in tray 5 and have titles starting with "Disk", while "Games Disk" only
  // ends with it, so both runs below select the same sixty.
  add_bulk_tray();
  console_memory_push_code(kKeyEnter);
  EXPECT_EQ(tray_summary("5"), 0);
  EXPECT_EQ(printer.paper, golden("tray_5_pages.prn"));
  printer.paper.clear();
  typed(catalog_fields().disktitle, "Disk");
  title("Index Listing by 'DISK TITLE'");
  console_memory_push_code(kKeyEnter);
  EXPECT_EQ(report_prefix_key(session.catalog_db, session.ix.by_title, key_fields(&CatalogIndexes::by_title),
                              catalog_fields().disktitle, "H", kLayoutDisks),
            0);
  EXPECT_EQ(printer.paper, golden("title_disk_pages.prn"));
}

// The first n lines of printer output.
std::string first_lines(const std::string& paper, int n) {
  size_t end = 0;
  // Each find starts behind the line end before it, and the 2 steps over the "\r\n". For
  // "a\r\nb\r\n" and n = 1 the find gives 1, end becomes 3 and "a\r\n" is returned. The paper must
  // hold at least n line ends.
  for (int i = 0; i < n; ++i) end = paper.find("\r\n", end) + 2;
  return paper.substr(0, end);
}

TEST_F(Reports, AbortKeyEndsTheRunOtherKeysAreSwallowed) {
  struct Case {
    const char* name;
    int (*run)();
    const char* file;
    int lines;  // printed before the key is read: the header and the first record's line
    // What follows the abort. The listing also sends ESC @ after the form feed.
    std::string tail;
  };
  const Case cases[] = {
      {"equal key", [] { return tray_summary("1"); }, "tray_1.prn", 6, "-Aborted by user-\f"},
      // The index's first record is no match: only the header comes before the key.
      {"prefix key", [] { return category("Ga"); }, "category_ga.prn", 5, "-Aborted by user-\f"},
      {"whole index", [] { return filenames(""); }, "filenames_all.prn", 6, "-Aborted by user-\f"},
      {"listing", [] { return listing("1", "1"); }, "listing_1_1_epson.prn", 13, "-Aborted by user-\f\x1B@"},
  };
  for (const Case& c : cases) {
    const std::string full = golden(c.file);
    printer.paper.clear();
    console_memory_push_code(kKeyEnter);
    // Stays queued behind the Enter until the run looks for a key after a record, so the lines
    // printed up to then are still on the paper.
    console_memory_push_code(';');
    EXPECT_EQ(c.run(), -1) << c.name;
    EXPECT_EQ(printer.paper, first_lines(full, c.lines) + c.tail) << c.name;
    EXPECT_FALSE(progress_shown()) << c.name;

    printer.paper.clear();
    console_memory_push_code(kKeyEnter);
    // Read at the same point as the abort key but without effect, so the paper must be complete.
    console_memory_push_code('x');
    EXPECT_EQ(c.run(), 0) << c.name;
    EXPECT_EQ(printer.paper, full) << c.name;
  }
}

TEST_F(Reports, EscAtPleaseReadySendsOnlyTheClosingLines) {
  const std::string end = std::string(33, ' ') + "-End of report-";
  struct Case {
    const char* name;
    int (*run)();
    std::string paper;
  };
  // The closing differs by the way a report walks. The two category cases show it: "Ga" takes the
  // prefix walk and ends with the end line, while a blank value takes the whole index and sends
  // just a form feed.
  const Case cases[] = {
      {"equal key", [] { return tray_summary("1"); }, end + "\r\n\f"},
      {"prefix key", [] { return category("Ga"); }, end + "\r\n"},
      {"whole index", [] { return category(""); }, "\f"},
      {"detail", [] { return detail("1", "1"); }, "\f"},
      {"listing", [] { return listing("1", "1"); }, "\x1B@\x1B@"},
  };
  for (const Case& c : cases) {
    printer.paper.clear();
    console_memory_push_code(kKeyEsc);
    // Declining to print counts as success; -1 is for a run broken off after it has started.
    EXPECT_EQ(c.run(), 0) << c.name;
    EXPECT_EQ(printer.paper, c.paper) << c.name;
    EXPECT_FALSE(progress_shown()) << c.name;
  }
}

TEST_F(Reports, PrinterFailureMidRunEndsItWithoutItsEndLine) {
  const std::string full = golden("filenames_all.prn");
  // Exactly 500 bytes reach the paper, and the next one is refused.
  printer.fail_at_send = 500;
  printer.fail_polls = 1;
  int windows = 0;
  console_memory_push_code(kKeyEnter);
  // The Enter queued above answers the first prompt, and a step runs only once the queue is empty,
  // so this one meets the failure window. Esc there gives up.
  steps({[&] {
    ++windows;
    EXPECT_TRUE(on_screen("Printer NOT READY .."));
    console_memory_push_code(kKeyEsc);
  }});
  EXPECT_EQ(filenames(""), -1);
  EXPECT_EQ(windows, 1);
  EXPECT_TRUE(pending.empty());
  // Nothing is sent after giving up: no end line, no abort line, no form feed.
  EXPECT_EQ(printer.paper, full.substr(0, 500));
  EXPECT_FALSE(progress_shown());
}

TEST_F(Reports, EnterAtNotReadyRetriesAndTheReportComesOutWhole) {
  printer.fail_at_send = 300;
  printer.fail_status = kPrnOutOfPaper;
  printer.fail_polls = 2;  // still out of paper at the first retry: asked again
  console_memory_push_code(kKeyEnter);
  auto retry = [] {
    EXPECT_TRUE(on_screen("Printer NOT READY .."));
    console_memory_push_code(kKeyEnter);
  };
  steps({retry, retry});
  EXPECT_EQ(filenames(""), 0);
  EXPECT_TRUE(pending.empty());
  // The refused byte must be sent again after the retry, neither lost nor doubled, for the paper
  // to match.
  EXPECT_EQ(printer.paper, golden("filenames_all.prn"));
}

TEST_F(Reports, DisketteNotInTheCatalogue) {
  console_memory_push_code(kKeyEnter);
  steps({[] {
    EXPECT_TRUE(on_screen("No match FOUND ... Press any key"));
    console_memory_push_code('x');
  }});
  // A diskette that is not found is reported on the screen and is no error to the caller. The
  // paper gets only ESC @ and a form feed.
  EXPECT_EQ(detail("9", "9"), 0);
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(printer.paper, "\x1B@\f");
  EXPECT_FALSE(progress_shown());
}

TEST_F(Reports, FailedFindIsAnEngineErrorAndPrintsNoLine) {
  typed(catalog_fields().disktray, "1");
  console_memory_push_code(kKeyEnter);
  steps({[] {
    EXPECT_TRUE(on_screen("ERROR ERROR"));
    console_memory_push_code('x');
  }});
  // Both handles are copied before the close, which clears the one in the session.
  index_handle stale = session.ix.by_tray;
  // A handle of a closed catalogue is refused by the engine.
  db_handle db = session.catalog_db;
  catalog_close();
  EXPECT_EQ(report_whole_index(db, stale, key_fields(&CatalogIndexes::by_tray), catalog_fields().disktray, "H",
                               kLayoutDisks), -1);
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(printer.paper.find("  1   "), std::string::npos);
  EXPECT_FALSE(progress_shown());
}

// A walk with a printer of its own (as label runs have): each selected
// header goes to it, loaded, and no end line is printed.
int labels_printed = 0;
// Serves as both the first and the next printer of a walk. It reads the title from the shared
// buffers, so the walk has to load the record before calling it.
int fake_label(db_handle, index_handle) {
  ++labels_printed;
  EXPECT_STREQ(catalog_fields().header, "H");
  prn_state.line = 40;
  // If the title cannot be sent the line end is not tried, and -1 tells the walk to stop.
  const int sent = prn_string(catalog_fields().disktitle) < 0 || prn_line_end() < 0 ? -1 : 0;
  // The walk goes on counting from the line left here: its closing line end takes 1 to 2, which
  // the test checks at the end.
  prn_state.line = 1;
  return sent;
}

TEST_F(Reports, WalkWithARecordPrinterPrintsEachSelectedDisketteThroughIt) {
  const RecordPrinter labels{.first = fake_label, .next = fake_label, .end_text = false};
  struct Case {
    const char* tray;
    std::string paper;
  };
  // The tray is compared as text, so the full list comes in the order 1, 1, 12, 2 and Utilities
  // prints before Letters. Although the walk is over the whole index, a typed tray still limits
  // it: "1" gives two of the four diskettes.
  const Case cases[] = {
      {"1", "Games Disk\r\nGarden Plans\r\n\r\n"},
      {"", "Games Disk\r\nGarden Plans\r\nUtilities\r\nLetters\r\n\r\n"},
      {"7", "\f"},  // no such tray
  };
  for (const Case& c : cases) {
    printer.paper.clear();
    labels_printed = 0;
    typed(catalog_fields().disktray, c.tray);
    console_memory_push_code(kKeyEnter);
    EXPECT_EQ(report_whole_index_with(session.catalog_db, session.ix.by_tray, key_fields(&CatalogIndexes::by_tray),
                                      catalog_fields().disktray, "H", labels), 0);
    EXPECT_EQ(printer.paper, c.paper) << "tray '" << c.tray << "'";
    // With no match just a form feed is sent and the count stays at the top of the page.
    EXPECT_EQ(prn_state.line, c.paper == "\f" ? 1 : 2);
  }
}

}  // namespace
}  // namespace kiv
