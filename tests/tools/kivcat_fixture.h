// A small catalogue on disk, made through the engine with the program's
// fields and indexes: four diskettes in three trays, one catalogued in
// summary, the others in detail.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/indexes.h"
#include "catalog/schema.h"
#include "engine/engine.h"
#include "platform/dos.h"
#include "tools/kivcat/query.h"

namespace kiv {

struct FixtureDisk {
  const char* tray;
  const char* diskno;
  const char* title;
  const char* rec_type;  // "S" summary, "D" detail
};

// One file, directory or label on a diskette. tray and diskno must equal those of a FixtureDisk,
// or no header claims the entry and it is never stored.
struct FixtureEntry {
  const char* tray;
  const char* diskno;
  const char* filename;  // code page 437
  const char* type;
  const char* size;
  const char* comment;
};

// Kept in tray order, which records_in_export_order relies on; make_catalogue and that method pick
// diskettes by their index here.
inline const FixtureDisk kFixtureDisks[] = {
    {.tray = "1", .diskno = "1", .title = "Utilities", .rec_type = "D"},
    {.tray = "1", .diskno = "2", .title = "Games", .rec_type = "D"},
    {.tray = "2", .diskno = "1", .title = "Letters", .rec_type = "S"},
    {.tray = "10", .diskno = "1", .title = "Backups", .rec_type = "D"},
};

inline const FixtureEntry kFixtureEntries[] = {
    {.tray = "1",
     .diskno = "1",
     .filename = "UTILDISK",
     .type = "V",
     .size = "<VOLID>",
     .comment = ""},
    {.tray = "1",
     .diskno = "1",
     .filename = "COMMAND.COM",
     .type = "F",
     .size = "25307",
     .comment = ""},
    {.tray = "1",
     .diskno = "1",
     .filename = "FORMAT.EXE",
     .type = "F",
     .size = "11616",
     .comment = "v3.3"},
    {.tray = "1",
     .diskno = "1",
     .filename = "README.TXT",
     .type = "F",
     .size = "1200",
     .comment = ""},
    {.tray = "1",
     .diskno = "1",
     .filename = "README.DOC",
     .type = "F",
     .size = "900",
     .comment = ""},
    {.tray = "1", .diskno = "1", .filename = "UTIL", .type = "D", .size = "<DIR>", .comment = ""},
    {.tray = "1",
     .diskno = "2",
     .filename = "GAME.EXE",
     .type = "F",
     .size = "64000",
     .comment = "Says \"hi\", twice"},
    {.tray = "1",
     .diskno = "2",
     .filename = "README.TXT",
     .type = "F",
     .size = "310",
     .comment = ""},
    {.tray = "1", .diskno = "2", .filename = "READ.ME", .type = "F", .size = "12", .comment = ""},
    {.tray = "1", .diskno = "2", .filename = "SAVES", .type = "D", .size = "<DIR>", .comment = ""},
    {.tray = "10",
     .diskno = "1",
     .filename = "BACKUP.EXE",
     .type = "F",
     .size = "4096",
     .comment = ""},
    {.tray = "10",
     .diskno = "1",
     .filename = "READMEFR.DOC",
     .type = "F",
     .size = "777",
     .comment = ""},
    {.tray = "10",
     .diskno = "1",
     .filename = "CAF\x90.TXT",
     .type = "F",
     .size = "5",
     .comment = "caf\x82 au lait"},
};

// 4 headers and 13 entries make 17 records. The sum holds as long as each entry belongs to exactly
// one of the diskettes.
inline constexpr size_t kFixtureRecords = std::size(kFixtureDisks) + std::size(kFixtureEntries);

// Gives each test its own temporary directory, mapped as drive Q:, and a started engine. A test
// calls make_catalogue to fill the directory, which also stops the engine, and then run to execute
// commands on it.
class KivcatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine and the DOS layer keep state across tests in one process, so both are cleared
    // before the drive is mapped and the engine started.
    db_reset();
    dos_reset();
    // mkdtemp overwrites the six X in place, so the string must be writable and afterwards holds
    // the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "kivqXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Set only once the directory exists. TearDown runs even after a failed SetUp, and then finds
    // an empty path and removes nothing.
    dir = pattern;
    dos_map_drive('Q', dir);
    ASSERT_EQ(db_initialize(22, 512), 1);
  }
  void TearDown() override {
    db_reset();
    // With an error code, a failed removal does not throw out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Header records as the cataloguing writes them, in the order given.
  static std::vector<std::string> header_values(const FixtureDisk& d) {
    // Values are placed by field number, and fields not set here stay empty strings.
    std::vector<std::string> v(kFieldCount);
    v[0] = d.diskno, v[1] = d.tray, v[2] = d.title, v[3] = "Util", v[4] = "Dos";
    v[5] = "01", v[6] = "02", v[7] = "91", v[8] = "UTILDISK";
    // The same fixed figures for every diskette, not counted from the entries: 10/1 has three
    // entries and still says 4.
    v[9] = "4", v[10] = "1", v[11] = "39023", v[12] = "320512";
    v[22] = "12/20/26", v[23] = "Description, with a comma";
    v[25] = "H", v[26] = d.rec_type;
    return v;
  }
  static std::vector<std::string> entry_values(const FixtureEntry& e) {
    std::vector<std::string> v(kFieldCount);
    // Fields 0 and 1 repeat the header's diskette and tray numbers, which is what ties an entry to
    // its diskette.
    v[0] = e.diskno, v[1] = e.tray, v[13] = e.filename, v[14] = e.type, v[15] = "03/04/91";
    v[16] = "10:05 am", v[17] = e.size, v[21] = "*", v[24] = e.comment, v[26] = "R";
    return v;
  }

  // Every record in the order an export lists them: each diskette in tray
  // order, its header first, then its entries as catalogued.
  static std::vector<std::vector<std::string>> records_in_export_order() {
    std::vector<std::vector<std::string>> out;
    const int order[] = {0, 1, 2, 3};
    for (int i : order) {
      const FixtureDisk& d = kFixtureDisks[i];
      out.push_back(header_values(d));
      // Both numbers must match, since 1/1, 2/1 and 10/1 share a diskette number. The std::string
      // makes this a comparison of text, not of pointers. Diskette 2/1 has no entries and adds its
      // header alone.
      for (const FixtureEntry& e : kFixtureEntries)
        if (std::string(e.tray) == d.tray && std::string(e.diskno) == d.diskno)
          out.push_back(entry_values(e));
    }
    return out;
  }

  // Creates the database, adds the records, then builds the indexes over them. With false the
  // result is a valid catalogue with its indexes and no records.
  void make_catalogue(bool with_records = true) {
    db_handle db = db_create("Q:\\kivdat", 512, kFieldNames);
    ASSERT_NE(db, nullptr);
    auto add = [&](const std::vector<std::string>& values) {
      std::vector<const char*> p;
      // The pointers refer to the strings in values, which outlive the db_add call.
      for (auto& s : values) p.push_back(s.c_str());
      ASSERT_EQ(db_add(db, nullptr, p.data()), 1);
    };
    // Headers first and entries after, the way cataloguing a diskette in
    // detail stores them; tray 10 before tray 2 so order comes from the data.
    for (int i : with_records ? std::vector<int>{0, 1, 3, 2} : std::vector<int>{}) {
      add(header_values(kFixtureDisks[i]));
      for (const FixtureEntry& e : kFixtureEntries)
        if (std::string(e.tray) == kFixtureDisks[i].tray &&
            std::string(e.diskno) == kFixtureDisks[i].diskno)
          add(entry_values(e));
    }
    for (const CatalogIndexDef& d : catalog_index_defs())
      ASSERT_EQ(db_create_index(db, d.name, d.keys), 1) << d.name;
    // Closing and then terminating leaves finished files and a stopped engine, so the commands
    // open the catalogue from disk.
    ASSERT_EQ(db_close(db), 1);
    ASSERT_EQ(db_terminate(), 1);
  }

  struct Run {
    int status;
    std::string out, err;
  };
  // Accepts a command called with arguments, an output and an error stream that returns its
  // status. args is a copy because it is extended.
  template <typename F>
  Run run(F command, std::vector<std::string> args) {
    // {"--tsv", "GAME.EXE"} becomes {"--data", dir, "--tsv", "GAME.EXE"}.
    args.insert(args.begin(), {"--data", dir});
    std::ostringstream out, err;
    int status = command(args, out, err);
    return {status, out.str(), err.str()};
  }

  // A final newline adds no empty line: "a\nb\n" gives two.
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // Empty fields are kept, also at the end: "a\t\t" gives three, and an empty line gives one.
  static std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> out(1);
    for (char c : line) {
      if (c == sep)
        out.emplace_back();
      else
        out.back().push_back(c);
    }
    return out;
  }
  // Binary mode keeps the bytes as they are. An empty file gives an empty string.
  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir;
};

}  // namespace kiv
