// A small catalogue on a scratch drive C: and a scripted printer, for the
// reports. The catalogue is closed between tests' steps as the menu leaves it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "catalog/catalog_fixture.h"
#include "print/printer_fixture.h"
#include "reports/reports.h"

namespace kiv {

// Holds bare pointers, so the strings have to live until add_disk has copied them into the field
// buffers; literals do, and a caller building names at run time must keep them in named strings.
struct Disk {
  const char *diskno, *disktray, *disktitle, *disk_cat, *disk_sub, *datemo, *dateda, *dateyr,
      *volumeid, *no_files, *no_dir, *used, *avail, *labeldate, *comment1, *rec_type;
};
struct Entry {
  const char *diskno, *disktray, *filename, *type, *date, *size, *comment2;
};

// The forty-sixth character is the y of "forty", which leaves four characters over for a second
// line.
inline constexpr const char* kComment50 = "A comment of fifty characters to wrap at forty-six";

// Added in this order, so equal keys list in it.
inline const Disk kDisks[] = {
    {"1", "1", "Games Disk", "Games", "Arcade", "03", "15", "93", "GAMES1", "2", "1", "42160", "318464",
     "12/01/26", "Old favourites", "D"},
    {"2", "1", "Garden Plans", "Gardening", "Hobby", "", "", "", "NO LABEL", "0", "0", "0", "362496",
     "12/02/26", "", "S"},
    {"1", "12", "Utilities", "Utils", "Tools", "01", "02", "94", "UTILS", "1", "0", "42166", "320000",
     "12/03/26", "Packers", "D"},
    {"1", "2", "Letters", "Office", "Writing", "", "", "", "NO LABEL", "3", "0", "9000", "350000",
     "12/04/26", "To the bank", "S"},
};
// The figures agree with Games Disk above: 40960 + 1200 makes its 42160 bytes used, from two files
// and one directory, and the volume label counts as neither. Tray 1 disk 2 and tray 2 disk 1 get
// no entries, which gives the reports diskettes without a file list.
inline const Entry kEntries[] = {
    {"1", "1", "PACMAN.EXE", "F", "03/15/93", "40960", ""},
    {"1", "1", "SAVES", "D", "03/16/93", "<DIR>", "Saved games"},
    {"1", "1", "GAMES1", "V", "03/15/93", "<VOLID>", ""},
    {"1", "1", "README.TXT", "F", "03/17/93", "1200", kComment50},
    {"1", "12", "PKZIP.EXE", "F", "01/02/94", "42166", "Zip it"},
};

class ReportTest : public CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    reports_reset();
    scripted = &printer;
    // The lambdas capture nothing and reach the printer through scripted, so scripted has to be
    // set before anything polls or sends.
    prn_state.device_status = [] { return scripted->poll(); };
    prn_state.device_send = [](int b) { return scripted->send(b); };
    prn_state.device_discard = [] { scripted->kept.clear(); };
    // A fixed day, so that output carrying the current date can be compared byte for byte.
    std::snprintf(session.today, sizeof session.today, "12/21/26");
    ASSERT_EQ(catalog_create(), 0);
    ASSERT_EQ(catalog_open(), 0);
    // Needs the open catalogue, since both helpers add through session.catalog_db.
    for (const Disk& d : kDisks) add_disk(d);
    for (const Entry& e : kEntries) add_entry(e);
  }
  void TearDown() override {
    // Also runs after tests that have closed the catalogue themselves, so a second close has to be
    // harmless.
    catalog_close();
    reports_reset();
    scripted = nullptr;
    CatalogTest::TearDown();
  }

  template <size_t N>
  static void put(char (&field)[N], const char* value) {
    // Cuts a value to N - 1 characters and always terminates it. N comes from the array itself, so
    // a plain pointer does not compile here.
    std::snprintf(field, N, "%s", value);
  }
  static void add_disk(const Disk& d) {
    CatalogFields& f = catalog_fields();
    // The buffers are shared by all records; without the reset a field not set below would carry
    // over from the record before.
    f.reset();
    put(f.diskno, d.diskno), put(f.disktray, d.disktray), put(f.disktitle, d.disktitle);
    put(f.disk_cat, d.disk_cat), put(f.disk_sub, d.disk_sub), put(f.datemo, d.datemo);
    put(f.dateda, d.dateda), put(f.dateyr, d.dateyr), put(f.volumeid, d.volumeid);
    put(f.no_files, d.no_files), put(f.no_dir, d.no_dir), put(f.used, d.used), put(f.avail, d.avail);
    put(f.labeldate, d.labeldate), put(f.comment1, d.comment1), put(f.rec_type, d.rec_type);
    put(f.header, "H");
    ASSERT_EQ(db_add(session.catalog_db, nullptr, field_buffers()), kDbSuccess);
  }
  static void add_entry(const Entry& e) {
    CatalogFields& f = catalog_fields();
    f.reset();
    put(f.diskno, e.diskno), put(f.disktray, e.disktray), put(f.filename, e.filename);
    put(f.type, e.type), put(f.date, e.date), put(f.size, e.size), put(f.comment2, e.comment2);
    put(f.rec_type, "R");
    ASSERT_EQ(db_add(session.catalog_db, nullptr, field_buffers()), kDbSuccess);
  }
  // The search value typed into the buffer of a key list's first field.
  template <size_t N>
  static void typed(char (&field)[N], const char* value) {
    // Empties the other fields too, so nothing from the record last loaded is taken for part of
    // the search.
    catalog_fields().reset();
    put(field, value);
  }

  static std::string golden(const std::string& name) {
    // Beside this header, so the test program finds them run from anywhere.
    const auto dir = std::filesystem::path(__FILE__).parent_path() / "golden";
    // Binary, because the files hold carriage returns, form feeds and printer codes that must not
    // be translated. A missing file fails the test but still returns an empty string, so the run
    // goes on.
    std::ifstream in(dir / name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool progress_shown() { return session.windows.progress.win->level != 0; }

  // A new one for each test, but the paper piles up within a test; loops clear it before each run.
  ScriptedPrinter printer;
};

}  // namespace kiv
