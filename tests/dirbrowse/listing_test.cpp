/*
 * Reads scratch directories with read_directory, formats single entries, and drives
 * browse_directory by keys. The direct calls are checked through the table, counts and pattern
 * they leave in dir_state. A browser run starts from dir_state.file_pattern and a first key for
 * the sort menu. After that, most tests answer through the exhausted handler, which runs whenever
 * the browser waits with no key queued: it looks at the live screen and dir_state, keeps what the
 * checks need, and queues the next key. Esc has to come in the end, or the browser goes on
 * waiting.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "browser_fixture.h"

namespace kiv {
namespace {

using Names = std::vector<std::string>;

class ListingTest : public BrowserTest {
 protected:
  // Four files whose five orders all differ.
  void make_sort_fixture() const {
    t.file("delta.a", std::string(30, 'x'));
    t.file("alpha.c", std::string(10, 'x'));
    t.file("charlie.b", std::string(20, 'x'));
    t.file("bravo.d", std::string(5, 'x'));
    t.mtime("delta.a", local_time(2020, 5, 1, 9, 0));
    t.mtime("alpha.c", local_time(2021, 1, 1, 8, 0));
    // The oldest date but the latest time of day, so this file comes first by /D and last by /T.
    t.mtime("charlie.b", local_time(2019, 3, 3, 23, 0));
    t.mtime("bravo.d", local_time(2022, 7, 7, 7, 0));
  }
  // The text of the highlighted listing row, or "" when no row is.
  static std::string bar_text() {
    // The bar is known by its colours alone. Scanning by row and then column, the first cell with
    // them is its left end, and 50 is the length of an entry line.
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c)
        if (attr(c, r) == (clr_cyan << 4 | clr_white)) return text(c, r, 50);
    return "";
  }
  // The selected entry's line as the listing shows it, in upper case.
  static std::string selected_text() {
    std::string line = entry_line_text(*dir_state.table[static_cast<size_t>(dir_state.selected)]);
    // The cast keeps negative char values away from toupper, which is undefined for them.
    for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return line;
  }
  // Runs the browser over keys that end it; the sort menu takes the first.
  static int browse(std::initializer_list<int> keys) {
    for (int k : keys) console_memory_push_code(k);
    return browse_directory();
  }
};

TEST_F(ListingTest, EachSortOrdersTheFixture) {
  make_sort_fixture();
  struct Case {
    const char* option;
    Names expected;
  } cases[] = {
      {"/F", {"ALPHA.C", "BRAVO.D", "CHARLIE.B", "DELTA.A"}},
      {"/E", {"DELTA.A", "CHARLIE.B", "ALPHA.C", "BRAVO.D"}},
      {"/S", {"BRAVO.D", "ALPHA.C", "CHARLIE.B", "DELTA.A"}},
      {"/D", {"CHARLIE.B", "DELTA.A", "ALPHA.C", "BRAVO.D"}},
      // Time alone: 07:00 of 2022 before 08:00 of 2021 before 09:00 of 2020.
      {"/T", {"BRAVO.D", "ALPHA.C", "DELTA.A", "CHARLIE.B"}},
  };
  for (const Case& c : cases) {
    // The directory is read again for each option without a reset in between. The count stays 4
    // only if a new reading replaces the old table.
    EXPECT_EQ(read_directory({c.option, "X:\\*.*"}), 4) << c.option;
    EXPECT_EQ(listed_names(), c.expected) << c.option;
  }
}

TEST_F(ListingTest, EqualKeysKeepTheirReadingOrder) {
  for (const char* n : {"e.txt", "b.txt", "d.txt", "a.txt", "c.txt"}) t.file(n, "same");
  ASSERT_EQ(read_directory({"/O", "X:\\*.*"}), 5);
  const Names reading = listed_names();
  // Each file holds the same four bytes, so /S has nothing to order by. The order that /O gave
  // depends on the host directory, so it is recorded above and not written out.
  ASSERT_EQ(read_directory({"/S", "X:\\*.*"}), 5);
  EXPECT_EQ(listed_names(), reading);
}

TEST_F(ListingTest, ReadingStopsAtTheLimits) {
  for (int i = 0; i < 300; ++i) t.file("f" + std::to_string(i) + ".dat", "x");
  EXPECT_EQ(read_directory({"/F", "X:\\*.*"}), kMaxListedFiles);
  EXPECT_EQ(dir_state.files, unsigned{kMaxListedFiles});
  // One byte per file makes the byte total equal to the count. A larger total would mean that
  // files beyond the limit were still added up.
  EXPECT_EQ(dir_state.total_bytes, uint32_t{kMaxListedFiles});
  const Names names = listed_names();
  // Which of the 300 files get in depends on the host's reading order, so only the sorting can be
  // checked, not the names.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

  test::TempDir dirs;
  for (int i = 0; i < 60; ++i) dirs.dir("d" + std::to_string(i));
  dos_map_drive('Y', dirs.path);
  // Directories have a limit of their own. A drive's root has no "." and "..", so only the 60 made
  // here are candidates.
  EXPECT_EQ(read_directory({"Y:\\*.*"}), kMaxListedDirs);
  EXPECT_EQ(dir_state.dirs, unsigned{kMaxListedDirs});
}

TEST_F(ListingTest, PatternsAreCompletedAndMadeWhole) {
  t.dir("sub");
  t.file("sub/inner.txt");
  t.file("top.txt");
  // With X: standing in SUB, the cases tell two rules apart: a bare "X:" is completed to the root,
  // while "*.TXT" without a drive takes the current directory.
  ASSERT_EQ(dos_chdir("X:\\SUB"), 0);
  struct Case {
    const char* typed;
    const char* pattern;
  } cases[] = {
      {"X:", "X:\\*.*"},
      {"X:\\", "X:\\*.*"},
      {"X:\\SUB", "X:\\SUB\\*.*"},
      {"*.TXT", "X:\\SUB\\*.TXT"},  // the current directory made explicit
      {"X:\\S*", "X:\\S*"},         // a wildcard is never taken for a directory
  };
  for (const Case& c : cases) {
    (void)read_directory({"/F", c.typed});
    EXPECT_STREQ(dir_state.file_pattern, c.pattern) << c.typed;
  }
}

TEST_F(ListingTest, HiddenAndReadOnlyDirectoriesAreDirectories) {
  t.dir("locked");
  t.dir(".hidden");
  // Read-only and hidden add further bits to the attribute, so a directory must be recognised by
  // its own bit and not by comparing the whole value.
  chmod(t.at("locked").c_str(), 0555);
  t.file("plain.txt", "abc");
  ASSERT_EQ(read_directory({"/F", "X:\\*.*"}), 3);
  EXPECT_EQ(dir_state.dirs, 2u);
  EXPECT_EQ(dir_state.files, 1u);
  // Only the three bytes of plain.txt; directories add nothing to the total.
  EXPECT_EQ(dir_state.total_bytes, 3u);
  chmod(t.at("locked").c_str(), 0755);
}

// Builds a table entry with no directory behind it. The full name and its two parts are filled
// separately, as the entry holds both, and the dot is written only when there is an extension.
// snprintf cuts what is too long for a field.
ListingEntry entry(const char* name, const char* ext, uint8_t attrib, uint32_t size,
                   uint16_t date, uint16_t time) {
  ListingEntry e{};
  e.found.attrib = attrib;
  e.found.size = size;
  e.found.date = date;
  e.found.time = time;
  std::snprintf(e.found.name, sizeof e.found.name, "%s%s%s", name, *ext ? "." : "", ext);
  std::snprintf(e.name_part, sizeof e.name_part, "%s", name);
  std::snprintf(e.ext_part, sizeof e.ext_part, "%s", ext);
  return e;
}

TEST_F(ListingTest, EntryLines) {
  const uint16_t dec21 = dos_pack_date(2026, 12, 21);
  const uint16_t month13 = static_cast<uint16_t>((46 << 9) | (13 << 5) | 2);
  struct Case {
    ListingEntry e;
    const char* line;
  } cases[] = {
      {entry("README", "TXT", kAttrArchive, 1234, dec21, dos_pack_time(8, 5, 0)),
       " README   TXT      1234  21 Dec 2026    8:05  am  "},
      {entry("SUB", "", kAttrDirectory | kAttrHidden, 0, dec21, dos_pack_time(0, 0, 0)),
       " SUB              <DIR>  21 Dec 2026   12:00  am  "},
      {entry("", "", kAttrDirectory, 0, dec21, dos_pack_time(12, 30, 0)),
       "               <PARENT>  21 Dec 2026   12:30  pm  "},
      {entry("MYDISK", "", kAttrVolume, 0, dec21, dos_pack_time(13, 0, 0)),
       " MYDISK         <VOLID>  21 Dec 2026    1:00  pm  "},
      {entry("ODD", "", 0, 999999999, month13, 0), " ODD          999999999   2 ??? 2026   12:00  am  "},
      {entry("HUGE", "ISO", 0, 4294967295u, dec21, 0),
       " HUGE     ISO  4194303K  21 Dec 2026   12:00  am  "},
  };
  // Nine digits still fit as bytes, while 4294967295 is shown in K, rounded down: 4294967295 /
  // 1024 gives 4194303. Hour 0 appears as 12 am and hour 12 as 12 pm. A directory with an empty
  // name becomes the <PARENT> line.
  for (const Case& c : cases) EXPECT_EQ(entry_line_text(c.e), c.line);
}

TEST_F(ListingTest, SortMenuEscEndsTheBrowserBeforeReading) {
  t.file("a.txt");
  // Leaving by Esc is a normal end, so the result is 0.
  EXPECT_EQ(browse({27}), 0);
  EXPECT_TRUE(dir_state.table.empty());
  EXPECT_EQ(console_memory_keys_left(), 0u);
}

TEST_F(ListingTest, AltSSortsAnewAndEscThereEndsTheBrowser) {
  make_sort_fixture();
  std::snprintf(dir_state.file_pattern, sizeof dir_state.file_pattern, "X:\\*.*");
  std::vector<Names> listings;
  bool titled = false;
  console_memory_set_exhausted_handler([&] {
    // Copied at each wait, because the table is empty once the browser has ended.
    listings.push_back(listed_names());
    if (listings.size() == 1) {
      // The menu starts at Filename; two steps down is Size.
      for (int k : std::initializer_list<int>{kKeyAltS, kKeyDown, kKeyDown, '\r'}) console_memory_push_code(k);
    } else {
      titled = on_screen("Sorted by Size");
      for (int k : std::initializer_list<int>{kKeyAltS, 27}) console_memory_push_code(k);
    }
  });
  EXPECT_EQ(browse({'\r'}), 0);
  // Fatal, because listings[1] is read next.
  ASSERT_EQ(listings.size(), 2u);
  EXPECT_EQ(listings[1], (Names{"BRAVO.D", "ALPHA.C", "CHARLIE.B", "DELTA.A"}));
  EXPECT_TRUE(titled);
  EXPECT_EQ(dir_state.listing, nullptr);
  EXPECT_TRUE(dir_state.table.empty());
}

TEST_F(ListingTest, TheBarStaysOnTheSelectedEntry) {
  for (int i = 0; i < 30; ++i) t.file("f" + std::to_string(100 + i) + ".txt");
  std::snprintf(dir_state.file_pattern, sizeof dir_state.file_pattern, "X:\\*.*");
  // The state expected after each key. A page has 12 lines, so entry 13 is on page 1 (13 / 12) in
  // row 2 (13 % 12 + 1). End goes to the first entry of the last page, 24, and not to the last
  // entry, 29.
  struct Step {
    int key;
    int selected, page, bar_row;
    bool beeps;
  } steps[] = {
      {kKeyUp, 0, 0, 1, true},      {kKeyPgUp, 0, 0, 1, true},
      {kKeyDown, 1, 0, 2, false},   {kKeyPgDn, 13, 1, 2, false},
      {kKeyUp, 12, 1, 1, false},    {kKeyUp, 11, 0, 12, false},
      {kKeyDown, 12, 1, 1, false},  {kKeyEnd, 24, 2, 1, false},
      {kKeyPgDn, 24, 2, 1, false},  {kKeyEnd, 24, 2, 1, true},
      {kKeyPgUp, 12, 1, 1, false},  {kKeyHome, 0, 0, 1, false},
  };
  std::vector<std::string> problems;
  int step = 0;
  console_memory_set_exhausted_handler([&] {
    if (step == static_cast<int>(std::size(steps))) {
      console_memory_push_code(27);
      return;
    }
    // The browser is waiting again, so the key queued by the call before has taken effect and can
    // be checked. The first call has no such key.
    if (step > 0) {
      const Step& s = steps[step - 1];
      if (dir_state.selected != s.selected || dir_state.page != s.page ||
          dir_state.bar_row != s.bar_row || bar_text() != selected_text())
        problems.push_back("after step " + std::to_string(step - 1) + ": selected " +
                           std::to_string(dir_state.selected) + " bar '" + bar_text() + "'");
    }
    console_memory_push_code(steps[step++].key);
  });
  console_memory_push_code('\r');  // the sort menu: by Filename
  EXPECT_EQ(browse_directory(), 0);
  EXPECT_EQ(problems, std::vector<std::string>{});
  // If the browser ended early, problems would be empty too; this shows that the keys of the table
  // were used up.
  EXPECT_EQ(step, static_cast<int>(std::size(steps)));
}

TEST_F(ListingTest, TheLastPageShowsNoLinesOfEarlierPages) {
  // A sub-directory lists "." and ".." too, so the totals line is shown.
  struct Case {
    const char* dir;
    int files;
    std::vector<int> keys;  // after the sort menu, before Esc
  } cases[] = {{"few", 13, std::vector<int>(12, kKeyDown)}, {"many", 240, {kKeyEnd}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    t.dir(c.dir);
    for (int i = 0; i < c.files; ++i) t.file(std::string(c.dir) + "/f" + std::to_string(100 + i) + ".txt");
    std::snprintf(dir_state.file_pattern, sizeof dir_state.file_pattern, "X:\\%s\\*.*", c.dir);
    std::vector<std::string> stale;
    int page = -1;
    console_memory_set_exhausted_handler([&] {
      page = dir_state.page;
      // Entries top to top + kPageLines - 1 belong on the screen. Any other F name found there is
      // left over from an earlier page; the blanks around it keep it from matching inside longer
      // text.
      const int top = page * kPageLines;
      for (int i = 0; i < static_cast<int>(dir_state.table.size()); ++i) {
        const std::string name = dir_state.table[i]->name_part;
        if (name[0] == 'F' && (i < top || i >= top + kPageLines) && on_screen(" " + name + " "))
          stale.push_back(name);
      }
      console_memory_push_code(27);
    });
    console_memory_push_code('\r');
    for (int k : c.keys) console_memory_push_code(k);
    EXPECT_EQ(browse_directory(), 0);
    // With "." and ".." the last index is files + 1. At 12 lines a page, 13 files give 14 / 12 =
    // 1, and 240 files give 241 / 12 = 20.
    EXPECT_EQ(page, (c.files + 1) / kPageLines);  // the last page
    EXPECT_EQ(stale, std::vector<std::string>{});
    // The handler refers to locals of this round, so it must be removed before they go.
    console_memory_set_exhausted_handler(nullptr);
  }
}

TEST_F(ListingTest, DownOnTheLastEntryBeeps) {
  t.file("only.txt");
  std::snprintf(dir_state.file_pattern, sizeof dir_state.file_pattern, "X:\\*.*");
  // The bell count runs on, so the value before the run is the base to compare with.
  const int bells = console_memory_bells();
  EXPECT_EQ(browse({'\r', kKeyDown, 27}), 0);
  EXPECT_GT(console_memory_bells(), bells);
}

TEST_F(ListingTest, TotalsLineOnlyWithFilesAndDirectories) {
  t.dir("sub");
  t.file("a.txt", "12345");
  t.file("sub/b.txt", "1");
  struct Case {
    const char* pattern;
    bool totals;
  } cases[] = {{"X:\\*.*", true}, {"X:\\*.TXT", false}, {"X:\\SUB", true}, {"X:\\SUB\\*.TXT", false}};
  // "X:\SUB" holds no directory made here, but "." and ".." count as such. With *.TXT they drop
  // out, and the totals line with them.
  for (const Case& c : cases) {
    std::snprintf(dir_state.file_pattern, sizeof dir_state.file_pattern, "%s", c.pattern);
    bool seen = false;
    console_memory_set_exhausted_handler([&] {
      seen = on_screen("FILES,");
      console_memory_push_code(27);
    });
    console_memory_push_code('\r');
    EXPECT_EQ(browse_directory(), 0);
    EXPECT_EQ(seen, c.totals) << c.pattern;
  }
}

TEST_F(ListingTest, SubDirectoryInAndOut) {
  t.dir("sub");
  t.file("sub/inner.txt");
  std::snprintf(dir_state.file_pattern, sizeof dir_state.file_pattern, "X:\\*.*");
  Names patterns;
  // Root: SUB; in SUB: ".", "..", INNER.TXT (by name "." comes first).
  const int script[] = {'\r', kKeyDown, '\r', 27};
  size_t at = 0;
  console_memory_set_exhausted_handler([&] {
    patterns.push_back(dir_state.file_pattern);
    // Past the end of the script the answer is Esc, so a browser that waits more often than
    // expected still ends, and patterns shows the extra wait.
    console_memory_push_code(at < std::size(script) ? script[at++] : 27);
  });
  console_memory_push_code('\r');
  EXPECT_EQ(browse_directory(), 0);
  // One pattern for each wait: the root, SUB on entering, SUB again after Down to "..", and the
  // root after Enter there.
  EXPECT_EQ(patterns, (Names{"X:\\*.*", "X:\\SUB\\*.*", "X:\\SUB\\*.*", "X:\\*.*"}));
}

TEST_F(ListingTest, EnterOnAFileIsRefused) {
  t.file("a.txt");
  std::snprintf(dir_state.file_pattern, sizeof dir_state.file_pattern, "X:\\*.*");
  bool refused = false;
  int calls = 0;
  console_memory_set_exhausted_handler([&] {
    // The first call queues Enter. The second finds calls at 1 before the increment, looks for the
    // notice and answers it with Esc; later calls end the browser.
    if (calls++ == 1) refused = on_screen("Selected item NOT a SUB-DIRECTORY .. Press any key");
    console_memory_push_code(calls == 1 ? '\r' : 27);
  });
  console_memory_push_code('\r');
  EXPECT_EQ(browse_directory(), 0);
  EXPECT_TRUE(refused);
}

TEST_F(ListingTest, DeepDirectoriesNeverOverrunThePattern) {
  std::string rel;
  for (int i = 0; i < 12; ++i) {
    rel += (rel.empty() ? "" : "/") + std::string("deepname");
    t.dir(rel);
  }
  std::snprintf(dir_state.file_pattern, sizeof dir_state.file_pattern, "X:\\*.*");
  // Enter on the one sub-directory of each level ("." and ".." sort first).
  size_t longest = 0;
  int keys = 0;
  console_memory_set_exhausted_handler([&] {
    longest = std::max(longest, std::strlen(dir_state.file_pattern));
    // A bound on the run: Esc comes only after 41 calls, far more than the 12 levels need.
    if (keys++ > 40) {
      console_memory_push_code(27);
      return;
    }
    console_memory_push_code(kKeyEnd);
    console_memory_push_code(kKeyHome);
    // The root has no "." and "..", so the first round needs no Down; each later one skips those
    // two. keys is already incremented, so the first round sees 1.
    for (int i = 0; i < (keys == 1 ? 0 : 2); ++i) console_memory_push_code(kKeyDown);
    console_memory_push_code('\r');
  });
  console_memory_push_code('\r');
  EXPECT_EQ(browse_directory(), 0);
  EXPECT_LE(longest, size_t{kFilePatternMax});
  // Each level adds 9 characters, "DEEPNAME" and a backslash. A longest pattern of 9 or more below
  // the limit would have had room for another level.
  EXPECT_GT(longest, size_t{kFilePatternMax} - 9);  // it went as deep as the pattern could hold
}

TEST_F(ListingTest, NothingFoundEndsTheBrowser) {
  std::snprintf(dir_state.file_pattern, sizeof dir_state.file_pattern, "X:\\*.NONE");
  bool told = false;
  console_memory_set_exhausted_handler([&] {
    // Set anew at each wait, so it stays true only if the last wait was for this notice. No Esc is
    // queued: the one key must be enough to end the browser.
    told = on_screen("No file(s) or sub-directory(s) found.... Press any key");
    console_memory_push_code(' ');
  });
  EXPECT_EQ(browse({'\r'}), 0);
  EXPECT_TRUE(told);
}

TEST_F(ListingTest, FilterStartingWithSlashIsAPath) {
  t.dir("sub");
  t.file("sub/inner.txt");
  ASSERT_EQ(dos_set_drive('X' - 'A'), 0);
  // Options such as /F start with a slash too, so this path must not be taken for one. It has no
  // drive and gets the current one, X:.
  std::snprintf(dir_state.file_pattern, sizeof dir_state.file_pattern, "/SUB/*.*");
  Names listed;
  console_memory_set_exhausted_handler([&] {
    listed = listed_names();
    console_memory_push_code(27);
  });
  EXPECT_EQ(browse({'\r'}), 0);
  EXPECT_EQ(listed, (Names{".", "..", "INNER.TXT"}));
  EXPECT_STREQ(dir_state.file_pattern, "X:\\SUB\\*.*");
}

TEST_F(ListingTest, FilterPromptCompletesWhatWasTyped) {
  struct Case {
    const char* typed;  // null: Enter on the proposed filter
    const char* pattern;
  } cases[] = {{nullptr, "A:\\*.*"},  {"", "*.*"},           {"C:", "C:\\*.*"},
               {"C:\\DOS\\", "C:\\DOS\\*.*"}, {"F???.*  ", "F???.*"}};
  for (const Case& c : cases) {
    if (c.typed) {
      console_memory_push_code(kKeyDel);  // empties the field
      console_memory_push_text(c.typed);
    }
    console_memory_push_code('\r');
    ask_file_filter();
    EXPECT_STREQ(dir_state.file_pattern, c.pattern) << (c.typed ? c.typed : "(Enter)");
  }
}

TEST_F(ListingTest, HelpWindowComesAndGoes) {
  t.file("a.txt");
  std::snprintf(dir_state.file_pattern, sizeof dir_state.file_pattern, "X:\\*.*");
  bool shown = false;
  int calls = 0;
  console_memory_set_exhausted_handler([&] {
    if (calls++ == 1) shown = on_screen("┤ HELP ├") && on_screen("<↑>/<↓>       Cursor Bar UP/DN");
    // Alt-H at the first wait, then Esc at each later one, for the help window and for the
    // listing.
    console_memory_push_code(calls == 1 ? kKeyAltH : 27);
  });
  EXPECT_EQ(browse({'\r'}), 0);
  EXPECT_TRUE(shown);
  EXPECT_FALSE(on_screen("┤ HELP ├"));
}

}  // namespace
}  // namespace kiv
