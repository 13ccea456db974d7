/*
 * Runs kivcat's find, disks and export commands in process against a small catalogue and checks
 * their exit status, output and error text. Apart from the help test, each test first calls
 * make_catalogue, which writes the database into the test's own directory and shuts the engine
 * down, then runs commands through the fixture's run, which puts --data and that directory ahead
 * of the arguments. Cases about locating the catalogue call kivcat_find directly with their own
 * streams. For find, status 0 means matches, 1 none, and 2 bad usage or a catalogue that cannot be
 * opened.
 */
#include "tests/tools/kivcat_fixture.h"

namespace kiv {

namespace {

// "tray/diskette NAME" of each line of a --tsv listing.
std::vector<std::string> hits(const std::string& tsv) {
  std::vector<std::string> out;
  std::istringstream in(tsv);
  for (std::string line; std::getline(in, line);) {
    // Index 3 needs at least four fields: a line of 1, 2, Games and GAME.EXE becomes "1/2
    // GAME.EXE". A shorter line is kept as "bad line", so malformed output shows in the failed
    // comparison instead of vanishing.
    std::vector<std::string> v;
    std::istringstream fields(line);
    for (std::string f; std::getline(fields, f, '\t');) v.push_back(f);
    out.push_back(v.size() > 3 ? v[0] + "/" + v[1] + " " + v[3] : "bad line: " + line);
  }
  return out;
}

}  // namespace

// Hits are compared as ordered lists, so their sequence counts too: by file name, with 1/1 before
// 1/2 where the name is the same.
TEST_F(KivcatTest, FindMatchesDosPatternsInFileNameOrder) {
  make_catalogue();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"*.EXE"}, 0, {"10/1 BACKUP.EXE", "1/1 FORMAT.EXE", "1/2 GAME.EXE"}},
      {{"READ??.*"}, 0, {"1/2 READ.ME", "1/1 README.DOC", "1/1 README.TXT", "1/2 README.TXT"}},
      // DOS reads "*" as any name without an extension, the volume label's included.
      {{"*"}, 0, {"1/2 SAVES", "1/1 UTIL", "1/1 UTILDISK"}},
      {{"*.*"}, 0, {}},  // every entry; checked by count below
      // Without wildcards a pattern is a prefix, letter case ignored.
      {{"readme.txt"}, 0, {"1/1 README.TXT", "1/2 README.TXT"}},
      {{"READ"},
       0,
       {"1/2 READ.ME", "1/1 README.DOC", "1/1 README.TXT", "1/2 README.TXT", "10/1 READMEFR.DOC"}},
      // Overlapping patterns list an entry once.
      {{"READ", "README*", "*.ME"},
       0,
       {"1/2 READ.ME", "1/1 README.DOC", "1/1 README.TXT", "1/2 README.TXT", "10/1 READMEFR.DOC"}},
      {{"?AME.EXE", "FORMAT.EXE"}, 0, {"1/1 FORMAT.EXE", "1/2 GAME.EXE"}},
      {{"CAFÉ.TXT"}, 0, {"10/1 CAFÉ.TXT"}},
      {{"--type", "d", "*.*"}, 0, {"1/2 SAVES", "1/1 UTIL"}},
      {{"--type", "V", "*"}, 0, {"1/1 UTILDISK"}},
      {{"--tray", "10", "*.EXE"}, 0, {"10/1 BACKUP.EXE"}},
      {{"--tray", "01", "*.EXE"}, 0, {"1/1 FORMAT.EXE", "1/2 GAME.EXE"}},
      {{"NOSUCH*"}, 1, {}},
      {{std::string(600, 'R')}, 1, {}},  // longer than any key
      {{"ZZZ"}, 1, {}},
      {{"--tray", "2", "*.*"}, 1, {}},  // a summary diskette has no entries
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // Only the copy gets --tsv, because c.args is still needed unchanged for the label and for the
    // *.* case below.
    args.insert(args.begin(), "--tsv");
    Run r = run(kivcat_find, args);
    std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << label << r.err;
    if (c.args == std::vector<std::string>{"*.*"})
      EXPECT_EQ(hits(r.out).size(), std::size(kFixtureEntries)) << r.out;
    else
      EXPECT_EQ(hits(r.out), c.expected) << label;
    EXPECT_EQ(r.err, "") << label;
  }
}

