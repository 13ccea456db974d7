// The cataloguing command run from scripted keys against a real catalogue,
// shared by the cataloguing tests.
#pragma once

#include "catalog/cataloging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "catalog/indexes.h"
#include "cataloging_fixture.h"
#include "engine/db_check.h"
#include "engine/fileio.h"

namespace kiv {

using Record = std::map<std::string, std::string>;

inline std::vector<int> type(const std::string& s) { return {s.begin(), s.end()}; }
inline std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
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
    catalogue_on_drive_d(data.path);
    std::snprintf(session.settings.db_base_path, sizeof session.settings.db_base_path, "D:\\KIVDAT");
    db_reset();
    ASSERT_EQ(db_initialize(22, 512), kDbSuccess);
  }
  void TearDown() override {
    console_memory_set_exhausted_handler(nullptr);
    db_reset();
    CatalogingTest::TearDown();
  }

  // A catalogue with every index, or without the tray index.
  void create_catalog(bool with_idex9 = true) {
    db_handle db = db_create(session.settings.db_base_path, 0, kFieldNames);
    ASSERT_NE(db, nullptr);
    for (const CatalogIndexDef& d : catalog_index_defs()) {
      if (!with_idex9 && d.handle == &CatalogIndexes::by_tray_and_disk) continue;
      ASSERT_EQ(db_create_index(db, d.name, d.keys), kDbSuccess) << d.name;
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

  static std::vector<Record> records() { return stored_records(); }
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

  static std::vector<Step> then(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  // The filter given with filter_keys, the insert prompt and the statistics
  // accepted.
  static std::vector<Step> reading(const std::vector<int>& filter_keys = {kKeyEnter}) {
    return {{"Enter FILTER", filter_keys}, {"Insert DISKETTE into Drive A:", {kKeyEnter}}, {"Is this acceptable?", {'y'}}};
  }
  // A new diskette of the tray, proposed number taken, up to "yes" to adding
  // it.
  static std::vector<Step> new_reading(const std::string& tray) {
    return then(then({{"Enter TRAY", type(tray) + std::vector<int>{kKeyEnter}}, {"Enter the DISK number", {kKeyF1}}},
                     reading()),
                {{"ADD this to DATABASE?", {'y'}}});
  }
  // Steps from the tray question to a stored summary of A:\*.*.
  static std::vector<Step> summary_of(const std::string& tray) {
    return then(new_reading(tray), {{"<S>UMMARY or <D>ETAIL", {'s'}}, {"has been COMPLETED", {' '}}});
  }
  static Step leave() { return {"Enter the DISK number", {kKeyEsc}}; }
  // Steps of a detail reading up to its entries, answering the comments
  // question.
  static std::vector<Step> detail_of(const std::string& tray, int comments) {
    return then(new_reading(tray), {{"<S>UMMARY or <D>ETAIL", {'d'}}, {"add COMMENTS", {comments}}});
  }
  // An update of diskette 1 of the tray up to its statistics accepted.
  static std::vector<Step> update_reading(const std::string& tray,
                                          const std::vector<int>& filter_keys = {kKeyEnter}) {
    return then({{"Enter TRAY", type(tray) + std::vector<int>{kKeyEnter}},
                 {"Enter the DISK number", std::vector<int>{kKeyDel, '1', kKeyTab}},
                 {"Enter the TRAY number", {kKeyTab}},
                 {"This catalog EXISTS", {'u'}}},
                reading(filter_keys));
  }
  // The same up to its entries, answering the store and the comments
  // questions.
  static std::vector<Step> update_of(const std::string& tray, int store, int comments) {
    std::vector<Step> steps = then(update_reading(tray), {{"MODIFY this catalog?", {store}}});
    if (comments) steps.push_back({"add COMMENTS", {comments}});
    return steps;
  }

  const std::vector<std::string> kRootNames = {"LOCKED.DOC", "LONGFI~1.TXT", "MYDISK", "PROFIL~1",
                                               "README.TXT", "SUB",          "SYS.BIN"};
};

}  // namespace kiv
