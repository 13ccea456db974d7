/*
 * Checks how a typed database name becomes a full upper-case DOS path ending in .DB or .IDX, and
 * which names are refused. The fixture gives two drives their own current directories, and the
 * tests resolve names against them, both into a string and into a caller's buffer. Length limits
 * are tried at the limit and one character past it.
 */
#include "engine/names.h"

#include <gtest/gtest.h>

#include "storage_fixture.h"

namespace kiv::testing {
namespace {

// Drive T: current, at \DATA; drive A: at \WORK.
struct NamesFixture : ::testing::Test {
  TempDrive drive{'T'};
  void SetUp() override {
    // A: and T: share one host directory, so \WORK, made through T:, can be entered through A:.
    // The current directory is still kept per drive.
    dos_map_drive('A', drive.dir);
    ASSERT_EQ(dos_mkdir("T:\\DATA"), 0);
    ASSERT_EQ(dos_mkdir("T:\\WORK"), 0);
    ASSERT_EQ(dos_chdir("T:\\DATA"), 0);
    ASSERT_EQ(dos_chdir("A:\\WORK"), 0);
    ASSERT_EQ(dos_set_drive('T' - 'A'), 0);
  }
};

TEST_F(NamesFixture, CanonicalDataAndIndexNames) {
  struct Case {
    const char* name;
    const char* data;  // nullptr = refused
    const char* index;
  };
  const Case cases[] = {
      {"a:x", "A:\\WORK\\X.DB", "A:\\WORK\\X.IDX"},
      {"cat.dat", "T:\\DATA\\CAT.DB", "T:\\DATA\\CAT.IDX"},
      {"t:/data/cat", "T:\\DATA\\CAT.DB", "T:\\DATA\\CAT.IDX"},
      {"\\cat", "T:\\CAT.DB", "T:\\CAT.IDX"},
      {".\\cat", "T:\\DATA\\CAT.DB", nullptr},
      {"..\\cat.", "T:\\CAT.DB", nullptr},
      {"..\\data\\.\\cat", "T:\\DATA\\CAT.DB", nullptr},
      {"\\data\\sub\\..\\cat", "T:\\DATA\\CAT.DB", nullptr},
      {"..", "T:\\.DB", nullptr},
      {"abcdefgh.abc", "T:\\DATA\\ABCDEFGH.DB", nullptr},
      {"abcdefghi", nullptr, nullptr},
      {"x.abcd", nullptr, nullptr},
      {"..\\..\\x", nullptr, nullptr},
      {"ab:x", nullptr, nullptr},
      {"1:x", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // A refused name must leave the output as it was, so a known text goes in first.
    std::string out = "unchanged";
    bool ok = data_file_name(c.name, out);
    if (!c.data) {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_EQ(out, "unchanged") << c.name;
      continue;
    }
    EXPECT_TRUE(ok) << c.name;
    EXPECT_EQ(out, c.data) << c.name;
    if (c.index) {
      ASSERT_TRUE(index_file_name(c.name, out)) << c.name;
      EXPECT_EQ(out, c.index) << c.name;
    }
  }
}

TEST_F(NamesFixture, LimitsCountTheWholeName) {
  // "\DATA\" and a relative directory make the longest absolute one, 64
  // characters; with drive, base name and extension, 78.
  std::string rel = std::string(57, 'E') + "\\";
  std::string out;
  EXPECT_TRUE(canonical_name("T:" + rel + "ABCDEFGH.XYZ", out));
  EXPECT_EQ(out.size(), 78u);
  EXPECT_FALSE(canonical_name("T:" + rel + "ABCDEFGH.XYZ", out, 77));
  EXPECT_TRUE(index_file_name("T:" + rel + "ABCDEFGH.XY", out));  // ".IDX" in place of ".XY"
  EXPECT_EQ(out.size(), 78u);
  EXPECT_TRUE(index_file_name("T:" + rel + "ABCDEFGH", out));      // ".IDX" appended
  EXPECT_EQ(out.size(), 78u);
  EXPECT_FALSE(canonical_name("T:E" + rel + "X", out));            // absolute directory 65
  // The given directory is "\", 62 letters and "\", 64 characters. An absolute directory of that
  // length passed above, so the directory as typed has a tighter limit of its own.
  EXPECT_FALSE(canonical_name("\\" + std::string(62, 'A') + "\\X", out));  // given directory 64
}

TEST_F(NamesFixture, BufferFormTurnsSlashesInPlaceAndNeedsRoomForTheNul) {
  // A writable array, because the call rewrites the slashes in the caller's own name.
  char name[] = "t:/data/cat";
  char buffer[78];
  EXPECT_EQ(data_file_name(name, buffer, sizeof buffer), 1);
  EXPECT_STREQ(name, "t:\\data\\cat");
  EXPECT_STREQ(buffer, "T:\\DATA\\CAT.DB");
  EXPECT_EQ(index_file_name(name, buffer, 15), -1);  // 15 characters and the NUL
  EXPECT_EQ(index_file_name(name, buffer, 16), 1);
  EXPECT_STREQ(buffer, "T:\\DATA\\CAT.IDX");
}

TEST_F(NamesFixture, RelativeAndAbsoluteNamesOfOneDatabaseAreEqual) {
  std::string a, b, c;
  ASSERT_TRUE(data_file_name("cat", a));
  ASSERT_TRUE(data_file_name("T:\\DATA\\CAT.DB", b));
  // Up from \DATA to the root and down again; the letter case is folded and .idx gives way to .DB.
  ASSERT_TRUE(data_file_name("..\\Data\\cat.idx", c));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
}

}  // namespace
}  // namespace kiv::testing