TEST_F(KivcatTest, FindShowsTheDiskettesTitleAndTheEntrysDetails) {
  make_catalogue();
  Run tsv = run(kivcat_find, {"--tsv", "GAME.EXE"});
  EXPECT_EQ(tsv.out, "1\t2\tGames\tGAME.EXE\t64000\t03/04/91\tSays \"hi\", twice\n");
  // The fixture holds É as byte 0x90 and é as 0x82 in code page 437. The expected text is UTF-8,
  // so this line also checks the conversion on output.
  Run plain = run(kivcat_find, {"CAF*.*"});
  EXPECT_EQ(
      plain.out,
      "10  1   Backups                        CAFÉ.TXT              5 03/04/91  café au lait\n");
}

TEST_F(KivcatTest, FindRefusesBadUsageAndReportsAMissingCatalogue) {
  make_catalogue();
  // For the empty list run still supplies --data, so what is lacking is the pattern. The others
  // are an unknown type letter, an option without its value, an unknown option and an empty tray.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"--type", "X", "*"}, {"--type"}, {"--bogus", "*"}, {"--tray", "", "*"}}) {
    Run r = run(kivcat_find, args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_NE(r.err.find("kivcat find"), std::string::npos) << r.err;
  }
  // run would name the good directory, hence the direct calls. Both failures give status 2 and
  // differ in their text: a missing directory, then a directory without its data file.
  std::ostringstream out, err;
  EXPECT_EQ(kivcat_find({"--data", dir + "/nowhere", "*"}, out, err), 2);
  EXPECT_NE(err.str().find("no such directory"), std::string::npos) << err.str();
  std::filesystem::create_directory(dir + "/empty");
  // Fresh streams keep the first message from satisfying the check on the second.
  std::ostringstream out2, err2;
  EXPECT_EQ(kivcat_find({"--data", dir + "/empty", "*"}, out2, err2), 2);
  EXPECT_NE(err2.str().find("KIVDAT.DB"), std::string::npos) << err2.str();
}

