#include "catalog/cataloging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cataloging_fixture.h"
#include "engine/db_check.h"
#include "engine/fileio.h"

namespace kiv {
namespace {

using Record = std::map<std::string, std::string>;

std::vector<int> type(const std::string& s) { return {s.begin(), s.end()}; }
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One answer of a scripted run: the text the message line must show when the
// program waits for a key, and the keys then given.
struct Step {
  std::string expect;
  std::vector<int> keys;
  std::function<std::vector<int>()> choose = nullptr;  // keys decided on what is shown
};

class CatalogRunTest : public CatalogingTest {
 protected:
  test::TempDir data;
  std::string mode_line;  // row 0 when the last step's keys were wanted

  void SetUp() override {
    CatalogingTest::SetUp();
    SharedWindow& build = session.windows.index_build;
    ASSERT_GT(win_create(&build.win, 41, 8), 0);
    dos_map_drive('D', data.path);
    session.drive_count = dos_drive_count();
    std::snprintf(session.settings.db_base_path, sizeof session.settings.db_base_path, "D:\\KIVDAT");
    db_reset();
    ASSERT_EQ(db_initialize(22, 512), kDbSuccess);
  }
  void TearDown() override {
    console_memory_set_exhausted_handler(nullptr);
    db_reset();
    CatalogingTest::TearDown();
  }

  // A catalogue with every index, or without Idex9.
  void create_catalog(bool with_idex9 = true) {
    db_handle db = db_create(session.settings.db_base_path, 0, kFieldNames);
    ASSERT_NE(db, nullptr);
    struct Def {
      const char* name;
      std::vector<const char*> keys;
    };
    const Def defs[] = {
        {"Idex1", {"diskno", "disktray", "header"}}, {"Idex1a", {"diskno", "disktray", "rec_type"}},
        {"Idex6", {"disk_cat", "header"}},           {"Idex6a", {"disk_cat", "rec_type"}},
        {"Idex7", {"disk_sub", "header"}},           {"Idex7a", {"disk_sub", "rec_type"}},
        {"Idex4", {"filename", "rec_type"}},         {"Idex8", {"header"}},
        {"Idex2", {"disktray", "header"}},           {"Idex3", {"disktitle", "header"}},
        {"Idex5", {"labeldate", "header"}},          {"Idex9", {"disktray", "diskno", "header"}},
    };
    for (const Def& d : defs) {
      if (!with_idex9 && std::string(d.name) == "Idex9") continue;
      std::vector<const char*> keys = d.keys;
      keys.push_back(nullptr);
      ASSERT_EQ(db_create_index(db, d.name, keys.data()), kDbSuccess) << d.name;
    }
    ASSERT_EQ(db_close(db), kDbSuccess);
  }

  // Adds a header record straight through the engine.
  void add_header(const char* diskno, const char* tray, const char* kind = "S") {
    db_handle db = db_open(session.settings.db_base_path);
    ASSERT_NE(db, nullptr);
    std::vector<const char*> v(kFieldCount, "");
    v[0] = diskno;
    v[1] = tray;
    v[2] = "Stored title";
    v[25] = "H";
    v[26] = kind;
    v.push_back(nullptr);
    ASSERT_EQ(db_add(db, nullptr, v.data()), kDbSuccess);
    ASSERT_EQ(db_close(db), kDbSuccess);
  }

  // Every record in the data file, after the engine's full check passed.
  std::vector<Record> records() {
    std::vector<Record> out;
    db_handle db = db_open(session.settings.db_base_path);
    EXPECT_NE(db, nullptr);
    if (!db) return out;
    const DbCheckReport report = db_check(db);
    for (const std::string& p : report.problems) ADD_FAILURE() << p;
    index_handle phys = db_get_index(db, kPhysicalIndexName);
    for (int rc = db_first(db, phys); rc == kDbSuccess; rc = db_next(db, phys)) {
      char buffer[700];
      char* fields[kFieldCount + 1] = {};
      EXPECT_EQ(db_read(db, phys, fields, buffer, sizeof buffer), kDbSuccess);
      Record r;
      for (int i = 0; i < kFieldCount; ++i) r[kFieldNames[i]] = fields[i] ? fields[i] : "";
      out.push_back(r);
    }
    EXPECT_EQ(db_close(db), kDbSuccess);
    return out;
  }
  static std::vector<Record> of_kind(const std::vector<Record>& all, const char* rec_type) {
    std::vector<Record> out;
    for (const Record& r : all)
      if (r.at("rec_type") == rec_type) out.push_back(r);
    return out;
  }
  static std::vector<std::string> names(const std::vector<Record>& all) {
    std::vector<std::string> out;
    for (const Record& r : all) out.push_back(r.at("filename"));
    std::sort(out.begin(), out.end());
    return out;
  }

