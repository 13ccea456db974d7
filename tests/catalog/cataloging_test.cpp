/*
 * Runs the whole cataloguing command from scripts of steps, each a prompt to wait for and the keys
 * that answer it, then reads the data file back to see what was stored. A test fills drive A:,
 * creates the catalogue, takes a ready-made summary, detail or update script, adds its own steps
 * and runs it. Steps are changed by index or at the end, so these tests depend on the order of the
 * prompts. The stored records carry over between runs within a test. In them rec_type tells the
 * kinds apart: S or D marks a diskette's header, R an entry.
 */
#include "catalog/cataloging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_run_fixture.h"

namespace kiv {
namespace {

TEST_F(CatalogRunTest, SummaryStoresOneHeaderAndTheNextFormCountsOn) {
  build_disk();
  create_catalog();
  run(then(summary_of("5"), {leave()}));
  const std::vector<Record> all = records();
  ASSERT_EQ(all.size(), 1u);
  const Record& h = all[0];
  EXPECT_EQ(h.at("diskno"), "1");
  EXPECT_EQ(h.at("disktray"), "5");
  EXPECT_EQ(h.at("header"), "H");
  EXPECT_EQ(h.at("rec_type"), "S");
  EXPECT_EQ(h.at("volumeid"), "MYDISK");
  EXPECT_EQ(h.at("dateyr"), "26");
  // The five files in the root are counted, and used is the sum of their sizes: 100 + 2 + 4 + 8 +
  // 3 = 117. The 1000 bytes inside SUB are left out, and SUB itself counts under no_dir.
  EXPECT_EQ(h.at("no_files"), "5");
  EXPECT_EQ(h.at("no_dir"), "1");
  EXPECT_EQ(h.at("used"), "117");
  EXPECT_EQ(h.at("labeldate"), "12/21/26");
  EXPECT_EQ(h.at("filename"), "");
  // The form's buffers outlive the command, so the number proposed after the store can still be
  // read here.
  EXPECT_STREQ(catalog_fields().diskno, "2");  // the next form's proposal
  // The counter is gone from row 0 once the command ends, so its text is taken from mode_line,
  // which still holds it.
  EXPECT_NE(mode_line.find("0000001 records"), std::string::npos) << mode_line;
  EXPECT_EQ(row(0).find("records"), std::string::npos);  // blanked on leaving
  EXPECT_EQ(session.catalog_db, nullptr);  // closed on leaving
}

TEST_F(CatalogRunTest, DetailStoresTheHeaderAndOneRecordPerEntry) {
  // Whether the system bit can be set depends on the host's file system, so the result is kept for
  // the check on SYS.BIN below.
  const bool system = build_disk();
  create_catalog();
  run(then(detail_of("5", 'n'), {{"diskette COMPLETE", {' '}}, leave()}));
  const std::vector<Record> all = records();
  // One header and seven entries: five files, the directory SUB and the volume label MYDISK.
  // INNER.C is inside SUB and is not read.
  ASSERT_EQ(all.size(), 8u);
  const std::vector<Record> headers = of_kind(all, "D");
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0].at("header"), "H");
  const std::vector<Record> entries = of_kind(all, "R");
  EXPECT_EQ(names(entries), kRootNames);
  for (const Record& e : entries) {
    SCOPED_TRACE(e.at("filename"));
    EXPECT_EQ(e.at("diskno"), "1");
    EXPECT_EQ(e.at("disktray"), "5");
    // These fields describe the diskette as a whole or hold a comment. They stay blank on entries;
    // only the disk and tray numbers are repeated to tie an entry to its header.
    for (const char* empty : {"header", "disktitle", "volumeid", "no_files", "labeldate", "comment1", "comment2"})
      EXPECT_EQ(e.at(empty), "") << empty;
    const std::string& n = e.at("filename");
    EXPECT_EQ(e.at("type"), n == "SUB" ? "D" : n == "MYDISK" ? "V" : "F");
    // The directory and the volume label carry a fixed text where a file has its byte count.
    EXPECT_EQ(e.at("size"), n == "SUB" ? "<DIR>" : n == "MYDISK" ? "<VOLID>" : e.at("size"));
    EXPECT_EQ(e.at("read"), n == "LOCKED.DOC" ? "*" : "");
    // PROFIL~1 is the short name of .profile, which is listed as hidden because of its leading
    // dot.
    EXPECT_EQ(e.at("hidden"), n == "PROFIL~1" ? "*" : "");
    EXPECT_EQ(e.at("system"), n == "SYS.BIN" && system ? "*" : "");
    EXPECT_EQ(e.at("archive"), n == "SUB" || n == "MYDISK" ? "" : "*");
    // A year counted from 1900 has three digits here, which makes the date one character longer
    // than an eight-character one such as 12/21/26.
    EXPECT_EQ(e.at("date").size(), 9u);  // 2026 is stored as 126
  }
  EXPECT_NE(mode_line.find("0000008 records"), std::string::npos) << mode_line;
  EXPECT_EQ(row(0).find("records"), std::string::npos);  // blanked on leaving
}

