/*
 * Runs the kivcat export command on a small fixture catalogue and reads the SQLite, CSV and JSON
 * results back with readers independent of the exporter. A test calls make_catalogue, runs the
 * export, checks the status and then parses the output or queries it. The CSV and JSON readers are
 * strict, so a badly formed file fails before its values are compared. Further cases cover date
 * conversion, entries without a header, refused targets and a data file that is cut short.
 */
#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "platform/cp437.h"
#include "tests/tools/kivcat_fixture.h"
#include "tools/kivcat/export.h"

namespace kiv {

namespace {

// An RFC 4180 reader: quoted values may hold commas, quotes doubled and line
// breaks; rows end with CRLF.
std::vector<std::vector<std::string>> parse_csv(const std::string& text, std::string& error) {
  std::vector<std::vector<std::string>> rows;
  // The row being read starts with one empty value, so row.back() can be used at once. Each comma
  // adds another: a,,b gives three values, the middle one empty.
  std::vector<std::string> row(1);
  size_t i = 0;
  bool quoted_value = false;
  while (i < text.size()) {
    char c = text[i];
    if (quoted_value) {
      // A doubled quote must be tested before a single one, which would end the value. Inside
      // quotes, a""b reads as a"b.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        row.back() += '"';
        i += 2;
      } else if (c == '"') {
        quoted_value = false;
        ++i;
      } else {
        row.back() += c;
        ++i;
      }
    } else if (c == '"' && row.back().empty()) {
      // A quote opens a quoted value only while the value is still empty; after other text it
      // falls through to the error below.
      quoted_value = true;
      ++i;
    } else if (c == ',') {
      row.emplace_back();
      ++i;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // Only the pair CR LF ends a row. The row is then set back to one empty value for the next.
      rows.push_back(row);
      row.assign(1, "");
      i += 2;
    } else if (c == '"' || c == '\n' || c == '\r') {
      // A lone CR or LF, or a quote inside plain text, stops the reading, and the rows before it
      // are returned.
      error = "stray character at byte " + std::to_string(i);
      return rows;
    } else {
      row.back() += c;
      ++i;
    }
  }
  // After the last CRLF the row is back to one empty value. Any text, comma or open quote left
  // over means the end is missing: a,b with no CRLF leaves two values. On success error is not
  // touched, so the caller passes it in empty.
  if (quoted_value || row.size() > 1 || !row[0].empty()) error = "last row not ended";
  return rows;
}

// A JSON checker that also gives what the tests look at: the number of
// elements of each array met, in order, and every string value.
struct Json {
  // Keeps a reference, so the text must outlive the checker; the tests pass the output of a run
  // they still hold.
  explicit Json(const std::string& text) : s(text) {}
  const std::string& s;
  // The next byte to read. After a failure it shows about where the text went wrong, and a test
  // prints it.
  size_t i = 0;
  std::vector<size_t> array_sizes;
  // Holds string values but not object keys, so a search here cannot be satisfied by a field name.
  std::vector<std::string> strings;
  std::vector<std::string> numbers;

