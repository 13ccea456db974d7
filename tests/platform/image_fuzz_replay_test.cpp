// Replays the committed corpora of the image fuzz targets: every file opens
// or fails cleanly, and those named valid_ still give their entries.
#include "image_fuzz_entry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kiv {
namespace {

using Walk = long (*)(const uint8_t*, size_t);

void replay(const char* folder, Walk walk, int at_least) {
  const char* source = std::getenv("KIV_SOURCE_DIR");
  std::filesystem::path corpus = std::filesystem::path(source ? source : ".") / "tests" / "platform" / folder;
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  int files = 0;
  long visited = 0;
  for (auto& entry : std::filesystem::directory_iterator(corpus)) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    long here = walk(bytes.data(), bytes.size());
    if (name.rfind("valid_", 0) == 0) {
      EXPECT_GT(here, 2);
    }
    visited += here;
    ++files;
  }
  EXPECT_GE(files, at_least);
  EXPECT_GT(visited, 0);
}

TEST(ImageFuzzReplay, DamagedImagesMountOrFailCleanly) { replay("image_corpus", fuzz_image_walk, 6); }
TEST(ImageFuzzReplay, ImageDiskImagesDecodeOrFailCleanly) { replay("imd_corpus", fuzz_imd_walk, 2); }
// Some of these kill libdsk: its child dies, never the reader.
TEST(ImageFuzzReplay, LibdskImagesDecodeOrFailCleanly) { replay("dsk_corpus", fuzz_dsk_walk, 5); }
TEST(ImageFuzzReplay, ArchivesOpenOrFailCleanly) { replay("archive_corpus", fuzz_archive_walk, 4); }
TEST(ImageFuzzReplay, CdImagesOpenOrFailCleanly) { replay("iso_corpus", fuzz_iso_walk, 2); }

}  // namespace
}  // namespace kiv
