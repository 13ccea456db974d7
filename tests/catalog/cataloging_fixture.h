// The cataloguing's world on the memory console: the shared windows it uses,
// a scratch directory mapped as drive A: and empty field buffers.
#pragma once

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "engine/db_check.h"
#include "platform/fixture.h"
#include "screen/toolkit_fixture.h"

namespace kiv {

class CatalogingTest : public ToolkitTest {
 protected:
  test::DosReset dos;
  test::TempDir disk;

  void SetUp() override {
    ToolkitTest::SetUp();
    catalog_reset();
    ASSERT_EQ(create_shared_windows(), 0);
    dos_map_drive('A', disk.path);
    session.drive_count = dos_drive_count();
    std::snprintf(session.today, sizeof session.today, "12/21/26");
  }
  void TearDown() override {
    catalog_reset();
    ToolkitTest::TearDown();
  }

  // The index-building window the catalogue's creation draws in, and dir
  // as drive D: for the catalogue.
  void catalogue_on_drive_d(const std::string& dir) {
    SharedWindow& build = session.windows.index_build;
    ASSERT_GT(win_create(&build.win, 41, 8), 0);
    dos_map_drive('D', dir);
    session.drive_count = dos_drive_count();
  }

  using StoredRecord = std::map<std::string, std::string>;

  // Every record in the catalogue's data file, after the engine's full
  // check passed.
  static std::vector<StoredRecord> stored_records() {
    std::vector<StoredRecord> out;
    db_handle db = db_open(session.settings.db_base_path);
    EXPECT_NE(db, nullptr);
    if (!db) return out;
    for (const std::string& p : db_check(db).problems) ADD_FAILURE() << p;
    index_handle phys = db_get_index(db, kPhysicalIndexName);
    for (int rc = db_first(db, phys); rc == kDbSuccess; rc = db_next(db, phys)) {
      char buffer[700];
      char* fields[kFieldCount + 1] = {};
      EXPECT_EQ(db_read(db, phys, fields, buffer, sizeof buffer), kDbSuccess);
      StoredRecord r;
      for (int i = 0; i < kFieldCount; ++i) r[kFieldNames[i]] = fields[i] ? fields[i] : "";
      out.push_back(r);
    }
    EXPECT_EQ(db_close(db), kDbSuccess);
    return out;
  }

  static time_t local(int y, int mo, int d, int h, int mi) {
    struct tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_isdst = -1;
    return mktime(&tm);
  }
  // Gives a host file DOS attribute bits beyond what its mode says; false
  // when the file system keeps no user attributes.
  bool dos_bits(const std::string& rel, const char* hex) {
    return setxattr(disk.at(rel).c_str(), "user.DOSATTRIB", hex, std::strlen(hex), 0) == 0;
  }
  static void keys(const std::string& chars) { console_memory_push_text(chars); }
  static void keys(const std::vector<int>& codes) {
    for (int k : codes) console_memory_push_code(k);
  }
  // n cells of a window's buffer from (col, r), whether it is on screen or not.
  static std::string window_text(const Window* w, int col, int r, int n) {
    std::string bytes;
    for (int c = col; c < col + n && c < w->width; ++c)
      bytes += static_cast<char>(cell_char(w->cells[r * w->width + c]));
    return cp437_to_utf8(bytes);
  }
  static bool on_screen(const std::string& s) {
    for (int r = 0; r < kConsoleRows; ++r)
      if (row(r).find(s) != std::string::npos) return true;
    return false;
  }
  static std::string message() { return row(kMsgLineTop + 1); }

  // A root with every kind of entry DOS lists: plain, hidden, system,
  // read-only, a long host name, a sub-directory and a volume label.
  // True when the system file got its bit (the file system keeps user
  // attributes).
  bool build_disk() {
    disk.file("readme.txt", std::string(100, 'r'));
    disk.file(".profile", "hh");
    disk.file("sys.bin", "ssss");
    const bool system = dos_bits("sys.bin", "0x24");  // else it is a plain file
    disk.file("locked.doc", "12345678");
    chmod(disk.at("locked.doc").c_str(), 0444);
    disk.file("LongFileName.txt", "xyz");
    disk.dir("sub");
    disk.file("sub/inner.c", std::string(1000, 'i'));
    dos_set_drive_label('A', "MYDISK");
    disk.mtime("", local(2026, 3, 5, 9, 0));
    return system;
  }
};

}  // namespace kiv