  void ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\t' || s[i] == '\r')) ++i;
  }
  bool lit(const char* word) {
    // Near the end of the text compare sees fewer characters and reports a difference, so a word
    // cut short does not match.
    size_t n = std::strlen(word);
    if (s.compare(i, n, word) != 0) return false;
    i += n;
    return true;
  }
  // Reads a string from its opening quote, appends the decoded text to out and leaves i after the
  // closing quote. Running out of text before that quote is a failure.
  bool string(std::string& out) {
    if (i >= s.size() || s[i] != '"') return false;
    for (++i; i < s.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == '"') {
        ++i;
        return true;
      }
      // JSON allows no raw control characters in a string. c is unsigned, so the bytes of UTF-8
      // letters, 0x80 and up, are not caught here.
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++i >= s.size()) return false;
        char e = s[i];
        if (e == 'u') {
          // i stands on the u, so the four digits are at i + 1 to i + 4 and the last must lie
          // inside the text. The loop's own step then moves past it.
          if (i + 4 >= s.size()) return false;
          out += static_cast<char>(std::stoi(s.substr(i + 1, 4), nullptr, 16));
          i += 4;
        } else if (std::string("\"\\/bfnrt").find(e) != std::string::npos) {
          out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          return false;
        }
      } else {
        out += static_cast<char>(c);
      }
    }
    return false;
  }
  // Reads one value of any kind, calling itself for what lies inside arrays and objects, and
  // leaves i just after it.
  bool value() {
    ws();
    if (i >= s.size()) return false;
    if (s[i] == '{' || s[i] == '[') {
      bool object = s[i] == '{';
      char close = object ? '}' : ']';
      ++i;
      ws();
      // The array's place is reserved before its elements are read, so an outer array comes before
      // its inner ones. An index is kept because the vector may move as nested arrays add to it.
      // Four diskettes put 4 in slot 0, and their entry lists follow in slots 1 to 4.
      size_t count = 0, slot = array_sizes.size();
      if (!object) array_sizes.push_back(0);
      // Empty brackets are handled only here. After a comma the loop demands another value, so
      // [1,] fails.
      if (i < s.size() && s[i] == close) {
        ++i;
        return true;
      }
      for (;;) {
        if (object) {
          ws();
          std::string key;
          if (!string(key)) return false;
          ws();
          // Tests for the colon and steps over it in one go.
          if (i >= s.size() || s[i++] != ':') return false;
        }
        if (!value()) return false;
        ++count;
        ws();
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        if (i < s.size() && s[i] == close) {
          ++i;
          if (!object) array_sizes[slot] = count;
          return true;
        }
        return false;
      }
    }
    if (s[i] == '"') {
      std::string v;
      if (!string(v)) return false;
      strings.push_back(v);
      return true;
    }
    if (s[i] == '-' || (s[i] >= '0' && s[i] <= '9')) {
      size_t begin = i;
      if (s[i] == '-') ++i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      numbers.push_back(s.substr(begin, i - begin));
      // Needs at least one digit, so a lone minus is refused. Only whole numbers are read: 1.5
      // stops at the point, which the enclosing array or object then rejects.
      return i > begin + (s[begin] == '-' ? 1 : 0);
    }
    return lit("true") || lit("false") || lit("null");
  }
  bool document() {
    bool ok = value();
    ws();
    // Anything but white space after the one value makes the document bad.
    return ok && i == s.size();
  }
};

struct Sqlite {
  sqlite3* db = nullptr;
  explicit Sqlite(const std::string& path) {
    // Opened read-only, so a file the export did not write is an error and is not created here. A
    // constructor cannot use ASSERT, which returns.
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  }
  // SQLite wants the handle closed even after a failed open, and closing null does nothing.
  ~Sqlite() { sqlite3_close(db); }
  // The rows of a query, values joined by '|' ("NULL" for null).
  std::vector<std::string> rows(const char* sql) {
    std::vector<std::string> out;
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sql << sqlite3_errmsg(db);
    // s stays null when the query does not compile; the loop is then skipped, and finalizing null
    // does nothing.
    while (s && sqlite3_step(s) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        if (c) row += '|';
        const unsigned char* t = sqlite3_column_text(s, c);
        // The text belongs to SQLite and lasts until the next step, so it is copied into the row
        // at once.
        row += t ? reinterpret_cast<const char*>(t) : "NULL";
      }
      out.push_back(row);
    }
    sqlite3_finalize(s);
    return out;
  }
};

}  // namespace

