/*
 * Checks the translation between DOS paths and host paths in both directions, along with drive
 * mapping and the current directory of each drive. The fixture maps T: to a directory whose names
 * are too long, contain blanks or differ in case alone, so lookups have to go through short
 * aliases. Some tests remap drives or take away permissions to see which paths stop resolving. The
 * DosDrives tests look at the state before any mapping is made.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "fixture.h"
#include "platform/dos.h"

namespace kiv {
namespace {

using test::DosReset;
using test::TempDir;

// Resolves symbolic links so that two spellings of one directory compare equal; a path that cannot
// be resolved is returned as it is.
std::string real(const std::string& p) {
  char buf[PATH_MAX];
  return realpath(p.c_str(), buf) ? buf : p;
}

struct PathFixture : ::testing::Test {
  DosReset reset;
  TempDir t;
  void SetUp() override {
    t.dir("Docs");
    t.file("Docs/LongFileName.txt");
    t.file("Docs/readme.txt", "lower");
    // Differs from the file above in case alone. The exact upper-case name keeps README.TXT, and
    // the lower-case one is reached as README~1.TXT, so the contents of this directory need a
    // case-sensitive file system.
    t.file("Docs/README.TXT", "upper");
    t.dir("My Music");
    t.file("My Music/song.mp3");
    dos_map_drive('T', t.path);
  }
};

TEST_F(PathFixture, DosPathsResolveToHostFiles) {
  struct Case {
    const char* dos;
    const char* host;  // below the drive's directory; nullptr: unresolvable
    // False with a host path given means the name is valid and shows where a new file would go.
    bool exists;
  } cases[] = {
      {"T:\\DOCS\\README.TXT", "Docs/README.TXT", true},
      {"t:\\docs\\readme~1.txt", "Docs/readme.txt", true},
      {"T:/Docs/readme.txt", "Docs/README.TXT", true},
      {"T:\\Docs\\LONGFI~1.TXT", "Docs/LongFileName.txt", true},
      {"T:\\MYMUSI~1\\SONG.MP3", "My Music/song.mp3", true},
      {"T:\\DOCS\\..\\MYMUSI~1\\.\\song.mp3", "My Music/song.mp3", true},
      {"T:\\DOCS\\LongFileName.txt", "Docs/LONGFILE.TXT", false},  // cut to 8.3 as DOS does
      {"T:\\DOCS\\NEW.DB", "Docs/NEW.DB", false},
      {"T:\\My Music\\song.mp3", nullptr, false},                   // blank is no DOS name
      {"T:\\..", nullptr, false},
      {"T:\\DOCS\\..\\..\\X", nullptr, false},
      {"T:\\BAD|NAME", nullptr, false},
      {"Q:\\X", nullptr, false},  // not mapped
      {"1:\\X", nullptr, false},
  };
  for (const auto& c : cases) {
    std::string host = dos_host_path(c.dos);
    EXPECT_EQ(host, c.host ? t.at(c.host) : "") << c.dos;
    EXPECT_EQ(dos_exists(c.dos), c.exists) << c.dos;
  }
}

TEST_F(PathFixture, EachDriveKeepsItsOwnCurrentDirectory) {
  ASSERT_EQ(dos_set_drive(2), 0);
  ASSERT_EQ(dos_chdir("T:\\MYMUSI~1"), 0);
  EXPECT_EQ(dos_get_drive(), 2);  // changing T:'s directory does not select T:
  std::string cwd;
  // dos_get_cwd counts drives from 1 and takes 0 for the current one, while dos_set_drive and
  // dos_get_drive count from 0.
  ASSERT_EQ(dos_get_cwd('T' - 'A' + 1, cwd), 0);
  EXPECT_EQ(cwd, "MYMUSI~1");
  // Without a backslash after the colon the path starts at T:'s own directory, although C: is the
  // current drive.
  EXPECT_EQ(dos_host_path("T:song.mp3"), t.at("My Music/song.mp3"));
  ASSERT_EQ(dos_set_drive('T' - 'A'), 0);
  EXPECT_EQ(dos_host_path("..\\DOCS\\README.TXT"), t.at("Docs/README.TXT"));
  EXPECT_EQ(dos_chdir("\\DOCS\\README.TXT"), -1);  // a file is not a directory
  // One step up reaches the root of T: and the second would leave the drive. The refused change
  // leaves the directory as it was.
  EXPECT_EQ(dos_chdir("..\\.."), -1);
  ASSERT_EQ(dos_get_cwd(0, cwd), 0);
  EXPECT_EQ(cwd, "MYMUSI~1");
}

TEST_F(PathFixture, AnAliasKeepsLeadingToItsFileWhileSiblingsComeAndGo) {
  // This lookup has to come before the second file is made: it ties ~1 to LongFileName.txt while
  // that is the sole candidate.
  ASSERT_EQ(dos_host_path("T:\\DOCS\\LONGFI~1.TXT"), t.at("Docs/LongFileName.txt"));
  // Sorted first, the newcomer would take ~1 in a fresh listing.
  t.file("Docs/LongFileA.txt");
  EXPECT_EQ(dos_host_path("T:\\DOCS\\LONGFI~1.TXT"), t.at("Docs/LongFileName.txt"));
  EXPECT_EQ(dos_host_path("T:\\DOCS\\LONGFI~2.TXT"), t.at("Docs/LongFileA.txt"));
  DosFindRecord r;
  ASSERT_EQ(dos_find_first("T:\\DOCS\\LONGFI~1.TXT", 0, r), 0);
  EXPECT_STREQ(r.name, "LONGFI~1.TXT");
  // Gone, its alias leads nowhere rather than to its sibling.
  ASSERT_EQ(std::remove(t.at("Docs/LongFileName.txt").c_str()), 0);
  EXPECT_FALSE(dos_exists("T:\\DOCS\\LONGFI~1.TXT"));
  // The survivor keeps ~2 and does not move up into the free number.
  EXPECT_EQ(dos_host_path("T:\\DOCS\\LONGFI~2.TXT"), t.at("Docs/LongFileA.txt"));
}

TEST_F(PathFixture, HostDirectoriesShowUnderTheLongestMapping) {
  EXPECT_EQ(dos_path_of_host(t.at("My Music")), "T:\\MYMUSI~1");
  EXPECT_EQ(dos_path_of_host(t.path), "T:\\");
  // With T: pointing elsewhere, the directory is still covered by C:, which stands for the host
  // root by default.
  dos_map_drive('T', "/nonexistent-kiv");
  std::string via_c = dos_path_of_host(t.at("My Music"));
  ASSERT_EQ(via_c.substr(0, 3), "C:\\");
  EXPECT_EQ(dos_host_path(via_c.c_str()), real(t.at("My Music")));
}

TEST_F(PathFixture, StartDirectoryOutsideEveryMappingIsRefusedClearly) {
  dos_map_drive('C', t.path);  // the test's own directory is no longer under C:
  dos_map_drive('A', "");
  dos_map_drive('B', "");
  dos_map_drive('T', "");
  // A:, B: and T: have just been given empty directories, which leaves C: alone, and it covers
  // nothing but the test's own tree.
  EXPECT_EQ(dos_path_of_host("/usr"), "");
  EXPECT_EQ(dos_take_host_cwd(), -1);
  std::string cwd;
  EXPECT_EQ(dos_get_cwd(0, cwd), -1);
  EXPECT_NE(dos_error_text().find("outside every mapped drive"), std::string::npos) << dos_error_text();
  EXPECT_EQ(dos_create("KIVCF.INI"), -1);  // not in C:'s root instead
  EXPECT_NE(dos_error_text().find("outside every mapped drive"), std::string::npos) << dos_error_text();
  EXPECT_FALSE(std::filesystem::exists(t.at("KIVCF.INI")));
  // Selecting a drive by hand ends the refusal: C: is then at its root, shown as an empty string.
  ASSERT_EQ(dos_set_drive(2), 0);
  ASSERT_EQ(dos_get_cwd(0, cwd), 0);
  EXPECT_EQ(cwd, "");
}

TEST_F(PathFixture, DirectoriesThatCanBePassedButNotListedStillResolve) {
  t.dir("locked/work");
  t.dir("locked/Long Name");
  // Mode 0111 lets a process pass through to a name it knows but not list the names. WORK can be
  // tried directly, while an alias can be worked out from a listing alone.
  chmod(t.at("locked").c_str(), 0111);
  if (DIR* d = opendir(t.at("locked").c_str())) {
    closedir(d);
    chmod(t.at("locked").c_str(), 0755);
    GTEST_SKIP() << "this user reads every directory";
  }
  EXPECT_EQ(dos_host_path("T:\\LOCKED\\WORK"), t.at("locked/work"));
  EXPECT_TRUE(dos_exists("T:\\LOCKED\\WORK"));
  EXPECT_EQ(dos_path_of_host(t.at("locked/work")), "T:\\LOCKED\\WORK");
  EXPECT_EQ(dos_path_of_host(t.at("locked/Long Name")), "");  // its alias cannot be known
  chmod(t.at("locked").c_str(), 0755);
}

// In a fresh process, before anything has reset the layer.
TEST(DosDrivesDeathTest, FirstCallAlreadyKnowsTheHostDirectory) {
  // This style runs the test program anew for the child, so no state from earlier tests is carried
  // over as it would be after a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string cwd;
        bool ok = dos_get_cwd(0, cwd) == 0;
        std::string here = std::string(1, static_cast<char>('A' + dos_get_drive())) + ":\\" + cwd;
        ok = ok && dos_host_path(here.c_str()) == real(std::filesystem::current_path().string());
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(DosDrives, DefaultsMapFloppiesAndTheHostRoot) {
  DosReset reset;
  EXPECT_EQ(dos_drive_host(0), "/media/floppy");
  EXPECT_EQ(dos_drive_host(1), "/media/floppy1");
  EXPECT_EQ(dos_drive_host(2), "/");
  EXPECT_EQ(dos_drive_count(), 3);
  EXPECT_EQ(dos_set_drive(3), -1);
  // The host's current directory is the current DOS directory.
  std::string cwd;
  ASSERT_EQ(dos_get_cwd(0, cwd), 0);
  std::string here = std::string(1, static_cast<char>('A' + dos_get_drive())) + ":\\" + cwd;
  EXPECT_EQ(dos_host_path(here.c_str()), real(std::filesystem::current_path().string()));
}

TEST(DosDrive, LetterFollowsTheDrive) {
  DosReset reset;
  TempDir dir;
  dos_map_drive('E', dir.path);
  ASSERT_EQ(dos_set_drive(4), 0);
  EXPECT_EQ(dos_drive_letter(), 'E');
}

}  // namespace
}  // namespace kiv
