/*
 * Checks how a diskette is read into the catalogue's field buffers and shown to the user. Input
 * goes in through the global cataloging.filter and through keys queued beforehand; results come
 * back in the buffers that r refers to, in the windows, on the message line and in the bell count.
 * The tests go from counting a directory, through turning single directory entries into text, to
 * the drive check and the whole dialogue that ends in approval. Because filter, buffers and
 * windows are shared state, each test sets what it depends on before it calls.
 */
#include "catalog/diskette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "cataloging_fixture.h"
#include "platform/critical.h"

namespace kiv {
namespace {

class DisketteTest : public CatalogingTest {
 protected:
  CatalogFields& r = catalog_fields();

  // The reading takes no arguments: it picks up the filter from the shared cataloging state and
  // leaves its counts in r, so the filter has to be stored first.
  void read(const char* filter) {
    std::snprintf(cataloging.filter, sizeof cataloging.filter, "%s", filter);
    read_disk_statistics();
  }
};

TEST_F(DisketteTest, RootReadingCountsEveryKindOfEntryAndTheLabel) {
  build_disk();
  read("A:\\*.*");
  EXPECT_STREQ(r.no_files, "5");  // the label is no file
  EXPECT_STREQ(r.no_dir, "1");
  EXPECT_STREQ(r.used, "117");
  EXPECT_STREQ(r.volumeid, "MYDISK");
  EXPECT_STREQ(r.datemo, "03");
  EXPECT_STREQ(r.dateda, "05");
  EXPECT_STREQ(r.dateyr, "26");  // the year's last two digits
  // The free space is checked for its form only, at least one character and nothing but digits, so
  // the test does not depend on one particular amount.
  EXPECT_GT(std::strlen(r.avail), 0u);
  EXPECT_EQ(std::string(r.avail).find_first_not_of("0123456789"), std::string::npos);
}

TEST_F(DisketteTest, SubDirectoryReadingCountsDotEntriesAndHasNoLabel) {
  build_disk();
  read("A:\\SUB\\*.*");
  EXPECT_STREQ(r.no_files, "1");
  EXPECT_STREQ(r.no_dir, "2");  // "." and ".."
  // The one file here has 1000 bytes, more than the 117 reported for the root, which shows that a
  // reading adds up just the directory named in the filter and does not descend.
  EXPECT_STREQ(r.used, "1000");
  EXPECT_STREQ(r.volumeid, "NO LABEL");
  EXPECT_STREQ(r.dateyr, "");
}

TEST_F(DisketteTest, NothingMatchedGivesZerosAndAReReadDropsAStaleLabel) {
  // The disk holds a file, so the zeros expected below come from the filter matching nothing and
  // not from an empty disk.
  disk.file("one.txt", "1");
  // What a stored header held before its diskette lost its label.
  std::strcpy(r.volumeid, "OLDLABEL");
  std::strcpy(r.dateyr, "99");
  read("A:\\*.EXE");
  EXPECT_STREQ(r.no_files, "0");
  EXPECT_STREQ(r.no_dir, "0");
  EXPECT_STREQ(r.used, "0");
  EXPECT_STREQ(r.volumeid, "NO LABEL");
  EXPECT_STREQ(r.dateyr, "");
}

// The record starts zeroed, so fields not passed in stay zero, and the name is cut to fit its
// array with the terminator kept.
DosFindRecord entry(const char* name, uint8_t attrib, uint32_t size, uint16_t date, uint16_t time) {
  DosFindRecord e{};
  std::snprintf(e.name, sizeof e.name, "%s", name);
  e.attrib = attrib;
  e.size = size;
  e.date = date;
  e.time = time;
  return e;
}

TEST_F(DisketteTest, EntriesBecomeEntryFieldsAndTheFileLine) {
  struct Case {
    DosFindRecord e;
    uint32_t result;
    const char *type, *size, *date, *time, *flags;  // flags: read, hidden, system, archive
    const char* line;
  };
  // The year in the date field is counted from 1900, so 2026 gives 126 and 1980 gives 80, while
  // the displayed line keeps two digits, 26 and 80. Hours are taken modulo 12: 12:30:58 becomes
  // "00:30 pm", with the seconds dropped, and 23:59 becomes "11:59 pm". Directories and labels
  // return 0 and show a word in place of the size.
  const Case cases[] = {
      {entry("README.TXT", kAttrArchive, 1234, dos_pack_date(2026, 3, 5), dos_pack_time(12, 30, 58)),
       1234, "F", "1234", "03/05/126", "00:30 pm", "   *",
       "README.TXT        1234  03/05/26   00:30 pm    NO    NO     NO     YES"},
      {entry("IO.SYS", kAttrReadOnly | kAttrHidden | kAttrSystem, 40000,
             dos_pack_date(1980, 1, 1), dos_pack_time(0, 5, 0)),
       40000, "F", "40000", "01/01/80", "00:05 am", "***  ",
       "IO.SYS           40000  01/01/80   00:05 am    YES   YES    YES    NO "},
      {entry("UTIL", kAttrDirectory | kAttrHidden, 0, dos_pack_date(1999, 12, 31),
             dos_pack_time(23, 59, 0)),
       0, "D", "<DIR>", "12/31/99", "11:59 pm", " *  ",
       "UTIL             <DIR>  12/31/99   11:59 pm    NO    YES    NO     NO "},
      {entry("MYDISK", kAttrVolume, 0, dos_pack_date(2000, 7, 4), dos_pack_time(11, 59, 0)),
       0, "V", "<VOLID>", "07/04/100", "11:59 am", "    ",
       "MYDISK         <VOLID>  07/04/00   11:59 am    NO    NO     NO     NO "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.e.name);
    EXPECT_EQ(entry_to_buffers(c.e), c.result);
    EXPECT_STREQ(r.filename, c.e.name);
    EXPECT_STREQ(r.type, c.type);
    EXPECT_STREQ(r.size, c.size);
    EXPECT_STREQ(r.date, c.date);
    EXPECT_STREQ(r.time, c.time);
    const char* flags[] = {r.read, r.hidden, r.system, r.archive};
    // An unset flag must be an empty string, not a blank. The loop reads positions 0 to 3, so an
    // expected string needs at least four characters and further ones are ignored.
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(flags[i], c.flags[i] == '*' ? "*" : "") << i;
    // Each case is drawn over the one before at column 4, row 3, so the padding inside the
    // expected line also proves that a longer earlier name leaves nothing behind.
    EXPECT_EQ(window_text(session.windows.file_heading.win, 4, 3, static_cast<int>(std::strlen(c.line))),
              c.line);
  }
}

TEST_F(DisketteTest, DriveCheckAndInsertPrompt) {
  disk.dir("b");
  // With E mapped and D left out, the drive count is still 5: it reaches up to the highest letter,
  // so a letter within the count can be unavailable.
  dos_map_drive('B', disk.at("b"));
  dos_map_drive('E', disk.path);
  struct Case {
    const char* filter;
    std::string keys;
    DriveCheck result;
    const char* message;  // "" when none is shown
    int beeps;            // error beeps and bells
  };
  // Drives A and B ask for a diskette, while C and E are ready without a key. The refused filters
  // probe the edges of the letter check: '@' comes just before 'A' and would give index -1, F
  // gives 5, the first index beyond five drives, and a lower-case letter is not accepted. Their
  // "x" is the key that dismisses the message.
  const Case cases[] = {
      {"A:\\*.*", "\r", DriveCheck::kReady, "Insert DISKETTE into Drive A: .... <ENTER> continue  <ESC> cancel", 0},
      {"A:\\*.*", "\x1b", DriveCheck::kCancel, "Insert DISKETTE into Drive A:", 0},
      {"A:\\*.*", "x\r", DriveCheck::kReady, "Insert DISKETTE into Drive A:", 2},
      {"B:\\*.*", "\x1b", DriveCheck::kCancel, "Insert DISKETTE into Drive B: ... <ENTER> continue", 0},
      {"C:\\*.*", "", DriveCheck::kReady, "", 0},
      {"E:\\*.*", "", DriveCheck::kReady, "", 0},
      {"*.*", "x", DriveCheck::kRefused, "Drive is not available on this system .. Press any key", 1},
      {"a:\\*.*", "x", DriveCheck::kRefused, "Drive is not available", 1},
      {"F:\\*.*", "x", DriveCheck::kRefused, "Drive is not available", 1},  // beyond the drives
      {"D:\\*.*", "x", DriveCheck::kRefused, "Drive is not available", 1},  // within them, unmapped
      {"@:\\*.*", "x", DriveCheck::kRefused, "Drive is not available", 1},
      {"AB\\*.*", "x", DriveCheck::kRefused, "Drive is not available", 1},  // no drive named
  };
  session.drive_count = dos_drive_count();
  ASSERT_EQ(session.drive_count, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    // Emptying the message line keeps the text of the previous case from satisfying this one.
    msg_line("");
    std::snprintf(cataloging.filter, sizeof cataloging.filter, "%s", c.filter);
    keys(c.keys);
    // The bell counter runs on through all cases, so the difference is what counts.
    const int bells = console_memory_bells();
    EXPECT_EQ(check_drive_and_insert(), c.result);
    // A key left over would be taken by the next case, and would mean that this one asked fewer
    // questions than expected.
    EXPECT_EQ(console_memory_keys_left(), 0u);
    EXPECT_EQ(console_memory_bells() - bells, c.beeps);
    if (c.message[0]) EXPECT_NE(message().find(c.message), std::string::npos) << message();
    else EXPECT_EQ(message().find("Insert"), std::string::npos);
  }
}

TEST_F(DisketteTest, ReadDisketteShowsTheStatisticsAndAsksForApproval) {
  build_disk();
  std::strcpy(r.diskno, "7");
  std::strcpy(r.disktray, "12");
  std::strcpy(r.disktitle, "Games");
  std::strcpy(r.disk_cat, "FUN");
  std::strcpy(r.disk_sub, "ARCADE");
  std::strcpy(r.comment1, "Old favourites");
  std::strcpy(cataloging.filter, "A:\\*.*");
  Window* form = session.windows.catalog_form.win;
  Window* info = session.windows.disk_info.win;
  win_show(form, -1, 5, 1);

  // The answer "?" is refused with two signals and the question stays open; "n" then declines,
  // which gives -1 and hides both windows.
  keys("?n");
  const int bells = console_memory_bells();
  EXPECT_EQ(read_diskette(), -1);
  EXPECT_EQ(console_memory_bells() - bells, 2);  // "?" is refused
  EXPECT_EQ(info->level, 0);
  EXPECT_EQ(form->level, 0);

  // The second run uses the same buffers and filter. Approval returns 0 and, unlike the refusal,
  // leaves the information window open for the checks that follow.
  console_memory_push_text("y");
  EXPECT_EQ(read_diskette(), 0);
  EXPECT_EQ(console_memory_keys_left(), 0u);
  ASSERT_NE(info->level, 0);
  EXPECT_EQ(info->top, 4);
  // The window is 65 columns wide and centred on 80, so it starts at column 7.
  EXPECT_EQ(info->left, (80 - 65) / 2);
  EXPECT_EQ(message().find_first_not_of(" ║"), std::string::npos);
  const int top = info->top, left = info->left;
  // Positions are given relative to the window and moved to the screen by its corner, so the
  // expected places hold wherever the window opens.
  auto at = [&](int col, int rw, const std::string& s) {
    EXPECT_EQ(text(left + col, top + rw, static_cast<int>(s.size())), s) << rw << ":" << col;
  };
  at(2, 1, "Disk#   7");
  // The title is centred on column 32: "Games" has five letters, half of that rounded down is 2,
  // so it starts at 30. The 14 letters of the comment are centred on the full width instead and
  // start at 25.
  at(32 - 2, 1, "Games");
  at(54, 1, "Tray#  12");
  at(2, 2, "Volume Label:MYDISK            Created on 03/05/26");
  at(4, 3, "Bytes used:      117");
  at(49, 3, "Date: 12/21/26");
  at(9, 4, "Files: 5");
  at(38, 4, "Sub-directories: 1");
  at(6, 5, "Category: FUN            ");
  at(39, 5, "Subject: ARCADE         ");
  at((65 - 14) / 2, 6, "Old favourites");
  // The test never sets this field; the dialogue fills it with the date it shows on row 3.
  EXPECT_STREQ(r.labeldate, "12/21/26");
  // An attribute is background times 16 plus foreground, here black text on white.
  EXPECT_EQ(attr(left + 2, top + 1), clr_white * 16 + clr_black);
}

TEST_F(DisketteTest, EmptyFormClearsEveryBufferAndShowsDots) {
  // One character is enough to make every buffer non-empty, so a buffer the form forgets to clear
  // is found by name below.
  for (int i = 0; i < kFieldCount; ++i) field_buffers()[i][0] = 'x';
  Window* info = session.windows.disk_info.win;
  show_disk_information();  // something to clear away
  show_empty_disk_information();
  for (int i = 0; i < kFieldCount; ++i) EXPECT_STREQ(field_buffers()[i], "") << kFieldNames[i];
  struct Text {
    int col, row;
    std::string text;
  };
  const Text shown[] = {
      {2, 1, "#...    "},  {54, 1, "Tray:..."},
      {2, 2, "Volume Label:............"}, {34, 2, "Created on../../.."},
      {4, 3, "Bytes used:........      Free:........       Date:........"},
      {9, 4, "Files:......"}, {38, 4, "Sub-directories:......"},
      {6, 5, "Category:..............."}, {39, 5, "Subject:..............."},
      {5, 6, std::string(55, '.')},
  };
  // Each text is compared over its own length, so the gaps between the listed pieces are not
  // checked.
  for (const Text& t : shown)
    EXPECT_EQ(window_text(info, t.col, t.row, static_cast<int>(t.text.size())), t.text) << t.row;
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

TEST_F(DisketteTest, AMissingMediumIsOfferedForRetryAndTheReadingGoesOn) {
  const std::string medium = disk.at("medium");
  dos_map_drive('A', medium);  // not there yet: the drive is not ready
  int offered = 0;
  // The handler plays the user who puts in the diskette: it has to create the directory and its
  // file before it answers retry, because the repeated access looks for them at once. It captures
  // locals by reference and is therefore removed right after the reading.
  dos_set_critical_handler([&](int, int code, const void*) {
    ++offered;
    EXPECT_EQ(code, kCritNotReady);
    std::filesystem::create_directory(medium);
    std::ofstream(medium + "/late.txt") << "abc";
    return kCritRetry;
  });
  std::strcpy(cataloging.filter, "A:\\*.*");
  read_disk_statistics();
  dos_set_critical_handler(nullptr);
  // The number of calls is left open; what matters is that the interrupted reading then finds the
  // file and its three bytes.
  EXPECT_GE(offered, 1);
  EXPECT_STREQ(r.no_files, "1");
  EXPECT_STREQ(r.used, "3");
}

}  // namespace
}  // namespace kiv
