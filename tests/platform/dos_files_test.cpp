#include "platform/dos.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kiv {
namespace {

TEST(DosFiles, CreateWriteReadThroughMappedDrive) {
  std::string dir = std::filesystem::temp_directory_path() / "kivdosXXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  dos_reset();
  dos_map_drive('T', dir);
  ASSERT_EQ(dos_mkdir("T:\\Sub"), 0);
  int h = dos_create_new("t:\\sub\\file.db");
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos_write(h, "abc", 3), 3);
  EXPECT_EQ(dos_create_new("T:\\SUB\\FILE.DB"), -1);
  char buf[4] = {};
  EXPECT_EQ(dos_read_at(h, buf, 3, 0), 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(dos_close(h), 0);
  EXPECT_TRUE(dos_exists("T:\\SUB\\FILE.DB"));
  ASSERT_EQ(dos_chdir("T:\\SUB"), 0);
  std::string cwd;
  ASSERT_EQ(dos_set_drive('T' - 'A'), 0);
  ASSERT_EQ(dos_get_cwd(0, cwd), 0);
  EXPECT_EQ(cwd, "SUB");
  EXPECT_TRUE(dos_exists("file.db"));
  EXPECT_EQ(dos_delete("..\\sub\\file.db"), 0);
  EXPECT_FALSE(dos_exists("file.db"));
  std::filesystem::remove_all(dir);
  dos_reset();
}

}  // namespace
}  // namespace kiv
