// Replays the committed corpus of damaged database files through the fuzz entry.
#include "fuzz_entry.h"

#include <gtest/gtest.h>

#include <iterator>

namespace kiv {
namespace {

TEST(FuzzReplay, DamagedFilesOpenOrFailCleanly) {
  const char* source = std::getenv("KIV_SOURCE_DIR");
  std::filesystem::path corpus =
      std::filesystem::path(source ? source : ".") / "tests" / "engine" / "fuzz_corpus";
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  int files = 0;
  long visited = 0;
  for (auto& entry : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    visited += fuzz_open_and_walk(bytes.data(), bytes.size());
    ++files;
  }
  EXPECT_GE(files, 8);
  EXPECT_GT(visited, 0);  // some of the files still hold readable records
  dos_reset();
  std::filesystem::remove_all(fuzz_scratch_dir());
}

}  // namespace
}  // namespace kiv