TEST_F(CatalogRunTest, CommentsAreStoredAndSpaceSkipsAnEntry) {
  build_disk();
  create_catalog();
  std::vector<Step> script = detail_of("5", 'y');
  for (int i = 0; i < 7; ++i)
    script.push_back({"<ENTER> saves", {}, [] {
                        // The answer depends on the entry on screen rather than on the position in
                        // the script, so the test does not rely on the order in which entries are
                        // presented.
                        const std::string n = shown_entry();
                        if (n == "LOCKED.DOC") return std::vector<int>{' '};
                        // The first Enter accepts the entry and opens its comment field, the
                        // second closes the field. Two Enters in a row therefore store an entry
                        // with an empty comment.
                        if (n == "README.TXT") return std::vector<int>{kKeyEnter} + type("read me first") + std::vector<int>{kKeyEnter};
                        return std::vector<int>{kKeyEnter, kKeyEnter};
                      }});
  script.push_back({"diskette COMPLETE", {' '}});
  script.push_back(leave());
  run(script);
  const std::vector<Record> entries = of_kind(records(), "R");
  std::vector<std::string> expected = kRootNames;
  std::erase(expected, "LOCKED.DOC");
  EXPECT_EQ(names(entries), expected);
  // The comment was typed in lower case; the field turns its first letter into a capital.
  for (const Record& e : entries)
    EXPECT_EQ(e.at("comment2"), e.at("filename") == "README.TXT" ? "Read me first" : "");
}

TEST_F(CatalogRunTest, EscDuringTheEntriesKeepsWhatWasStored) {
  build_disk();
  create_catalog();
  struct Case {
    const char* name;
    std::vector<Step> tail;  // after the comments question
    int comments;
    std::size_t entries;     // entry records stored
  };
  // In the second case the first entry is accepted with an empty comment and stored. The second is
  // accepted too, but Esc in its comment field comes before its store, so the count stays at 1.
  // After Esc the command still goes on to its completion message.
  const Case cases[] = {
      // Esc at the first entry's question: the header alone.
      {"esc with comments", {{"<ENTER> saves", {kKeyEsc}}}, 'y', 0},
      // Esc in the comment editor of the second entry.
      {"esc in comment", {{"<ENTER> saves", {kKeyEnter, kKeyEnter}}, {"<ENTER> saves", {kKeyEnter}}, {"Enter comment", {kKeyEsc}}}, 'y', 1},
  };
  // Both cases write to the same catalogue, so each gets a tray of its own and the count below
  // takes in that tray alone.
  int tray = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string t = std::to_string(tray++);
    run(then(then(detail_of(t, c.comments), c.tail), {{"diskette COMPLETE", {' '}}, leave()}));
    std::size_t n = 0;
    for (const Record& r : of_kind(records(), "R")) n += r.at("disktray") == t;
    EXPECT_EQ(n, c.entries);
  }
}

