// The small catalogue the crash-simulator tests break, and a fresh directory
// to open each crash state in.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "crash_sim.h"
#include "engine_fixture.h"

namespace kiv {

class CrashSimFixture : public EngineTest {
 protected:
  using State = std::set<std::string>;

  static std::string id(int i) { return std::to_string(100000 + i); }
  static std::string note(int i) { return std::string(static_cast<size_t>(10 + (i * 37) % 150), static_cast<char>('a' + i % 26)); }

  // T:\C with two indexes and `records` records; their ids go into `ids`.
  static void make_catalogue(int records, State& ids) {
    const Values fields{"id", "name", "note"};
    db_handle db = db_create("T:\\C", 0, fields.get());
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(db_create_index(db, "ById", Values{"id"}.get()), 1);
    ASSERT_EQ(db_create_index(db, "ByName", Values{"name", "id"}.get()), 1);
    for (int i = 0; i < records; ++i) {
      ASSERT_EQ(db_add(db, nullptr, Values{id(i), "n" + std::to_string(i % 13), note(i)}.get()), 1);
      ids.insert(id(i));
    }
    ASSERT_EQ(db_close(db), 1);
    db_reset();
  }

  void SetUp() override {
    EngineTest::SetUp();
    // Each state is opened with its syncs: in memory where the host has it.
    std::string shm = "/dev/shm";
    std::string base = std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path().string();
    scratch_base_ = base + "/" + std::filesystem::path(dir_).filename().string() + "-after";
    scratch_ = scratch_base_;
  }
  void TearDown() override {
    std::filesystem::remove_all(scratch_);
    EngineTest::TearDown();
  }

  // Puts `files` on U: as the next start finds them and opens U:\C. A
  // directory of its own each time: nothing the DOS layer knows of the last
  // one may carry over.
  db_handle open_state(const FileImages& files) {
    std::filesystem::remove_all(scratch_);
    scratch_ = scratch_base_ + "-" + std::to_string(++opened_);
    sim_write_dir(files, scratch_);
    db_reset();
    dos_map_drive('U', scratch_);
    return db_open("U:\\C");
  }

  std::string scratch_base_, scratch_;
  int opened_ = 0;
};

}  // namespace kiv