  // Runs the command through a script; every step must be used.
  void run(std::vector<Step> script) {
    std::size_t next = 0;
    console_memory_set_exhausted_handler([&] {
      if (next >= script.size()) {
        ADD_FAILURE() << "no step left; the message line shows: " << message();
        throw ConsoleScriptExhausted{};
      }
      const Step& s = script[next++];
      mode_line = row(0);
      if (message().find(s.expect) == std::string::npos) {
        ADD_FAILURE() << "step " << next - 1 << " wants \"" << s.expect
                      << "\"; the message line shows: " << message();
        throw ConsoleScriptExhausted{};
      }
      for (int k : s.choose ? s.choose() : s.keys) console_memory_push_code(k);
    });
    EXPECT_EQ(catalog_command(), 0);
    EXPECT_EQ(next, script.size());
    console_memory_set_exhausted_handler(nullptr);
  }

  // The entry shown on the file line of the heading window.
  static std::string shown_entry() {
    std::string s = text(2 + 4, 12 + 3, 12);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }

  // Steps from the tray question to a stored summary of A:\*.*.
  static std::vector<Step> summary_of(const std::string& tray) {
    return {{"Enter TRAY", type(tray) + std::vector<int>{kKeyEnter}},
            {"Enter the DISK number", {kKeyF1}},
            {"Enter FILTER", {kKeyEnter}},
            {"Insert DISKETTE into Drive A:", {kKeyEnter}},
            {"Is this acceptable?", {'y'}},
            {"ADD this to DATABASE?", {'y'}},
            {"<S>UMMARY or <D>ETAIL", {'s'}},
            {"has been COMPLETED", {' '}}};
  }
  static Step leave() { return {"Enter the DISK number", {kKeyEsc}}; }
  static std::vector<Step> then(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  // Steps of a detail reading up to its entries, answering the comments
  // question.
  static std::vector<Step> detail_of(const std::string& tray, int comments) {
    return {{"Enter TRAY", type(tray) + std::vector<int>{kKeyEnter}},
            {"Enter the DISK number", {kKeyF1}},
            {"Enter FILTER", {kKeyEnter}},
            {"Insert DISKETTE into Drive A:", {kKeyEnter}},
            {"Is this acceptable?", {'y'}},
            {"ADD this to DATABASE?", {'y'}},
            {"<S>UMMARY or <D>ETAIL", {'d'}},
            {"add COMMENTS", {comments}}};
  }

  const std::vector<std::string> kRootNames = {"LOCKED.DOC", "LONGFI~1.TXT", "MYDISK", "PROFIL~1",
                                               "README.TXT", "SUB",          "SYS.BIN"};
};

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
  EXPECT_EQ(h.at("no_files"), "5");
  EXPECT_EQ(h.at("no_dir"), "1");
  EXPECT_EQ(h.at("used"), "117");
  EXPECT_EQ(h.at("labeldate"), "12/21/26");
  EXPECT_EQ(h.at("filename"), "");
  EXPECT_STREQ(catalog_fields().diskno, "2");  // the next form's proposal
  EXPECT_NE(mode_line.find("0000001 records"), std::string::npos) << mode_line;
  EXPECT_EQ(row(0).find("records"), std::string::npos);  // blanked on leaving
  EXPECT_EQ(session.catalog_db, nullptr);  // closed on leaving
}

TEST_F(CatalogRunTest, DetailStoresTheHeaderAndOneRecordPerEntry) {
  const bool system = build_disk();
  create_catalog();
  run(then(detail_of("5", 'n'), {{"diskette COMPLETE", {' '}}, leave()}));
  const std::vector<Record> all = records();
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
    for (const char* empty : {"header", "disktitle", "volumeid", "no_files", "labeldate", "comment1", "comment2"})
      EXPECT_EQ(e.at(empty), "") << empty;
    const std::string& n = e.at("filename");
    EXPECT_EQ(e.at("type"), n == "SUB" ? "D" : n == "MYDISK" ? "V" : "F");
    EXPECT_EQ(e.at("size"), n == "SUB" ? "<DIR>" : n == "MYDISK" ? "<VOLID>" : e.at("size"));
    EXPECT_EQ(e.at("read"), n == "LOCKED.DOC" ? "*" : "");
    EXPECT_EQ(e.at("hidden"), n == "PROFIL~1" ? "*" : "");
    EXPECT_EQ(e.at("system"), n == "SYS.BIN" && system ? "*" : "");
    EXPECT_EQ(e.at("archive"), n == "SUB" || n == "MYDISK" ? "" : "*");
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
                        const std::string n = shown_entry();
                        if (n == "LOCKED.DOC") return std::vector<int>{' '};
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
  const Case cases[] = {
      // Esc at the first entry's question: the header alone.
      {"esc with comments", {{"<ENTER> saves", {kKeyEsc}}}, 'y', 0},
      // Esc in the comment editor of the second entry.
      {"esc in comment", {{"<ENTER> saves", {kKeyEnter, kKeyEnter}}, {"<ENTER> saves", {kKeyEnter}}, {"Enter comment", {kKeyEsc}}}, 'y', 1},
  };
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
  on.back().keys = {'n', kKeyEsc, 'n'};
  run(then(on, {{"diskette COMPLETE", {' '}}, leave()}));
  std::vector<Step> off = detail_of("2", 'n');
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
  script.push_back({"This catalog EXISTS", {'x', 's'}});
  script.push_back(leave());
  run(script);
  const std::vector<Record> all = records();
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all.back().at("diskno"), "3");
  EXPECT_EQ(all.back().at("disktray"), "5");
  db_handle db = db_open(session.settings.db_base_path);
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
  add_header("1", "6", "S");
  ASSERT_EQ(records().size(), 9u);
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
  const std::vector<Step> confirmed = {{"Enter TRAY", type("5") + std::vector<int>{kKeyEnter}},
                                       {"Enter the DISK number", std::vector<int>{kKeyDel, '1', kKeyEnter}},
                                       {"Enter the TRAY number", {kKeyEnter}},
                                       {"This catalog EXISTS", {'r'}},
                                       {"currently on file", {'c'}},
                                       {"DELETE this Disk catalog", {'y'}}};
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
  ASSERT_EQ(records().size(), 16u);