TEST_F(CatalogRunTest, AbortQuestionGoesOnOrEnds) {
  build_disk();
  create_catalog();
  // Keys typed while the entries are stored wait until the second entry.
  std::vector<Step> on = detail_of("1", 'n');
  // The first n declines comments. Esc then raises the abort question and the second n refuses it,
  // so all seven entries are stored.
  on.back().keys = {'n', kKeyEsc, 'n'};
  run(then(on, {{"diskette COMPLETE", {' '}}, leave()}));
  std::vector<Step> off = detail_of("2", 'n');
  // The question mark is not an answer, so the abort question keeps waiting until y. It came up at
  // the second entry, so one entry is already stored and stays.
  off.back().keys = {'n', kKeyEsc, '?', 'y'};
  run(then(off, {{"diskette COMPLETE", {' '}}, leave()}));
  std::map<std::string, int> per_tray;
  for (const Record& r : of_kind(records(), "R")) ++per_tray[r.at("disktray")];
  EXPECT_EQ(per_tray["1"], 7);
  EXPECT_EQ(per_tray["2"], 1);
}

TEST_F(CatalogRunTest, TrayProposesItsFirstFreeNumberAndFindsTakenOnes) {
  build_disk();
  create_catalog(false);  // Idex9 is made on first use
  // Tray 5 holds 1, 2 and 4, which leaves 3 as its first gap. Number 3 in tray 6 must not count as
  // taken, because numbers are unique only within a tray.
  for (const char* n : {"1", "2", "4"}) add_header(n, "5");
  add_header("3", "6");
  std::vector<Step> script = summary_of("5");
  script[1].choose = [] {
    EXPECT_EQ(text(36, 6, 3), "3__");  // being edited
    return std::vector<int>{kKeyF1};
  };
  // The next proposal, 4, is taken: past the tray field the form says so.
  script.push_back({"Enter the DISK number", {kKeyTab}});
  script.push_back({"Enter the TRAY number", {kKeyTab}});
  // The x is ignored and the question stays until s, after which the form can be left without
  // touching number 4.
  script.push_back({"This catalog EXISTS", {'x', 's'}});
  script.push_back(leave());
  run(script);
  const std::vector<Record> all = records();
  // The four headers added by hand and the one summary stored by the script.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all.back().at("diskno"), "3");
  EXPECT_EQ(all.back().at("disktray"), "5");
  db_handle db = db_open(session.settings.db_base_path);
  // The catalogue was created without this index, so finding it now shows that proposing a number
  // built it and saved it in the file.
  EXPECT_NE(db_get_index(db, "Idex9"), nullptr);
  EXPECT_EQ(db_close(db), 1);
}

