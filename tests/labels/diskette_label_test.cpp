/*
 * Prints single diskette labels from a small catalogue and checks the layout: whole labels against
 * golden files, and edge cases such as list limits, blank cells, title width and centring by
 * single lines. A test stores records, selects a printer and label type, makes the diskette's
 * header the current record and then calls print_diskette_label(). The mailing label is the
 * exception, as it takes its text from the shared field buffers, which the test fills by hand. One
 * test leaves the printer out and compares diskette_entries() with a walk over the file-name
 * index.
 */
#include <random>
#include <string>

#include "label_fixture.h"
#include "labels/file_list.h"
#include "labels/labels.h"

namespace kiv {
namespace {

TEST_F(LabelTest, EveryLabelTypeOnEpsonAndToshiba) {
  add_fixture();
  for (int printer : {0, 3}) {
    for (int type = 0; type < kLabelTypes; ++type) {
      const std::string name =
          "type" + std::to_string(type) + (printer == 0 ? "_epson.txt" : "_toshiba.txt");
      SCOPED_TRACE(name);
      fresh_paper();
      select_printer(printer, type);
      find_header("1", "2");
      // The mailing label prints what the buffers hold; the others load it.
      catalog_fields().reset();
      if (type == kLabelMailing) {
        Rec h = header_rec("1", "2");
        // The sizes count the final null: 4 leaves room for three characters, 31 for thirty.
        std::snprintf(catalog_fields().diskno, 4, "1");
        std::snprintf(catalog_fields().disktray, 4, "2");
        std::snprintf(catalog_fields().disktitle, 31, "%s", h["disktitle"].c_str());
        std::snprintf(catalog_fields().disk_cat, 16, "TOOLS");
        std::snprintf(catalog_fields().disk_sub, 16, "DISK");
        std::snprintf(catalog_fields().used, 11, "123456");
        std::snprintf(catalog_fields().avail, 11, "238592");
        std::snprintf(catalog_fields().labeldate, 9, "12/20/26");
        std::snprintf(catalog_fields().comment1, 56, "%s", h["comment1"].c_str());
      }
      EXPECT_EQ(print_diskette_label(db_, session.ix.by_disk), 0);
      EXPECT_EQ(printed(), golden(name));
    }
  }
}

class ContentsTest : public LabelTest {
 protected:
  void add_archive(int files) {
    add(header_rec("5", "2", {{"disktitle", "Archive 1990"}, {"comment1", ""}}));
    // Stored from the highest number down, so an ascending list on the label has to come from the
    // index and not from the order of storage.
    for (int i = files - 1; i >= 0; --i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%03d.DAT", i);
      add(entry_rec("5", "2", name));
    }
  }
  // Returns the whole paper, so a second label in one test needs fresh_paper() first or the
  // earlier label comes back with it. The header has to be current before the print call, which is
  // given an index but no diskette number.
  std::string label_of(const char* no, int printer, int type) {
    select_printer(printer, type);
    find_header(no, "2");
    EXPECT_EQ(print_diskette_label(db_, session.ix.by_disk), 0);
    return printed();
  }
};

TEST_F(ContentsTest, LongListIsCutAtTheLimitAndPaddedPerPrinter) {
  add_archive(100);
  EXPECT_EQ(label_of("5", 0, kLabel275x275), golden("exceeded_type1_epson.txt"));
  fresh_paper();
  // Past the pad line already: nothing is added.
  EXPECT_EQ(label_of("5", 3, kLabel275x275), golden("exceeded_type1_toshiba.txt"));
}

TEST_F(ContentsTest, ListThatJustFitsSaysNothingWasLeftOut) {
  // 22 rows of three reach the limit with no file left over; a volume label
  // after them is no file either.
  add_archive(66);
  add(entry_rec("5", "2", "ZZVOLUME", "V"));
  const std::string out = label_of("5", 0, kLabel275x275);
  EXPECT_EQ(count_of(out, "Contents Exceeds"), 0u);
  // The files run from F000 to F065, so this is the 66th, in the last cell of row 22.
  EXPECT_EQ(count_of(out, "F065.DAT"), 1u);
  // The same 66 files and one more are cut.
  add(entry_rec("5", "2", "ZZZ.DAT"));
  fresh_paper();
  const std::string cut = label_of("5", 0, kLabel275x275);
  EXPECT_EQ(count_of(cut, "  * *  Contents Exceeds Label Length  * *\r\n"), 1u);
  // ZZZ.DAT sorts after F065.DAT, which makes it the 67th file and the one that the limit drops.
  EXPECT_EQ(count_of(cut, "ZZZ.DAT"), 0u);
}

TEST_F(ContentsTest, APartRowPrintsItsEmptyCellsAsBlanks) {
  // One file and one sub-directory: the rest of the row is blank cells
  // with their gaps, as many as the row format has.
  add(header_rec("6", "2", {{"rec_type", "D"}}));
  add(entry_rec("6", "2", "ONE.TXT"));
  add(entry_rec("6", "2", "TOOLS", "D"));
  // Each missing cell is its gap and 13 blanks.
  struct Case {
    int type;
    std::string row;
  } cases[] = {
      {kLabel275x275, " ONE.TXT        TOOLS <DR>   " + std::string(2 + 13, ' ')},
      {kLabel475x125, " ONE.TXT         TOOLS <DR>   " + std::string(3 * (3 + 13), ' ')},
      {kLabel275x194, " ONE.TXT        TOOLS <DR>   " + std::string(2 + 13, ' ')},
      {kLabel350x144, " ONE.TXT        TOOLS <DR>   " + std::string(2 * (2 + 13), ' ')},
      {kLabel400x144, "ONE.TXT       TOOLS <DR>   " + std::string(3 * (1 + 13), ' ')},
  };
  // The blanks give the cells per row: two are filled, and 275x275 adds one of 2 + 13 = 15 blanks,
  // so it has three. 475x125 adds three of 16, 48 blanks in all, so it has five. The row has to be
  // the same on all four printers.
  for (const Case& c : cases) {
    for (int printer = 0; printer < 4; ++printer) {
      SCOPED_TRACE("type " + std::to_string(c.type) + " printer " + std::to_string(printer));
      fresh_paper();
      // Line ends on both sides make the match cover the entire row, trailing blanks included.
      EXPECT_EQ(count_of(label_of("6", printer, c.type), "\r\n" + c.row + "\r\n"), 1u);
    }
  }
}

TEST_F(ContentsTest, SummaryDisketteHasNoFileList) {
  add_fixture();
  const std::string out = label_of("3", 0, kLabel275x275);
  EXPECT_EQ(count_of(out, "\r\nSummary Cataloging/NO FILES AVAILABLE\r\n"), 1u);
  EXPECT_EQ(count_of(out, "CONTENTS"), 1u);
  // The fixture does hold .TXT entries, but of other diskettes; none of them may appear here.
  EXPECT_EQ(count_of(out, ".TXT"), 0u);
  // Padded to line 34: 33 line ends of the body, then the footer's two.
  EXPECT_EQ(count_of(out, "\r\n"), 35u);
}

TEST_F(LabelTest, DisketteFilesComeInTheFileNameIndexOrder) {
  // Names of every case over a few diskettes with duplicate names between
  // them, compared with a walk over the whole file-name index.
  std::mt19937 rng(7);
  // Tray 1 is the beginning of tray 12, so a match on leading characters alone would mix their
  // entries.
  const char* const trays[] = {"1", "2", "12"};
  const char* const names[] = {"a.txt", "A.TXT", "B", "b.", "a", "A.", "Z1", "z1.x", "_X", "~A", "MM.DOC"};
  for (int i = 0; i < 300; ++i) {
    const std::string no = std::to_string(rng() % 4 + 1);
    add(entry_rec(no, trays[rng() % 3], names[rng() % std::size(names)],
                  rng() % 5 == 0 ? "D" : "F"));
  }
  for (const char* no : {"1", "2", "3", "4"}) {
    for (const char* tray : trays) {
      SCOPED_TRACE(std::string(no) + "/" + tray);
      std::vector<std::string> walk;
      for (int r = db_first(db_, session.ix.by_filename); r == kDbSuccess; r = db_next(db_, session.ix.by_filename)) {
        // The walk moves only the index position; the record has to be read into the shared
        // buffers before its fields can be compared.
        ASSERT_TRUE(read_fields(session.ix.by_filename));
        const CatalogFields& f = catalog_fields();
        if (std::string(f.diskno) == no && std::string(f.disktray) == tray)
          walk.push_back(std::string(f.filename) + "|" + f.type);
      }
      std::vector<LabelEntry> entries;
      ASSERT_TRUE(diskette_entries(db_, no, tray, entries));
      std::vector<std::string> found;
      for (const LabelEntry& e : entries) found.push_back(e.filename + "|" + e.type);
      // Vectors compare element by element, so order and repeated names both count. The type is
      // joined to the name to tell a file from a directory of the same name.
      EXPECT_EQ(found, walk);
    }
  }
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

class EdgeTest : public LabelTest {
 protected:
  // Prints one label for a header that exists only during the call. Since the header is deleted at
  // the end, the next case can store 7/7 again without find_header() meeting an older one.
  std::string label(int type, const Rec& more) {
    fresh_paper();
    select_printer(0, type);
    close();
    open();
    add(header_rec("7", "7", more));
    find_header("7", "7");
    EXPECT_EQ(print_diskette_label(db_, session.ix.by_disk), 0);
    // db_delete() takes no key, so the header is made current again after printing.
    const char* const key[] = {"7", "7", "H", nullptr};
    EXPECT_EQ(db_find(db_, session.ix.by_disk, key), kDbExact);
    EXPECT_EQ(db_delete(db_, session.ix.by_disk), kDbSuccess);
    return printed();
  }
};

TEST_F(EdgeTest, FifteenCharacterTitleIsDoubleWideSixteenIsNot) {
  const std::string t15 = "ABCDEFGHIJKLMNO", t16 = "ABCDEFGHIJKLMNOP";
  const struct {
    int type;
    std::string title;
    bool wide, starred;
  } cases[] = {
      {0, t15, true, false}, {0, t16, false, true}, {4, t15, true, false}, {4, t16, false, true},
      {5, t15, true, false}, {5, t16, false, true}, {1, t15, true, false}, {1, t16, false, false},
      {2, t15, true, false}, {2, t16, false, false}, {3, t15, true, false}, {3, t16, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.title);
    // The mailing label prints the buffers and not the stored header, so its title has to be in
    // place before label() runs.
    if (c.type == kLabelMailing) {
      select_printer(0, c.type);
      std::snprintf(catalog_fields().disktitle, 31, "%s", c.title.c_str());
    }
    const std::string out = label(c.type, {{"disktitle", c.title}});
    EXPECT_EQ(count_of(out, "\x1BW1"), c.wide ? 1u : 0u);
    const size_t at = out.find(c.title);
    ASSERT_NE(at, std::string::npos);
    // The star, where there is one, is the last character of the title's line, just before its CR
    // LF.
    const size_t end = out.find("\r\n", at);
    EXPECT_EQ(out[end - 1] == '*', c.starred);
  }
}

TEST_F(EdgeTest, LongCommentIsCentredWithOneBlankAtLeast) {
  // Half of 55 is 27 in whole numbers, and the blanks are a centre less 27, but at least one. Type
  // 5 gives 31 - 27 = 4 blanks and keeps 51 characters, 55 columns in all; type 1 gives 22 - 27 =
  // -5, so one blank and 44 characters.
  const std::string comment = "0123456789012345678901234567890123456789012345678901234";  // 55
  const struct {
    int type;
    std::string line;  // the comment line as printed
  } cases[] = {
      {1, " " + comment.substr(0, 44)},                          // 22 - 27 blanks
      {2, std::string(11, ' ') + comment + std::string(13, ' ')},  // 38 - 27, cut to 79
      {4, " " + comment.substr(0, 54)},                          // 26 - 27
      {5, std::string(4, ' ') + comment.substr(0, 51)},          // 31 - 27
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string out = label(c.type, {{"comment1", comment}});
    EXPECT_EQ(count_of(out, "\r\n" + c.line + "\r\n"), 1u);
  }
}

}  // namespace
}  // namespace kiv