  std::filesystem::remove(disk.at("readme.txt"));
  disk.file("new.txt", "new");
  chmod(disk.at("locked.doc").c_str(), 0644);
  disk.file("locked.doc", "longer than it was");
  run({{"Enter TRAY", type("5") + std::vector<int>{kKeyEnter}},
       {"Enter the DISK number", std::vector<int>{kKeyDel, '1', kKeyTab}},
       {"Enter the TRAY number", {kKeyTab}},
       {"This catalog EXISTS", {'u'}},
       {"Enter FILTER", {kKeyEnter}},
       {"Insert DISKETTE into Drive A:", {kKeyEnter}},
       {"Is this acceptable?", {'y'}},
       {"MODIFY this catalog?", {'y'}},
       {"add COMMENTS", {'n'}},
       {"diskette COMPLETE", {' '}},
       leave()});
  const std::vector<Record> all = records();
  std::vector<Record> five, six;
  for (const Record& r : of_kind(all, "R")) (r.at("disktray") == "5" ? five : six).push_back(r);
  std::vector<std::string> now = kRootNames;
  std::erase(now, "README.TXT");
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
  for (const Record& h : headers)
    EXPECT_EQ(h.at("used"), h.at("disktray") == "5" ? "30" : "117");
  EXPECT_EQ(all.size(), 16u);
}

// Steps of an update of diskette 1 up to its entries, answering the store
// and the comments questions.
std::vector<Step> update_of(const std::string& tray, int store, int comments) {
  std::vector<Step> steps = {{"Enter TRAY", type(tray) + std::vector<int>{kKeyEnter}},
                             {"Enter the DISK number", std::vector<int>{kKeyDel, '1', kKeyTab}},
                             {"Enter the TRAY number", {kKeyTab}},
                             {"This catalog EXISTS", {'u'}},
                             {"Enter FILTER", {kKeyEnter}},
                             {"Insert DISKETTE into Drive A:", {kKeyEnter}},
                             {"Is this acceptable?", {'y'}},
                             {"MODIFY this catalog?", {store}}};
  if (comments) steps.push_back({"add COMMENTS", {comments}});
  return steps;
}

TEST_F(CatalogRunTest, AnUpdateAnsweredNoStoresNothing) {
  build_disk();
  create_catalog();
  run(then(summary_of("6"), {leave()}));
  run(then(detail_of("5", 'n'), {{"diskette COMPLETE", {' '}}, leave()}));
  const std::vector<Record> before = records();
  std::filesystem::remove(disk.at("readme.txt"));
  disk.file("new.txt", "new");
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
  auto with_comments = [&offered](std::vector<Step> steps, std::map<std::string, std::vector<int>> typed) {
    for (int i = 0; i < 7; ++i) {
      steps.push_back({"<ENTER> saves", {kKeyEnter}});
      steps.push_back({"Enter comment for this FILE", {}, [typed, &offered] {
                         std::string field = text(13, 18, 55);
                         offered[shown_entry()] = field.substr(0, field.find_last_not_of("_ ") + 1);
                         auto it = typed.find(shown_entry());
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
  run(with_comments(update_of("5", 'y', 'y'), {{"SYS.BIN", std::vector<int>{kKeyDel} + type("kernel")}}));
  EXPECT_EQ(offered.at("README.TXT"), "Read me first");
  EXPECT_EQ(offered.at("SYS.BIN"), "System");
  EXPECT_EQ(offered.at("LOCKED.DOC"), "");
  EXPECT_EQ(comments(), (std::map<std::string, std::string>{{"README.TXT", "Read me first"}, {"SYS.BIN", "Kernel"}}));
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

TEST_F(CatalogRunTest, ASubDirectoryKeepsItsDotEntriesThroughAnUpdate) {
  build_disk();
  create_catalog();
  const std::vector<int> sub = std::vector<int>{kKeyDel} + type("A:\\SUB\\") + std::vector<int>{kKeyEnter};
  std::vector<Step> first = detail_of("5", 'n');
  first[2].keys = sub;
  run(then(first, {{"diskette COMPLETE", {' '}}, leave()}));
  EXPECT_EQ(names(of_kind(records(), "R")), (std::vector<std::string>{".", "..", "INNER.C"}));

  run({{"Enter TRAY", type("5") + std::vector<int>{kKeyEnter}},
       {"Enter the DISK number", std::vector<int>{kKeyDel, '1', kKeyTab}},
       {"Enter the TRAY number", {kKeyTab}},
       {"This catalog EXISTS", {'u'}},
       {"Enter FILTER", sub},
       {"Insert DISKETTE into Drive A:", {kKeyEnter}},
       {"Is this acceptable?", {'y'}},
       {"MODIFY this catalog?", {'y'}},
       {"add COMMENTS", {'n'}},
       {"diskette COMPLETE", {' '}},
       leave()});
  EXPECT_EQ(names(of_kind(records(), "R")), (std::vector<std::string>{".", "..", "INNER.C"}));
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

// Arms a failure of the engine's next file write, then gives the keys.
std::function<std::vector<int>()> failing_write(std::vector<int> keys) {
  return [keys] {
    file_fail_nth(FileOp::kWrite, 1);
    return keys;
  };
}
std::function<std::vector<int>()> error_shown(std::vector<int> keys) {
  return [keys] {
    bool shown = false;
    for (int r = 0; r < kConsoleRows; ++r)
      shown |= console_memory_row_text(r).find("ERROR ERROR") != std::string::npos;
    EXPECT_TRUE(shown);
    file_faults_reset();
    return keys;
  };
}

TEST_F(CatalogRunTest, FailedStoresShowTheEngineErrorAndStoreNothingMore) {
  build_disk();
  create_catalog();
  // A header that cannot be added: no entries follow, the next number is proposed.
  std::vector<Step> add = detail_of("5", 'n');
  add[5].choose = failing_write({'y'});
  add.back() = {"<S>UMMARY or <D>ETAIL", {}, error_shown({' '})};
  add.push_back({"Enter the DISK number", {}, [] {
                   EXPECT_EQ(text(36, 6, 3), "2__");
                   return std::vector<int>{kKeyEsc};
                 }});
  run(add);
  EXPECT_EQ(records().size(), 0u);

  // A header that cannot be rewritten is reported too, and nothing is
  // claimed COMPLETED: the diskette stays as it was.
  add_header("1", "5", "S");
  run({{"Enter TRAY", type("5") + std::vector<int>{kKeyEnter}},
       {"Enter the DISK number", std::vector<int>{kKeyDel, '1', kKeyTab}},
       {"Enter the TRAY number", {kKeyTab}},
       {"This catalog EXISTS", {'u'}},
       {"Enter FILTER", {kKeyEnter}},
       {"Insert DISKETTE into Drive A:", {kKeyEnter}},
       {"Is this acceptable?", {'y'}},
       {"MODIFY this catalog?", {}, failing_write({'y'})},
       {"MODIFY this catalog?", {}, error_shown({' '})},
       leave()});
  const std::vector<Record> all = records();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].at("disktitle"), "Stored title");
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

int g_label_offers = 0;
void count_label_offer() { ++g_label_offers; }

TEST_F(CatalogRunTest, LabelIsOfferedBeforeTheQuestionForTheStandardLabelElseAfterTheStore) {
  build_disk();
  create_catalog();
  session.hooks.offer_label_after_cataloguing = count_label_offer;
  struct Case {
    int label_type;
    char add;      // answer to "ADD this to DATABASE?"
    int offers;
  };
  for (const Case c : {Case{0, 'n', 1}, Case{0, 'y', 1}, Case{3, 'n', 0}, Case{3, 'y', 1}}) {
    SCOPED_TRACE(testing::Message() << c.label_type << c.add);
    session.settings.label_type = c.label_type;
    g_label_offers = 0;
    std::vector<Step> script = summary_of("5");
    script[5] = {"ADD this to DATABASE?", {}, [&] {
                   EXPECT_EQ(g_label_offers, c.label_type == 0 ? 1 : 0);
                   return std::vector<int>{c.add};
                 }};
    if (c.add == 'n') script.resize(6);
    script.push_back(leave());
    run(script);
    EXPECT_EQ(g_label_offers, c.offers);
  }
}

TEST_F(CatalogRunTest, NothingMatchedStoresTheHeaderAloneAndCompletes) {
  build_disk();
  create_catalog();
  std::vector<Step> script = detail_of("5", 'n');
  script[2].keys = std::vector<int>{kKeyDel} + type("A:\\*.XYZ") + std::vector<int>{kKeyEnter};
  script.push_back({"diskette COMPLETE", {}, [] {
                      EXPECT_NE(row(12).find("100% Completed"), std::string::npos) << row(12);
                      return std::vector<int>{' '};
                    }});
  script.push_back(leave());
  run(script);
  const std::vector<Record> all = records();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].at("no_files"), "0");
  EXPECT_EQ(all[0].at("used"), "0");
}

TEST_F(CatalogRunTest, ReviewFromTheFormComesBackToTheFirstFieldWithTheValuesShown) {
  build_disk();
  create_catalog();
  run({{"Enter TRAY", type("5") + std::vector<int>{kKeyEnter}},
       {"Enter the DISK number", {kKeyTab}},
       {"Enter the TRAY number", {kKeyTab}},
       {"Enter a descriptive TITLE", type("Reviewed") + std::vector<int>{kFieldCtrlP}},
       {"Enter FILTER", {kKeyEnter}},
       {"", {kKeyEsc}},  // the sort menu
       {"Enter the DISK number", {}, [] {
          EXPECT_EQ(text(36, 8, 8), "Reviewed");
          EXPECT_EQ(text(36, 7, 3), "5..");
          return std::vector<int>{kKeyEsc};
        }}});
  EXPECT_EQ(records().size(), 0u);
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

TEST_F(CatalogRunTest, WithoutACatalogueTheDeclinedOfferEndsTheCommand) {
  keys(std::vector<int>{' ', 'n'});  // the engine's error, then no to creating one
  EXPECT_EQ(catalog_command(), -1);
  EXPECT_EQ(console_memory_keys_left(), 0u);
  EXPECT_EQ(session.catalog_db, nullptr);
  EXPECT_FALSE(std::filesystem::exists(data.at("KIVDAT.DB")));
}

}  // namespace
}  // namespace kiv