TEST_F(CatalogRunTest, MissingNumbersAndEscBeforeTheStoreKeepTheCatalogueAsItWas) {
  build_disk();
  create_catalog();
  add_header("1", "5", "S");
  struct Case {
    const char* name;
    std::vector<Step> script;
  };
  // The cases run in turn on one catalogue, so whatever one of them stored would also fail those
  // after it. Esc at the insert prompt ends the command itself, hence no leaving step there. After
  // the unavailable Q: the filter is asked again, and a bare Enter leads to the prompt for drive
  // A:, so the refused path was not kept.
  const Case cases[] = {
      {"no tray", {{"Enter TRAY", {kKeyEnter}}, {"Accepting 'no selection'", {' '}},
                   {"Enter the DISK number", {kKeyF1}}, {"You MUST enter a DISK# and TRAY#", {' '}},
                   leave()}},
      {"esc at the insert prompt", {{"Enter TRAY", type("7") + std::vector<int>{kKeyEnter}},
                                    {"Enter the DISK number", {kKeyF1}}, {"Enter FILTER", {kKeyEnter}},
                                    {"Insert DISKETTE into Drive A:", {kKeyEsc}}}},
      {"unavailable drive, then refused reading",
       {{"Enter TRAY", type("7") + std::vector<int>{kKeyEnter}},
        {"Enter the DISK number", {kKeyF1}},
        {"Enter FILTER", std::vector<int>{kKeyDel} + type("Q:\\*.*") + std::vector<int>{kKeyEnter}},
        {"Drive is not available", {' '}},
        {"Enter FILTER", {kKeyEnter}},
        {"Insert DISKETTE into Drive A:", {kKeyEnter}},
        {"Is this acceptable?", {'n'}},
        leave()}},
      {"answer no", {{"Enter TRAY", type("7") + std::vector<int>{kKeyEnter}},
                     {"Enter the DISK number", {kKeyF1}}, {"Enter FILTER", {kKeyEnter}},
                     {"Insert DISKETTE into Drive A:", {kKeyEnter}}, {"Is this acceptable?", {'y'}},
                     {"ADD this to DATABASE?", {'x', 'n'}}, leave()}},
      // F1 on a taken number right in the first field asks before deleting.
      {"esc at currently on file", {{"Enter TRAY", type("5") + std::vector<int>{kKeyEnter}},
                                    {"Enter the DISK number", std::vector<int>{kKeyDel, '1', kKeyF1}},
                                    {"currently on file", {kKeyEsc}}, leave()}},
      {"no at delete confirm", {{"Enter TRAY", type("5") + std::vector<int>{kKeyEnter}},
                                {"Enter the DISK number", std::vector<int>{kKeyDel, '1', kKeyF1}},
                                {"currently on file", {'c'}}, {"DELETE this Disk catalog", {'n'}},
                                leave()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run(c.script);
    const std::vector<Record> all = records();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].at("disktitle"), "Stored title");
  }
}

TEST_F(CatalogRunTest, ReplaceDeletesTheDisketteAndCataloguesItAfresh) {
  build_disk();
  create_catalog();
  run(then(detail_of("5", 'n'), {{"diskette COMPLETE", {' '}}, leave()}));
  // The same disk number in another tray: a deletion that matched on the number alone would take
  // this one too.
  add_header("1", "6", "S");
  ASSERT_EQ(records().size(), 9u);
  // Confirming the deletion returns to the form, and a full new reading follows. This one is
  // stored as a summary, so that old detail records would stand out.
  run({{"Enter TRAY", type("5") + std::vector<int>{kKeyEnter}},
       {"Enter the DISK number", std::vector<int>{kKeyDel, '1', kKeyEnter}},
       {"Enter the TRAY number", {kKeyEnter}},
       {"This catalog EXISTS", {'r'}},
       {"currently on file", {'c'}},
       {"DELETE this Disk catalog", {'y'}},
       {"Enter the DISK number", {kKeyF1}},
       {"Enter FILTER", {kKeyEnter}},
       {"Insert DISKETTE into Drive A:", {kKeyEnter}},
       {"Is this acceptable?", {'y'}},
       {"ADD this to DATABASE?", {'y'}},
       {"<S>UMMARY or <D>ETAIL", {'s'}},
       {"has been COMPLETED", {' '}},
       leave()});
  const std::vector<Record> all = records();
  // Tray 6's header and the new summary remain. The old header and its seven entries are gone, so
  // 9 - 8 + 1 = 2.
  ASSERT_EQ(all.size(), 2u);
  for (const Record& r : all) EXPECT_EQ(r.at("rec_type"), "S");
  EXPECT_NE(mode_line.find("0000002 records"), std::string::npos) << mode_line;
  EXPECT_EQ(row(0).find("records"), std::string::npos);  // blanked on leaving
}