TEST_F(KivcatTest, SqliteExportHoldsEveryRecordAndJoinsFilesToTheirDiskettes) {
  make_catalogue();
  std::string file = dir + "/out.sqlite";
  Run r = run(kivcat_export, {"--format", "sqlite", "-o", file});
  ASSERT_EQ(r.status, 0) << r.err;
  Sqlite q(file);
  EXPECT_EQ(q.rows("SELECT count(*) FROM disks"),
            std::vector<std::string>{std::to_string(std::size(kFixtureDisks))});
  EXPECT_EQ(q.rows("SELECT count(*) FROM entries"),
            std::vector<std::string>{std::to_string(std::size(kFixtureEntries))});
  // The file name compares without regard to case, through its index.
  EXPECT_EQ(q.rows("SELECT tray, diskette, title, size FROM catalogue WHERE filename = 'game.exe'"),
            std::vector<std::string>{"1|2|Games|64000"});
  EXPECT_EQ(q.rows("SELECT tray, diskette, title FROM catalogue WHERE filename = 'README.TXT' "
                   "ORDER BY diskette"),
            (std::vector<std::string>{"1|1|Utilities", "1|2|Games"}));
  EXPECT_EQ(q.rows("SELECT d.disktitle FROM entries e JOIN disks d ON d.id = e.disk_id "
                   "WHERE e.filename = 'BACKUP.EXE'"),
            std::vector<std::string>{"Backups"});
  // Numbers are integers; other text stays beside them.
  EXPECT_EQ(
      q.rows("SELECT typeof(size), size_text FROM entries WHERE filename IN ('UTIL', 'FORMAT.EXE') "
             "ORDER BY filename"),
      (std::vector<std::string>{"integer|11616", "null|<DIR>"}));
  // The sum is 4 times 39023, the used value that the JSON test looks for.
  EXPECT_EQ(q.rows("SELECT sum(used), typeof(disktray) FROM disks"),
            std::vector<std::string>{"156092|integer"});
  // DISTINCT folds the diskettes into one row, so a single different date would add a second row
  // and fail.
  EXPECT_EQ(q.rows("SELECT DISTINCT labeldate, labeldate_iso, volume_date_iso FROM disks"),
            std::vector<std::string>{"12/20/26|2026-12-20|1991-01-02"});
  EXPECT_EQ(q.rows("SELECT DISTINCT date_iso, time_iso, catalogued_iso FROM catalogue WHERE title IS NOT NULL"),
            std::vector<std::string>{"1991-03-04|10:05|2026-12-20"});
  // Tray 10 comes after tray 2 because trays are stored as integers; as text it would sort before
  // it.
  EXPECT_EQ(q.rows("SELECT disktray, diskno FROM disks ORDER BY disktray, diskno"),
            (std::vector<std::string>{"1|1", "1|2", "2|1", "10|1"}));
  // Code page 437 comes out as UTF-8.
  EXPECT_EQ(q.rows("SELECT filename, comment2 FROM entries WHERE filename LIKE 'CAF%'"),
            std::vector<std::string>{"CAFÉ.TXT|café au lait"});
  // The complete list of indexes, so adding one to the export means adding it here.
  EXPECT_EQ(q.rows("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"),
            (std::vector<std::string>{"disks_by_disk", "entries_by_disk", "entries_by_filename"}));
  // One plan row means one step, and the next check wants that step to use the file name index.
  EXPECT_EQ(q.rows("EXPLAIN QUERY PLAN SELECT * FROM entries WHERE filename = 'X'").size(), 1u);
  EXPECT_NE(q.rows("EXPLAIN QUERY PLAN SELECT * FROM entries WHERE filename = 'X'")[0].find(
                "entries_by_filename"),
            std::string::npos);
}

TEST_F(KivcatTest, CsvExportReadsBackAsTheCataloguesRecords) {
  make_catalogue();
  std::string file = dir + "/out.csv";
  Run r = run(kivcat_export, {"--format", "csv", "-o", file});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string error;
  auto rows = parse_csv(slurp(file), error);
  // Stops on a format error, so the comparison below does not have to explain it.
  ASSERT_EQ(error, "");
  std::vector<std::string> names(kFieldNames, kFieldNames + kFieldCount);
  for (const char* iso : {"labeldate_iso", "volume_date_iso", "date_iso", "time_iso"}) names.push_back(iso);
  std::vector<std::vector<std::string>> expected{names};
  for (auto& rec : records_in_export_order()) {
    // The fixture's records are in code page 437 and the export is in UTF-8, so they are converted
    // before comparing.
    for (auto& v : rec) v = cp437_to_utf8(v);
    // The stored text stays; the dates and the time follow in ISO 8601.
    const bool header = rec[25] == "H";
    // Both kinds of row have four extra columns. A diskette fills the first two and an entry the
    // last two; the others stay empty.
    for (const char* iso : header ? std::vector<const char*>{"2026-12-20", "1991-01-02", "", ""}
                                  : std::vector<const char*>{"", "", "1991-03-04", "10:05"})
      rec.push_back(iso);
    expected.push_back(rec);
  }
  EXPECT_EQ(rows, expected);
  // Standard output gets the same bytes.
  Run to_stdout = run(kivcat_export, {"--format", "csv", "-o", "-"});
  EXPECT_EQ(to_stdout.out, slurp(file));
}

