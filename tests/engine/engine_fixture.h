// A scratch directory mapped as drive T:, and a fresh engine for every test.
#pragma once

#include "engine/database.h"
#include "engine/db_check.h"
#include "engine/engine.h"
#include "engine/fileio.h"
#include "platform/dos.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kiv {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kivengXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    db_reset();
    file_faults_reset();
    dos_reset();
    dos_map_drive('T', dir_);
    ASSERT_EQ(dos_set_drive('T' - 'A'), 0);
  }

  void TearDown() override {
    file_faults_reset();
    db_reset();
    dos_reset();
    std::filesystem::remove_all(dir_);
  }

  // Bytes of a file of the scratch directory (host name in upper case).
  std::vector<uint8_t> file_bytes(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  void write_file(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(dir_ + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  bool host_exists(const std::string& name) const {
    return std::filesystem::exists(dir_ + "/" + name);
  }

  std::string dir_;
};

// Field values or names as the engine takes them: a null-terminated array.
struct Values {
  std::vector<std::string> text;
  std::vector<const char*> ptrs;
  Values(std::initializer_list<std::string> values) : text(values) { point(); }
  explicit Values(std::vector<std::string> values) : text(std::move(values)) { point(); }
  Values(const Values& other) : text(other.text) { point(); }
  void point() {
    ptrs.clear();
    for (auto& t : text) ptrs.push_back(t.c_str());
    ptrs.push_back(nullptr);
  }
  const char* const* get() const { return ptrs.data(); }
};

// The current record of ix as strings (empty on failure).
inline std::vector<std::string> read_current(db_handle db, index_handle ix) {
  int count = db_field_count(db);
  std::vector<char*> fields(static_cast<size_t>(count) + 1);
  std::vector<char> buffer(40000);
  if (db_read(db, ix, fields.data(), buffer.data(), static_cast<int>(buffer.size())) != 1) return {};
  std::vector<std::string> out;
  for (int i = 0; i < count && fields[i]; ++i) out.emplace_back(fields[i]);
  return out;
}

// Value of one field of every record, in the order of ix.
inline std::vector<std::string> list_field(db_handle db, index_handle ix, int field) {
  std::vector<std::string> out;
  for (int r = db_first(db, ix); r == 1; r = db_next(db, ix)) {
    auto rec = read_current(db, ix);
    out.push_back(static_cast<size_t>(field) < rec.size() ? rec[field] : "?");
  }
  return out;
}

inline std::string check_text(db_handle db) {
  DbCheckReport report = db_check(db);
  std::string text;
  for (auto& p : report.problems) text += p + "\n";
  return text;
}

}  // namespace kiv
