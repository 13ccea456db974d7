// Replays the committed corpus of damaged images through the fuzz entry.
#include "image_fuzz_entry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kiv {
namespace {

TEST(ImageFuzzReplay, DamagedImagesMountOrFailCleanly) {
  const char* source = std::getenv("KIV_SOURCE_DIR");
  std::filesystem::path corpus = std::filesystem::path(source ? source : ".") / "tests" / "platform" / "image_corpus";
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  int files = 0;
  long visited = 0;
  for (auto& entry : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    visited += fuzz_image_walk(bytes.data(), bytes.size());
    ++files;
  }
  EXPECT_GE(files, 6);
  EXPECT_GT(visited, 0);  // some images still hold readable entries
}

}  // namespace
}  // namespace kiv
