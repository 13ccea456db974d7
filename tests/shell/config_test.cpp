/*
 * Checks the settings file, the setup menu and the data path dialog from the outside, through the
 * files on the mapped drive and the rows of the in-memory console. load_config turns the file's
 * single line into session.settings, the dialogs change those settings, and save_config or the
 * dialogs themselves write them back. The line holds the data path, then the printer type, label
 * type and video flag, in that order. Keys are queued with press, or given by steps while the
 * tested call waits for input. Calls that end the process run as death tests, so the exit happens
 * in a child.
 */
#include <csignal>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "shell_fixture.h"

namespace kiv {
namespace {

using Config = ShellTest;

// A missing file is made under the name users look for, in lower case.
const char* kFile = "START/kivcf.ini";

TEST_F(Config, FirstStartWritesTheStartDirectoryAndZeros) {
  load_config();
  EXPECT_EQ(read_host(kFile), "C:\\START 0 0 0");
  EXPECT_STREQ(session.settings.data_path, "C:\\START");
  EXPECT_STREQ(session.settings.db_base_path, "C:\\START\\kivdat");
  EXPECT_EQ(config.config_file, "C:\\START\\kivcf.ini");
  const std::string bottom = console_memory_row_text(21);
  // find counts bytes, and the corner character takes several, so the expected position is its
  // encoded size and not column 1.
  EXPECT_EQ(bottom.find("┤ Current Data path is C:\\START ├"), std::string("└").size());
  EXPECT_NE(bottom.find("┤ " + dos_date_text() + " ├"), std::string::npos);
  EXPECT_EQ(std::string(session.today), dos_date_text());
  EXPECT_NE(console_memory_row_text(1).find("┤ Selected printer is Epson Compatible"),
            std::string::npos);
  EXPECT_NE(console_memory_row_text(1).find("Label= Standard Label"), std::string::npos);
}

// The settings file then lies in the root itself. Dropping the backslash from the path keeps a
// single one when \kivdat is appended: "C:" gives "C:\kivdat".
TEST_F(Config, StartedFromARootTheDriveLosesItsBackslash) {
  ASSERT_EQ(dos_chdir("C:\\"), 0);
  load_config();
  EXPECT_STREQ(session.settings.data_path, "C:");
  EXPECT_STREQ(session.settings.db_base_path, "C:\\kivdat");
  EXPECT_EQ(read_host("kivcf.ini"), "C: 0 0 0");
}

TEST_F(Config, AFileOfEitherCaseIsFoundAndRewrittenUnderItsName) {
  for (const char* name : {"START/KIVCF.INI", "START/kivcf.ini", "START/KivCf.Ini"}) {
    SCOPED_TRACE(name);
    // config remembers the file found in the previous round, and the host may tell the three
    // spellings apart, so both the memory and the directory are cleared to leave one candidate.
    config.reset();
    std::filesystem::remove_all(host("START"));
    std::filesystem::create_directories(host("START"));
    write_host(name, "C:\\ELSEWHERE 2 4 0");
    load_config();
    EXPECT_STREQ(session.settings.data_path, "C:\\ELSEWHERE");
    EXPECT_EQ(session.settings.label_type, 4);
    // Only the printer type changes; the path and the label type must come through from the load,
    // so 2 4 0 becomes 3 4 0.
    session.settings.printer_type = 3;
    save_config();
    EXPECT_EQ(read_host(name), "C:\\ELSEWHERE 3 4 0");
    // No second file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(host("START")), {}), 1);
  }
}

TEST_F(Config, FileContentsAreReadCheckedAndWrittenBack) {
  const std::string long_word = "C:\\" + std::string(100, 'A');
  // contents is the file before the load, the next four fields are the settings expected from it,
  // and rewritten is the file afterwards. No case calls save_config, so the rewriting is
  // load_config's own work.
  struct Case {
    const char* name;
    std::string contents;
    std::string path;
    int printer, label, video;
    std::string rewritten;
  };
  // A printer or label number out of range falls back to 0 without costing the path. Numbers are
  // read one digit at a time: "12 3" gives printer 1, label 2, and a 3 that counts as video on,
  // stored as 1. The binary case passes an explicit length of 7 because the text holds a zero
  // byte, where a plain conversion would stop. The long path is cut to its first 65 characters,
  // and the numbers after it are still found.
  const Case cases[] = {
      {"as written", "D:\\CAT 2 3 0", "D:\\CAT", 2, 3, 0, "D:\\CAT 2 3 0"},
      {"with a line end", "D:\\CAT 1 5 0\r\n", "D:\\CAT", 1, 5, 0, "D:\\CAT 1 5 0"},
      {"out of range", "D:\\CAT 7 9 0", "D:\\CAT", 0, 0, 0, "D:\\CAT 0 0 0"},
      // The option stays asked for; without the adapter it never comes on.
      {"video asked for", "D:\\CAT 1 1 1", "D:\\CAT", 1, 1, 1, "D:\\CAT 1 1 1"},
      {"numbers missing", "D:\\CAT 3", "D:\\CAT", 3, 0, 0, "D:\\CAT 3 0 0"},
      {"one digit each", "D:\\CAT 12 3", "D:\\CAT", 1, 2, 1, "D:\\CAT 1 2 1"},
      {"empty", "", "C:\\START", 0, 0, 0, "C:\\START 0 0 0"},
      {"one character", "D", "C:\\START", 0, 0, 0, "C:\\START 0 0 0"},
      {"binary", std::string("\x01\xfe\x00\x7f\x80 1 2", 7), "C:\\START", 0, 0, 0,
       "C:\\START 0 0 0"},
      {"path too long", long_word + " 2 1 0", long_word.substr(0, 65), 2, 1, 0,
       long_word.substr(0, 65) + " 2 1 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config.reset();
    // Starts from defaults, so a value left by the previous case cannot pass for one that was
    // read.
    session.settings = Settings{};
    write_host(kFile, c.contents);
    load_config();
    EXPECT_EQ(session.settings.data_path, c.path);
    EXPECT_EQ(session.settings.db_base_path, c.path + "\\kivdat");
    EXPECT_EQ(session.settings.printer_type, c.printer);
    EXPECT_EQ(session.settings.label_type, c.label);
    EXPECT_EQ(session.settings.video_bios_writes, c.video);
    EXPECT_EQ(video_state.bios_writes, 0);
    EXPECT_EQ(read_host(kFile), c.rewritten);
  }
}

TEST_F(Config, AFileThatCannotBeReadIsReportedAndLeftAlone) {
  std::filesystem::create_directory(host(kFile));  // exists, cannot be opened as a file
  std::string message;
  // The step runs inside load_config while it waits for a key: it copies the message row, then
  // gives the key that lets the call go on.
  steps({[&] {
    message = console_memory_row_text(23);
    press(" ");
  }});
  load_config();
  EXPECT_NE(message.find("Cannot open KIVcf.ini file ... Aborting"), std::string::npos);
  // With nothing read, the data path falls back to the start directory, just as for an empty file.
  EXPECT_STREQ(session.settings.data_path, "C:\\START");
  EXPECT_TRUE(std::filesystem::is_directory(host(kFile)));
  EXPECT_NE(console_memory_row_text(21).find("Current Data path is C:\\START"), std::string::npos);
}

TEST_F(Config, ACurrentDirectoryThatCannotBeReadEndsTheProgram) {
  // The host's own directory lies outside the only drive.
  ASSERT_NE(dos_take_host_cwd(), 0);
  EXPECT_EXIT(load_config(), ::testing::ExitedWithCode(255), "^Cannont find path: .+");
}

TEST_F(Config, AFileThatCannotBeWrittenEndsTheProgram) {
  config.config_file = "C:\\NOWHERE\\kivcf.ini";
  // The empty pattern matches whatever is printed, so only the exit code is tested here.
  EXPECT_EXIT(save_config(), ::testing::ExitedWithCode(255), "");
}

// A child saves two different lines in turn without pause and is killed at an arbitrary moment.
// Whatever the moment, the file must hold one complete line, not an empty or half-written one.
TEST_F(Config, AKilledSaveLeavesTheOldFileOrTheNewOne) {
  load_config();
  const std::string a = "C:\\START 1 2 0", b = "C:\\START 3 4 0";
  // The fixed seed makes the sequence of delays the same on each run, though where a kill lands
  // still depends on scheduling.
  std::mt19937 random(12345);
  for (int round = 0; round < 20; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Never leaves by itself; only the kill ends it. Even rounds save line a (1 2 0), odd ones
      // line b (3 4 0).
      for (int i = 0;; ++i) {
        session.settings.printer_type = i % 2 ? 3 : 1;
        session.settings.label_type = i % 2 ? 4 : 2;
        save_config();
      }
    }
    // Waits 200 to 3199 microseconds, so some kills come early in the child's life and others
    // after many saves.
    usleep(static_cast<useconds_t>(200 + random() % 3000));
    kill(child, SIGKILL);
    int status = 0;
    // The child must be gone before the file is read, or the read could overlap one of its saves.
    waitpid(child, &status, 0);
    const std::string now = read_host(kFile);
    // The zeros are what load_config wrote; they remain as long as no child has completed a save.
    EXPECT_TRUE(now == a || now == b || now == "C:\\START 0 0 0") << round << ": " << now;
  }
}

TEST_F(Config, SetupChoosesAPrinterThenALabelTypeAndKeepsBoth) {
  load_config();
  std::string printer_menu, label_menu;
  // Follows p, b, r through the printer menu and l, c, r through the label menu; the last r leaves
  // setup. The second printer is stored as 1 and label letter c as 3, hence 1 3 0 in the file.
  steps({[] { press("p"); },
         [&] {
           printer_menu = console_memory_row_text(10);
           press("b");
         },
         [] { press("r"); },
         [] { press("l"); },
         [&] {
           for (int r = 10; r < 20; ++r) label_menu += console_memory_row_text(r);
           press("c");
         },
         [] { press("r"); },
         [] { press("r"); }});
  setup_menu();
  EXPECT_NE(printer_menu.find("Printer Select"), std::string::npos);
  EXPECT_NE(label_menu.find("C- 3.5 Disk Label   (2-3/4 x 1-15/16)"), std::string::npos);
  EXPECT_EQ(read_host(kFile), "C:\\START 1 3 0");
  const std::string top = console_memory_row_text(1);
  EXPECT_NE(top.find("Selected printer is Brother M-1409"), std::string::npos);
  EXPECT_NE(top.find("Label= 2-3/4 x 1-15/16"), std::string::npos);
  EXPECT_FALSE(on_screen("Setup Menu"));
  EXPECT_FALSE(on_screen("Printer Select"));
}

// The letters do not follow the stored numbers: c stores 3 while e stores 2. A change to the
// menu's order must keep this mapping, since the numbers are what existing files hold.
TEST_F(Config, LabelLettersChooseTheirTypes) {
  load_config();
  const struct {
    char letter;
    int type;
  } cases[] = {{'a', 0}, {'b', 1}, {'c', 3}, {'d', 5}, {'e', 2}, {'f', 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letter);
    // The first r leaves the label menu and the second leaves setup; the closing zero makes the
    // array a string for press.
    const char keys[] = {'l', c.letter, 'r', 'r', '\0'};
    press(keys);
    setup_menu();
    EXPECT_EQ(session.settings.label_type, c.type);
    EXPECT_EQ(read_host(kFile), "C:\\START 0 " + std::to_string(c.type) + " 0");
  }
}

TEST_F(Config, VideoOptionComesOnOnlyWithTheAdapterThatNeedsIt) {
  load_config();
  // Without the adapter, choosing the option leaves the setting at 0 as well. That differs from a
  // 1 already in the file, which load_config keeps.
  press("vr");
  setup_menu();
  EXPECT_EQ(session.settings.video_bios_writes, 0);
  EXPECT_EQ(read_host(kFile), "C:\\START 0 0 0");

  // With the adapter present the same keys switch the option on, then off again, and each change
  // reaches both the live state and the file.
  video_state.cga = 1;
  press("vr");
  setup_menu();
  EXPECT_EQ(video_state.bios_writes, 1);
  EXPECT_EQ(read_host(kFile), "C:\\START 0 0 1");
  press("vr");
  setup_menu();
  EXPECT_EQ(video_state.bios_writes, 0);
  EXPECT_EQ(read_host(kFile), "C:\\START 0 0 0");
}

TEST_F(Config, NewDataPathMakesItsDirectoriesAndStaysInTheStartFile) {
  std::filesystem::create_directories(host("d"));
  dos_map_drive('D', host("d").string());
  load_config();
  std::string dialog;
  steps({[&] {
           for (int r = 8; r < 17; ++r) dialog += console_memory_row_text(r) + "\n";
           press("d\r");
         },
         [] { press("data\\cat\r"); }});
  set_data_path();
  EXPECT_NE(dialog.find("Current path = C:\\START"), std::string::npos);
  EXPECT_NE(dialog.find("Enter drive letter: [_]"), std::string::npos);
  EXPECT_NE(dialog.find("ESC>Quit                      <ENTER>Continue"), std::string::npos);
  // Typed without a leading backslash, the path gets one and its first letter is raised: data\cat
  // becomes \Data\cat. The rest keeps the case as typed.
  EXPECT_STREQ(session.settings.data_path, "D:\\Data\\cat");
  EXPECT_STREQ(session.settings.db_base_path, "D:\\Data\\cat\\kivdat");
  // Either spelling of the host directories will do, as only their existence matters here.
  EXPECT_TRUE(std::filesystem::is_directory(host("d/DATA/CAT")) ||
              std::filesystem::is_directory(host("d/Data/cat")));
  // The settings stay in the start directory on C: although the data now lives on D:.
  EXPECT_EQ(read_host(kFile), "D:\\Data\\cat 0 0 0");
  EXPECT_NE(console_memory_row_text(21).find("Current Data path is D:\\Data\\cat"), std::string::npos);
  EXPECT_FALSE(on_screen("Enter drive letter"));

  // make_dir left D:\DATA\CAT current, and C: too may have moved: a cancelled
  // dialog reads the start directory's file again, and no other is made.
  ASSERT_EQ(dos_chdir("C:\\"), 0);
  press("\x1b");
  set_data_path();
  EXPECT_STREQ(session.settings.data_path, "D:\\Data\\cat");
  EXPECT_FALSE(std::filesystem::exists(host("KIVCF.INI")));
  EXPECT_FALSE(std::filesystem::exists(host("d/DATA/CAT/KIVCF.INI")));
  EXPECT_EQ(read_host(kFile), "D:\\Data\\cat 0 0 0");
}

TEST_F(Config, PathDialogRefusesABlankDriveAndAskedAgainAfterAPathThatCannotBeMade) {
  load_config();
  // A plain file in the middle of the path makes \start\file\x impossible to create, which brings
  // up the refusal.
  write_host("START/FILE", "");
  std::string refusal;
  steps({[] { press("\r"); },          // empty drive: beeps, asks again
         [] { press(" \r"); },         // a blank: no drive letter
         [] { press("\r"); },          // path: the dialog is asked again
         [] { press("c\r"); },
         [] { press("\\start\\file\\x\r"); },
         [&] {
           refusal = console_memory_row_text(23);
           press(" ");
         },
         [] { press("c\r"); },
         [] { press("\\start\\new\\\r"); }});
  set_data_path();
  EXPECT_NE(refusal.find("Path not found/Unable to create directory ..."), std::string::npos);
  // A path typed with its own leading backslash keeps its case, and the trailing backslash is
  // dropped.
  EXPECT_STREQ(session.settings.data_path, "C:\\start\\new");
  EXPECT_TRUE(std::filesystem::is_directory(host("START/new")) ||
              std::filesystem::is_directory(host("START/NEW")));
}

}  // namespace
}  // namespace kiv