TEST_F(KivcatTest, AnEmptyCatalogueGivesNoLinesAndNoErrors) {
  make_catalogue(false);
  struct Case {
    Run run;
    int status;
    std::string out;
  };
  // The commands run while this array is being built, so the catalogue must exist before it. An
  // empty result is status 1 for find but 0 for disks and export, and the JSON is still a
  // complete, empty array.
  const Case cases[] = {
      {.run = run(kivcat_find, {"*.*"}), .status = 1, .out = ""},
      {.run = run(kivcat_find, {"READ"}), .status = 1, .out = ""},
      {.run = run(kivcat_disks, {}), .status = 0, .out = ""},
      {.run = run(kivcat_export, {"--format", "json", "-o", "-"}), .status = 0, .out = "[]\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.run.status, c.status) << c.run.err;
    EXPECT_EQ(c.run.out, c.out);
    EXPECT_EQ(c.run.err, "");
  }
}

TEST_F(KivcatTest, EachCommandExplainsItself) {
  // The list is deduced as one function pointer type, so the commands must share a signature.
  for (auto command : {kivcat_find, kivcat_disks, kivcat_export}) {
    Run r = run(command, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: kivcat ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Exit status"), std::string::npos) << r.out;
  }
}

TEST_F(KivcatTest, QueriesLeaveTheCatalogueAsItWas) {
  make_catalogue();
  // make_catalogue has already closed the database, so these are its finished files. Whole
  // contents are compared afterwards: a changed byte or an extra file left in the directory fails
  // the test.
  std::vector<std::string> before;
  for (auto& e : std::filesystem::directory_iterator(dir)) before.push_back(slurp(e.path()));
  EXPECT_EQ(run(kivcat_find, {"*.*"}).status, 0);
  EXPECT_EQ(run(kivcat_disks, {}).status, 0);
  EXPECT_EQ(run(kivcat_export, {"--format", "csv", "-o", "-"}).status, 0);
  std::vector<std::string> after;
  for (auto& e : std::filesystem::directory_iterator(dir)) after.push_back(slurp(e.path()));
  EXPECT_EQ(after, before);
}

TEST_F(KivcatTest, DisksListsHeadersInTrayOrder) {
  make_catalogue();
  Run r = run(kivcat_disks, {"--tsv"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> got;
  for (const std::string& line : lines(r.out)) {
    auto v = split(line, '\t');
    // split keeps empty columns, so the count is exact. It must be asserted before v[10] is read,
    // the column that spells out record type D as detail and S as summary.
    ASSERT_EQ(v.size(), 11u) << line;
    got.push_back(v[0] + "/" + v[1] + " " + v[2] + " " + v[10]);
  }
  // Tray 10 comes last although it was stored before tray 2 and would sort before it as text.
  EXPECT_EQ(got, (std::vector<std::string>{"1/1 Utilities detail", "1/2 Games detail",
                                           "2/1 Letters summary", "10/1 Backups detail"}));
  EXPECT_EQ(lines(r.out)[0], "1\t1\tUtilities\tUtil\tDos\t12/20/26\t4\t1\t39023\t320512\tdetail");
  // Two lines, 1/1 and 1/2: tray 10 must not match on its first digit.
  Run tray = run(kivcat_disks, {"--tray", "1"});
  EXPECT_EQ(lines(tray.out).size(), 2u) << tray.out;
  EXPECT_EQ(lines(tray.out)[1],
            "1   2   Games                          Util            Dos             12/20/26     4 "
            "    1      "
            "39023     320512 detail");
  EXPECT_EQ(run(kivcat_disks, {"extra"}).status, 2);
}

}  // namespace kiv

namespace kiv {

// Without --data the catalogue is where the program keeps it: the data path
// of kivcf.ini in the current directory, or that directory itself.
TEST_F(KivcatTest, WithoutDataTheSettingsFileOrTheCurrentDirectoryNamesTheCatalogue) {
  make_catalogue();
  // The current directory belongs to the whole process, so it is saved here and put back after
  // each command, before any check and before TearDown removes the directories.
  std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::path elsewhere = std::filesystem::path(dir) / "start";
  std::filesystem::create_directory(elsewhere);
  std::string data_path = dos_path_of_host(dir);
  ASSERT_NE(data_path, "");
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // find reads it. This directory has no catalogue of its own; a hit proves the setting was
  // followed.
  std::ofstream(elsewhere / "kivcf.ini") << data_path << " 1 3 0\r\n";
  // The name in capitals, as older runs of the program wrote it, is found too.
  std::filesystem::path caps = std::filesystem::path(dir) / "caps";
  std::filesystem::create_directory(caps);
  std::ofstream(caps / "KIVCF.INI") << data_path << " 1 3 0\r\n";
  // The third directory has no settings file and holds the catalogue itself, which covers the fall
  // back.
  for (const std::filesystem::path& cwd : {elsewhere, caps, std::filesystem::path(dir)}) {
    std::filesystem::current_path(cwd);
    std::ostringstream out, err;
    int status = kivcat_find({"--tsv", "GAME.EXE"}, out, err);
    std::filesystem::current_path(start);
    EXPECT_EQ(status, 0) << cwd << err.str();
    EXPECT_EQ(out.str().rfind("1\t2\tGames\tGAME.EXE", 0), 0u) << cwd << out.str();
  }
  // A settings file naming a directory without a catalogue is an error, not
  // a quiet fall back to the current directory.
  std::ofstream(elsewhere / "kivcf.ini") << data_path << "\\START 1 3 0\r\n";
  std::filesystem::current_path(elsewhere);
  std::ostringstream out, err;
  int status = kivcat_find({"GAME.EXE"}, out, err);
  std::filesystem::current_path(start);
  EXPECT_EQ(status, 2);
  EXPECT_NE(err.str().find("KIVDAT.DB"), std::string::npos) << err.str();
}

}  // namespace kiv
