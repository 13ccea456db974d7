// A small catalogue on a scratch drive, the printer writing to a file, and
// the memory console, for label tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "engine/engine.h"
#include "labels/labels.h"
#include "platform/dos.h"
#include "platform/printer.h"
#include "print/print.h"
#include "reports/reports.h"
#include "screen/toolkit_fixture.h"
#include "tests/labels/golden_file.h"

namespace kiv {

// How many times what stands in s, overlaps included.
inline size_t count_of(const std::string& s, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after each hit, so "aa" is found twice in "aaa".
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}


// A record by field name; every other field empty.
using Rec = std::map<std::string, std::string>;

inline Rec header_rec(const std::string& no, const std::string& tray, Rec more = {}) {
  Rec r = {{"diskno", no},       {"disktray", tray},    {"disktitle", "Utilities"},
           {"disk_cat", "TOOLS"}, {"disk_sub", "DISK"},  {"datemo", "03"},
           {"dateda", "15"},      {"dateyr", "91"},      {"volumeid", "UTILS"},
           {"no_files", "4"},     {"no_dir", "1"},       {"used", "123456"},
           {"avail", "238592"},   {"labeldate", "12/20/26"},
           {"comment1", "Backup of my tools"}, {"header", "H"}, {"rec_type", "D"}};
  // Values in more replace the defaults or add fields, so a test names only what differs.
  for (auto& [k, v] : more) r[k] = v;
  return r;
}

inline Rec entry_rec(const std::string& no, const std::string& tray, const std::string& name,
                     const std::string& type = "F") {
  // The header field stays empty here, which keeps entries out of a search for "H"; rec_type "R"
  // marks them as well.
  return {{"diskno", no}, {"disktray", tray}, {"filename", name}, {"type", type},
          {"size", type == "D" ? "<DIR>" : type == "V" ? "<VOLID>" : "100"},
          {"date", "01/02/91"}, {"rec_type", "R"}};
}

class LabelTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    // mkdtemp() writes the final name over the six X's, so it needs a string of its own that can
    // be changed.
    std::string pattern = (std::filesystem::temp_directory_path() / "kivlblXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    db_reset();
    dos_reset();
    printer_reset();
    dos_map_drive('T', dir_);
    // Drives count from zero, so T is 19. With T mapped to the scratch folder, the catalogue paths
    // below lie inside it.
    ASSERT_EQ(dos_set_drive('T' - 'A'), 0);
    printer_set_device(dir_ + "/out.prn");
    catalog_reset();
    reports_reset();
    // A fixed day, so that what reads session.today gets the same date on each run.
    std::snprintf(session.today, sizeof session.today, "12/21/26");
    ASSERT_EQ(create_shared_windows(), 0);
    win_show(session.windows.msgline.win, 0, kMsgLineTop, 1);
    // The paths have to stand in the settings before catalog_create(), which is given none.
    std::snprintf(session.settings.data_path, sizeof session.settings.data_path, "T:\\DATA");
    std::snprintf(session.settings.db_base_path, sizeof session.settings.db_base_path,
                  "T:\\DATA\\kivdat");
    ASSERT_EQ(catalog_create(), 0);
    open();
  }

  // Takes the handle afresh, since one from before a close() no longer holds; db_ is null while
  // the catalogue is closed.
  void open() {
    ASSERT_EQ(catalog_open(), 0);
    db_ = session.catalog_db;
  }
  void close() {
    catalog_close();
    db_ = nullptr;
  }
  // Runs when the code under test waits for a key and none is scripted.
  static void on_key_wait(std::function<void()> handler) {
    console_memory_set_exhausted_handler(std::move(handler));
  }
  // The text has to lie within one of the 25 rows; a message that wraps is not found.
  static bool on_screen(const std::string& text) {
    for (int r = 0; r < 25; ++r)
      if (console_memory_row_text(r).find(text) != std::string::npos) return true;
    return false;
  }
  // Starts an empty printer file under the same name, so printed() returns only what follows. It
  // does no harm if nothing was printed yet, as remove() just returns false for a missing file.
  void fresh_paper() {
    printer_reset();
    std::filesystem::remove(dir_ + "/out.prn");
    printer_set_device(dir_ + "/out.prn");
  }

  void TearDown() override {
    // The handler may hold references to locals of the test that has just ended, so it goes first.
    console_memory_set_exhausted_handler(nullptr);
    catalog_close();
    reports_reset();
    db_reset();
    printer_reset();
    dos_reset();
    catalog_reset();
    std::filesystem::remove_all(dir_);
    ToolkitTest::TearDown();
  }

  // Puts the values in the order of kFieldNames. A key that is no field name is dropped without a
  // word, so a misspelt one leaves its field empty.
  void add(const Rec& r) {
    std::vector<std::string> values;
    for (int i = 0; i < kFieldCount; ++i) {
      auto it = r.find(kFieldNames[i]);
      values.push_back(it == r.end() ? "" : it->second);
    }
    // Pointers are taken only once values is complete, because a growing vector moves its strings.
    std::vector<const char*> ptrs;
    for (auto& v : values) ptrs.push_back(v.c_str());
    ptrs.push_back(nullptr);
    ASSERT_EQ(db_add(db_, nullptr, ptrs.data()), 1);
  }

  // Diskette 1 of tray 2 with five entries and a volume label, stored out of
  // name order among a neighbour's entries and a summary diskette.
  void add_fixture() {
    add(header_rec("1", "2"));
    add(entry_rec("1", "2", "ZIP.EXE"));
    add(entry_rec("1", "12", "OTHER.TXT"));
    add(entry_rec("1", "2", "README.TXT"));
    add(entry_rec("1", "2", "UTILS", "V"));
    // Run together, diskette 11 of tray 2 and diskette 1 of tray 12 both read 112, so number and
    // tray have to be compared apart. This entry has no header, which a test of searches relies
    // on.
    add(entry_rec("11", "2", "ALSO.TXT"));
    add(entry_rec("1", "2", "DOCS", "D"));
    add(entry_rec("1", "2", "arc.com"));
    add(entry_rec("1", "2", "MAKE.BAT"));
    add(header_rec("1", "12", {{"disktitle", "Neighbour"}}));
    add(header_rec("3", "2", {{"rec_type", "S"}, {"disktitle", "Summary only"}}));
  }

  // Puts the header of (no, tray) at the current record of Idex1.
  void find_header(const char* no, const char* tray) {
    const char* const key[] = {no, tray, "H", nullptr};
    ASSERT_EQ(db_find(db_, session.ix.by_disk, key), kDbExact);
  }

  // The current record of ix into the field buffers.
  bool read_fields(index_handle ix) {
    char buffer[400];
    char* fields[kFieldCount + 1];
    if (db_read(db_, ix, fields, buffer, sizeof buffer) != kDbSuccess) return false;
    char* const* out = field_buffers();
    for (int i = 0; i < kFieldCount; ++i) std::snprintf(out[i], field_capacity(i), "%s", fields[i]);
    return true;
  }

  // A file that was never created reads as an empty string, the same as one with nothing in it.
  std::string printed() const {
    std::ifstream in(dir_ + "/out.prn", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static std::string golden(const std::string& name) { return label_golden(name); }

  std::string dir_;
  db_handle db_ = nullptr;
};

}  // namespace kiv