// A confirmed Replace takes the old records away only with the new reading:
// every way out before that keeps them.
TEST_F(CatalogRunTest, ReplaceLeftBeforeTheNewReadingIsStoredKeepsTheOldOne) {
  build_disk();
  create_catalog();
  run(then(detail_of("5", 'n'), {{"diskette COMPLETE", {' '}}, leave()}));
  const size_t stored = records().size();
  // The common start of every way out: it goes as far as the confirmed deletion, the last point
  // before the form returns.
  const std::vector<Step> confirmed = {{"Enter TRAY", type("5") + std::vector<int>{kKeyEnter}},
                                       {"Enter the DISK number", std::vector<int>{kKeyDel, '1', kKeyEnter}},
                                       {"Enter the TRAY number", {kKeyEnter}},
                                       {"This catalog EXISTS", {'r'}},
                                       {"currently on file", {'c'}},
                                       {"DELETE this Disk catalog", {'y'}}};
  // Leaving at the form, Esc at the insert prompt, and a refusal after the disk has been read. Esc
  // ends the command, so that script has no leaving step.
  const std::vector<std::vector<Step>> ways_out = {
      {leave()},
      {{"Enter the DISK number", {kKeyF1}}, {"Enter FILTER", {kKeyEnter}}, {"Insert DISKETTE into Drive A:", {kKeyEsc}}},
      {{"Enter the DISK number", {kKeyF1}},
       {"Enter FILTER", {kKeyEnter}},
       {"Insert DISKETTE into Drive A:", {kKeyEnter}},
       {"Is this acceptable?", {'y'}},
       {"ADD this to DATABASE?", {'n'}},
       leave()},
  };
  // Each pass also relies on the one before: had the old records gone, the prompt that the catalog
  // exists would not come up again.
  for (size_t way = 0; way < ways_out.size(); ++way) {
    SCOPED_TRACE("way out " + std::to_string(way));
    run(then(confirmed, ways_out[way]));
    EXPECT_EQ(records().size(), stored);
  }
}

TEST_F(CatalogRunTest, UpdateRewritesKeptEntriesAddsNewOnesAndDropsRemovedOnes) {
  build_disk();
  create_catalog();
  // The same files on another diskette must stay untouched.
  run(then(detail_of("6", 'n'), {{"diskette COMPLETE", {' '}}, leave()}));
  run(then(detail_of("5", 'n'), {{"diskette COMPLETE", {' '}}, leave()}));
  // Two diskettes of one header and seven entries each. Both have number 1 in their own tray, so
  // only the tray tells their records apart.
  ASSERT_EQ(records().size(), 16u);

  std::filesystem::remove(disk.at("readme.txt"));
  disk.file("new.txt", "new");
  // The file was made read-only, so it must be writable again before its new contents can go in.
  chmod(disk.at("locked.doc").c_str(), 0644);
  disk.file("locked.doc", "longer than it was");
  run(then(update_of("5", 'y', 'n'), {{"diskette COMPLETE", {' '}}, leave()}));
  const std::vector<Record> all = records();
  std::vector<Record> five, six;
  for (const Record& r : of_kind(all, "R")) (r.at("disktray") == "5" ? five : six).push_back(r);
  std::vector<std::string> now = kRootNames;
  std::erase(now, "README.TXT");
  // The insertion point is found by binary search, which needs kRootNames to be in sorted order.
  now.insert(std::upper_bound(now.begin(), now.end(), "NEW.TXT"), "NEW.TXT");
  EXPECT_EQ(names(five), now);
  EXPECT_EQ(names(six), kRootNames);
  auto size_of = [](const std::vector<Record>& list, const std::string& name) {
    for (const Record& r : list)
      if (r.at("filename") == name) return r.at("size");
    return std::string("none");
  };
  EXPECT_EQ(size_of(five, "LOCKED.DOC"), "18");
  EXPECT_EQ(size_of(six, "LOCKED.DOC"), "8");
  const std::vector<Record> headers = of_kind(all, "D");
  ASSERT_EQ(headers.size(), 2u);
  // Tray 5's total is worked out afresh: 117 less 100 for README.TXT, plus 3 for NEW.TXT, plus 10
  // because LOCKED.DOC grew from 8 to 18 bytes, gives 30. Tray 6 keeps 117.
  for (const Record& h : headers)
    EXPECT_EQ(h.at("used"), h.at("disktray") == "5" ? "30" : "117");
  // One entry was dropped and one added, so the number of records is the same as before.
  EXPECT_EQ(all.size(), 16u);
}

