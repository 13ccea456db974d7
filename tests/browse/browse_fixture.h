// Thumb thru on the memory console over a small catalogue built through the
// engine: the windows the viewer draws in, a scratch drive C: and scripted
// keys that run step by step.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "browse/browse.h"
#include "catalog/catalog.h"
#include "catalog/catalog_db.h"
#include "catalog/form_fields.h"
#include "engine/db_check.h"
#include "platform/fixture.h"
#include "screen/key_steps.h"
#include "screen/toolkit_fixture.h"

namespace kiv {

// One record as field name -> value; fields not named stay empty.
using Record = std::map<std::string, std::string>;

class BrowseTest : public ToolkitTest, protected KeySteps {
 protected:
  test::DosReset dos;
  test::TempDir disk;

  void SetUp() override {
    ToolkitTest::SetUp();
    catalog_reset();
    browse_reset();
    ASSERT_EQ(create_shared_windows(), 0);
    win_show(session.windows.msgline.win, 0, kMsgLineTop, 1);
    db_reset();
    ASSERT_EQ(db_initialize(22, 512), kDbSuccess);
    dos_map_drive('C', disk.path);
    ASSERT_EQ(dos_set_drive(2), 0);
    std::snprintf(session.settings.data_path, sizeof session.settings.data_path, "C:\\DATA");
    std::snprintf(session.settings.db_base_path, sizeof session.settings.db_base_path,
                  "C:\\DATA\\kivdat");
    ASSERT_EQ(catalog_create(), 0);
  }
  void TearDown() override {
    console_memory_set_exhausted_handler(nullptr);
    db_reset();
    catalog_reset();
    browse_reset();
    ToolkitTest::TearDown();
  }

  // Adds records through the engine with every index kept.
  static void add(const std::vector<Record>& records) {
    db_handle db = db_open(session.settings.db_base_path);
    ASSERT_NE(db, nullptr);
    for (const Record& r : records) {
      std::vector<std::string> values(kFieldCount);
      for (const auto& [name, value] : r) {
        int i = 0;
        while (i < kFieldCount && name != kFieldNames[i]) ++i;
        ASSERT_LT(i, kFieldCount) << name;
        values[static_cast<size_t>(i)] = value;
      }
      std::vector<const char*> ptrs;
      for (const std::string& v : values) ptrs.push_back(v.c_str());
      ptrs.push_back(nullptr);
      ASSERT_EQ(db_add(db, nullptr, ptrs.data()), kDbSuccess);
    }
    ASSERT_EQ(db_close(db), kDbSuccess);
  }

  static Record header(const char* no, const char* tray, const char* cat, const char* sub,
                       const char* rec_type) {
    return {{"diskno", no},     {"disktray", tray}, {"disktitle", std::string("TITLE ") + no},
            {"disk_cat", cat},  {"disk_sub", sub},  {"volumeid", "NO LABEL"},
            {"labeldate", "12/21/26"}, {"comment1", std::string("about disk ") + no},
            {"header", "H"},    {"rec_type", rec_type}};
  }
  static Record entry(const char* no, const char* tray, const char* name, const char* comment) {
    return {{"diskno", no},      {"disktray", tray}, {"filename", name}, {"type", "F"},
            {"size", "1200"},    {"date", "12/21/126"}, {"time", "10:30 am"},
            {"archive", "*"},    {"comment2", comment}, {"rec_type", "R"}};
  }

  // Two detail diskettes in tray 1 (1: UTIL, 7: GAMES) with two files each,
  // README.TXT on both, and two summary diskettes in tray 2 (3: UTIL, 5: WORD).
  static void add_fixture() {
    add({header("1", "1", "UTIL", "DISK TOOLS", "D"), entry("1", "1", "README.TXT", "on one"),
         entry("1", "1", "ZIP.EXE", "packer"), header("3", "2", "UTIL", "BACKUP", "S"),
         header("5", "2", "WORD", "EDITORS", "S"), header("7", "1", "GAMES", "ARCADE", "D"),
         entry("7", "1", "README.TXT", "on seven"), entry("7", "1", "PACMAN.EXE", "")});
  }
  static constexpr int kFixtureRecords = 8;


  // Runs one Thumb thru command to its end and proves it closed a catalogue
  // that passes the engine's full check.
  void run_thumb(int mode) {
    EXPECT_EQ(thumb_thru(mode), 0);
    EXPECT_TRUE(pending.empty()) << pending.size() << " steps left";
    EXPECT_EQ(session.catalog_db, nullptr);
    EXPECT_EQ(browse_state.file_mode, 0);
    expect_catalogue_sound();
  }
  static void expect_catalogue_sound() {
    db_handle db = db_open(session.settings.db_base_path);
    ASSERT_NE(db, nullptr);
    const DbCheckReport report = db_check(db);
    for (const std::string& p : report.problems) ADD_FAILURE() << p;
    EXPECT_EQ(db_close(db), kDbSuccess);
  }

  // Every stored record as "diskno/disktray/filename-or-H", in data-file order.
  static std::vector<std::string> stored() {
    std::vector<std::string> out;
    db_handle db = db_open(session.settings.db_base_path);
    if (!db) return out;
    index_handle ix = db_get_index(db, kPhysicalIndexName);
    for (int r = db_first(db, ix); r == kDbSuccess; r = db_next(db, ix)) {
      char buffer[700];
      char* f[kFieldCount + 1];
      if (db_read(db, ix, f, buffer, sizeof buffer) != kDbSuccess) break;
      const std::string name = f[13] && f[13][0] ? f[13] : "H";
      out.push_back(std::string(f[0]) + "/" + f[1] + "/" + name);
    }
    (void)db_close(db);
    return out;
  }
  // One stored field of the record that stored() names key.
  static std::string stored_field(const std::string& key, int field) {
    db_handle db = db_open(session.settings.db_base_path);
    std::string found = "<none>";
    if (!db) return found;
    index_handle ix = db_get_index(db, kPhysicalIndexName);
    for (int r = db_first(db, ix); r == kDbSuccess; r = db_next(db, ix)) {
      char buffer[700];
      char* f[kFieldCount + 1];
      if (db_read(db, ix, f, buffer, sizeof buffer) != kDbSuccess) break;
      const std::string name = f[13] && f[13][0] ? f[13] : "H";
      if (std::string(f[0]) + "/" + f[1] + "/" + name == key) found = f[field] ? f[field] : "";
    }
    (void)db_close(db);
    return found;
  }

  static void keys(const std::string& chars) { console_memory_push_text(chars); }
  static void key(int code) { console_memory_push_code(code); }
  static std::string message() { return row(kMsgLineTop + 1); }
  static bool message_has(const std::string& s) { return message().find(s) != std::string::npos; }
  static std::string window_text(const Window* w, int col, int r, int n) {
    std::string bytes;
    for (int c = col; c < col + n && c < w->width; ++c)
      bytes += static_cast<char>(cell_char(w->cells[r * w->width + c]));
    return cp437_to_utf8(bytes);
  }
  // The record on display as "diskno/disktray/filename-or-H", or "" for none.
  static std::string on_display() {
    if (!browse_state.shown) return "";
    const CatalogFields& f = catalog_fields();
    return std::string(f.diskno) + "/" + f.disktray + "/" + (f.filename[0] ? f.filename : "H");
  }
};

}  // namespace kiv