TEST_F(KivcatTest, JsonExportIsAnArrayOfDiskettesWithTheirEntries) {
  make_catalogue();
  Run r = run(kivcat_export, {"--format", "json", "-o", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  Json json(r.out);
  ASSERT_TRUE(json.document()) << "bad JSON at byte " << json.i << ":\n" << r.out;
  // The outer array, then the entries of each diskette in tray order.
  EXPECT_EQ(json.array_sizes, (std::vector<size_t>{4, 6, 4, 0, 3}));
  auto has = [&](const std::string& v) {
    return std::find(json.strings.begin(), json.strings.end(), v) != json.strings.end();
  };
  EXPECT_TRUE(has("Says \"hi\", twice"));
  EXPECT_TRUE(has("CAFÉ.TXT"));
  EXPECT_TRUE(has("Backups"));
  // Numbers are numbers, their stored text beside them; dates also in ISO 8601.
  for (const char* typed :
       {"\"diskno\": 1, \"diskno_text\": \"1\", \"disktray\": 10, \"disktray_text\": \"10\"",
        "\"used\": 39023, \"used_text\": \"39023\"", "\"size\": 11616, \"size_text\": \"11616\"",
        "\"size\": null, \"size_text\": \"<DIR>\"", "\"labeldate\": \"12/20/26\", \"labeldate_iso\": \"2026-12-20\"",
        "\"dateyr\": \"91\", \"volume_date_iso\": \"1991-01-02\"",
        "\"date\": \"03/04/91\", \"date_iso\": \"1991-03-04\", \"time\": \"10:05 am\", \"time_iso\": \"10:05\""})
    EXPECT_NE(r.out.find(typed), std::string::npos) << typed;
  // The search is in numbers, which quoted text does not reach, so the size must have been written
  // without quotes.
  EXPECT_NE(std::find(json.numbers.begin(), json.numbers.end(), "11616"), json.numbers.end());
}

TEST(ExportValues, DatesAndTimesAsStoredBecomeIso8601) {
  // An empty date or time means that the stored text is not such a value.
  struct Case {
    const char* stored;
    const char* date;
    const char* time;
  };
  const Case cases[] = {
      {.stored = "12/21/126", .date = "2026-12-21", .time = ""},  // the year from 1900, as DOS counts
      {.stored = "01/02/80", .date = "1980-01-02", .time = ""},
      {.stored = "12/31/99", .date = "1999-12-31", .time = ""},
      {.stored = "12/21/26", .date = "2026-12-21", .time = ""},    // two digits: after 2000 below 80
      {.stored = "13/01/90", .date = "", .time = ""},
      {.stored = "00/10/90", .date = "", .time = ""},
      {.stored = "1/2", .date = "", .time = ""},
      {.stored = "12/21/1260", .date = "", .time = ""},
      {.stored = "10:15 am", .date = "", .time = "10:15"},
      {.stored = "00:30 am", .date = "", .time = "00:30"},
      {.stored = "00:05 pm", .date = "", .time = "12:05"},          // noon is kept as 00 pm
      {.stored = "11:59 pm", .date = "", .time = "23:59"},
      {.stored = "10:60 am", .date = "", .time = ""},
      {.stored = "<DIR>", .date = "", .time = ""},
      {.stored = "", .date = "", .time = ""},
  };
  for (const Case& c : cases) {
    // Both conversions run on each text, so a date must also be refused as a time and the other
    // way round. For example, 12/21/126 gives 1900 + 126 = 2026 and no time, and 11:59 pm gives 11
    // + 12 = 23 and no date.
    EXPECT_EQ(kivcat::iso_date(c.stored), c.date) << c.stored;
    EXPECT_EQ(kivcat::iso_time(c.stored), c.time) << c.stored;
  }
}

TEST_F(KivcatTest, EntriesWithoutAHeaderAreExportedToo) {
  make_catalogue();
  // A second start is refused, so a result of 1 also shows that make_catalogue left the engine
  // shut down.
  ASSERT_EQ(db_initialize(22, 512), 1);
  db_handle db = db_open("Q:\\kivdat");
  ASSERT_NE(db, nullptr);
  FixtureEntry orphan{
      .tray = "7", .diskno = "9", .filename = "LOST.TXT", .type = "F", .size = "1", .comment = ""};
  auto values = entry_values(orphan);
  std::vector<const char*> p;
  // p holds pointers into the strings in values, which therefore must stay unchanged until db_add
  // returns.
  for (auto& s : values) p.push_back(s.c_str());
  ASSERT_EQ(db_add(db, nullptr, p.data()), 1);
  ASSERT_EQ(db_close(db), 1);
  // The catalogue is closed and the engine stopped before the export reads the same files.
  ASSERT_EQ(db_terminate(), 1);
  Run r = run(kivcat_export, {"--format", "json", "-o", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  Json json(r.out);
  ASSERT_TRUE(json.document()) << r.out;
  EXPECT_NE(
      r.out.find("{\"diskno\": 9, \"diskno_text\": \"9\", \"disktray\": 7, \"disktray_text\": \"7\", "
                 "\"no_header\": true, \"entries\": [\n"
                 "    {\"filename\": \"LOST.TXT\""),
      std::string::npos)
      << r.out;
  Run sql = run(kivcat_export, {"--format", "sqlite", "-o", dir + "/o.db"});
  ASSERT_EQ(sql.status, 0) << sql.err;
  Sqlite q(dir + "/o.db");
  // The entry must still appear in the catalogue view, with a null title because no diskette
  // record matches it.
  EXPECT_EQ(q.rows("SELECT tray, diskette, title FROM catalogue WHERE filename = 'LOST.TXT'"),
            std::vector<std::string>{"7|9|NULL"});
}

TEST_F(KivcatTest, ExportRefusesBadUsageAndLeavesNothingHalfWritten) {
  make_catalogue();
  // In order: an unknown format, no output, no format, SQLite to standard output, and an argument
  // too many. CSV and JSON may go to standard output, as other tests show.
  const std::vector<std::vector<std::string>> bad{{"--format", "xml", "-o", "x"},
                                                  {"--format", "csv"},
                                                  {"-o", "x"},
                                                  {"--format", "sqlite", "-o", "-"},
                                                  {"--format", "csv", "-o", "x", "extra"}};
  for (const auto& args : bad)
    EXPECT_EQ(run(kivcat_export, args).status, 2) << ::testing::PrintToString(args);
  // A directory that is missing: nothing is left behind.
  Run missing = run(kivcat_export, {"--format", "sqlite", "-o", dir + "/no/out.db"});
  EXPECT_EQ(missing.status, 2);
  // The export does not create the parent directory either.
  EXPECT_FALSE(std::filesystem::exists(dir + "/no"));
  // The catalogue's own files are never the target.
  std::string data_file;
  for (auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".DB") data_file = e.path().string();
  // Without this check a changed file name would leave the target empty and test something else.
  ASSERT_NE(data_file, "");
  std::string before = slurp(data_file);
  Run self = run(kivcat_export, {"--format", "csv", "-o", data_file});
  EXPECT_EQ(self.status, 2);
  EXPECT_NE(self.err.find("catalogue itself"), std::string::npos) << self.err;
  // The bytes are unchanged, so the refusal came before the target was opened for writing.
  EXPECT_EQ(slurp(data_file), before);
  // An export over an older file replaces it whole.
  std::string file = dir + "/old.json";
  // The temporary stream closes at the end of this statement, so the old text is on disk before
  // the export starts.
  std::ofstream(file) << "old contents";
  EXPECT_EQ(run(kivcat_export, {"--format", "json", "-o", file}).status, 0);
  // Searching backwards from position 0 can match only at the start, so this tests that the file
  // begins with the array.
  EXPECT_EQ(slurp(file).rfind("[\n", 0), 0u);
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // Looks through the directory after refused and finished exports alike: neither may leave a
  // .part file.
  for (const auto& n : names) EXPECT_EQ(n.find(".part"), std::string::npos) << n;
}

}  // namespace kiv

namespace kiv {

// A data file cut off inside its last record (a full disk, a pulled stick):
// the export holds every whole record and says what it left out.
TEST_F(KivcatTest, ACutOffLastRecordIsReportedAndTheRestExported) {
  make_catalogue();
  std::filesystem::path data_file;
  for (auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".DB") data_file = e.path();
  // Resizing needs a real file, so the test stops if none was found.
  ASSERT_FALSE(data_file.empty());
  // Three bytes less cuts into the last record and leaves the earlier ones whole.
  std::filesystem::resize_file(data_file, std::filesystem::file_size(data_file) - 3);
  Run r = run(kivcat_export, {"--format", "csv", "-o", "-"});
  // A cut-off record is a warning on the error stream, not a failure, so the status stays 0.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("kivcat export: warning: "), std::string::npos) << r.err;
  // The last record written was the summary diskette of tray 2.
  EXPECT_EQ(lines(r.out).size(), kFixtureRecords);  // the field names, less one record
  // Nothing of the incomplete record may reach the output, not even the fields that were still
  // whole.
  EXPECT_EQ(r.out.find("Letters"), std::string::npos);
}

}  // namespace kiv