TEST_F(CatalogRunTest, AnUpdateAnsweredNoStoresNothing) {
  build_disk();
  create_catalog();
  run(then(summary_of("6"), {leave()}));
  run(then(detail_of("5", 'n'), {{"diskette COMPLETE", {' '}}, leave()}));
  const std::vector<Record> before = records();
  // The disk is changed first; an update of unchanged files could write everything back and still
  // look as if it had done nothing.
  std::filesystem::remove(disk.at("readme.txt"));
  disk.file("new.txt", "new");
  // Tray 5 was stored in detail and tray 6 as a summary, so the refusal is tried on both kinds of
  // header.
  for (const char* tray : {"5", "6"}) {
    SCOPED_TRACE(tray);
    run(then(update_of(tray, 'n', 0), {leave()}));
    EXPECT_EQ(records(), before);
  }
}

TEST_F(CatalogRunTest, AnUpdateKeepsTheCommentsUnlessNewOnesAreTyped) {
  build_disk();
  create_catalog();
  // Two steps per entry: Enter at the entry, then the comment's keys (none
  // keeps what the field offers), noting what the field offered.
  std::map<std::string, std::string> offered;
  // The steps keep their own copy of typed, because they run after this function has returned.
  // They share offered by reference, so it has to outlive the run.
  auto with_comments = [&offered](std::vector<Step> steps, std::map<std::string, std::vector<int>> typed) {
    for (int i = 0; i < 7; ++i) {
      steps.push_back({"<ENTER> saves", {kKeyEnter}});
      steps.push_back({"Enter comment for this FILE", {}, [typed, &offered] {
                         std::string field = text(13, 18, 55);
                         // Cuts the padding: in System followed by underscores the last other
                         // character is at 5, so 6 characters are kept. A field of nothing but
                         // padding gives npos, and npos + 1 wraps to 0, which yields an empty
                         // string.
                         offered[shown_entry()] = field.substr(0, field.find_last_not_of("_ ") + 1);
                         auto it = typed.find(shown_entry());
                         // An entry without typed text gets Enter alone, which accepts whatever
                         // the field offers.
                         return (it == typed.end() ? std::vector<int>{} : it->second) + std::vector<int>{kKeyEnter};
                       }});
    }
    steps.push_back({"diskette COMPLETE", {' '}});
    steps.push_back(leave());
    return steps;
  };
  auto comments = [&] {
    std::map<std::string, std::string> out;
    for (const Record& e : of_kind(records(), "R"))
      if (!e.at("comment2").empty()) out[e.at("filename")] = e.at("comment2");
    return out;
  };
  run(with_comments(detail_of("5", 'y'), {{"README.TXT", type("read me first")}, {"SYS.BIN", type("system")}}));
  const std::map<std::string, std::string> typed = {{"README.TXT", "Read me first"}, {"SYS.BIN", "System"}};
  ASSERT_EQ(comments(), typed);

  // Without comments every stored one stays.
  run(then(update_of("5", 'y', 'n'), {{"diskette COMPLETE", {' '}}, leave()}));
  EXPECT_EQ(comments(), typed);

  // With comments the field offers the stored one: Enter keeps it, Del and
  // new text replace it.
  offered.clear();
  // Only SYS.BIN gets new text. Del clears the offered comment first, so that kernel replaces it.
  run(with_comments(update_of("5", 'y', 'y'), {{"SYS.BIN", std::vector<int>{kKeyDel} + type("kernel")}}));
  EXPECT_EQ(offered.at("README.TXT"), "Read me first");
  EXPECT_EQ(offered.at("SYS.BIN"), "System");
  EXPECT_EQ(offered.at("LOCKED.DOC"), "");
  EXPECT_EQ(comments(), (std::map<std::string, std::string>{{"README.TXT", "Read me first"}, {"SYS.BIN", "Kernel"}}));
}

}  // namespace
}  // namespace kiv
