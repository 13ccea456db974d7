/*
 * Starts real child processes, the command shell named by COMSPEC and programs selected in a
 * listing, and checks what they leave behind. Scripts in X:\SUB write their arguments and working
 * directory to files there, so a test can tell how they were started. Two hooks in dir_state count
 * the children prepared and the mode line redraws. Other checks cover the blanked screen, its
 * return, and the notices shown when a start fails.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "browser_fixture.h"

namespace kiv {
namespace {

// Outside the fixture so that the hooks can be lambdas without captures. They outlive a test, so
// SetUp sets them back to 0.
int children_prepared, mode_lines;

class ProgramsTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    children_prepared = mode_lines = 0;
    // Set after BrowserTest::SetUp, which resets dir_state.
    dir_state.before_child = [] { ++children_prepared; };
    dir_state.redraw_mode_line = [] { ++mode_lines; };
  }
};

TEST_F(ProgramsTest, ShellExitStatusIsNoFailure) {
  EnvVar comspec("COMSPEC", "/bin/false");
  // /bin/false starts and exits with status 1, so 0 here means only that the shell could be
  // started. A shell that cannot start gives -1, as the next test shows.
  EXPECT_EQ(run_command_shell(), 0);
  EXPECT_FALSE(on_screen("Unable to execute"));
  EXPECT_EQ(children_prepared, 1);
  EXPECT_GE(console_memory_suspends(), 1);
}

TEST_F(ProgramsTest, ShellThatCannotStartIsReported) {
  EnvVar comspec("COMSPEC", (t.path + "/no-such-shell").c_str());
  console_memory_push_code('x');
  const int bells = console_memory_bells();
  EXPECT_EQ(run_command_shell(), -1);
  EXPECT_EQ(console_memory_keys_left(), 0u);
  EXPECT_GT(console_memory_bells(), bells);
  // The message waited for the key and was cleared.
  EXPECT_EQ(row(23).find("Unable"), std::string::npos);
}

TEST_F(ProgramsTest, ShellFromBrowserGivesTheScreenBack) {
  EnvVar comspec("COMSPEC", "/bin/true");
  Window* w = nullptr;
  ASSERT_GT(win_create(&w, 30, 5), 0);
  // Puts something on the screen that can be lost; on an empty screen, one merely cleared would
  // pass as restored.
  win_fill(w, nullptr, clr_black, clr_white, '#');
  win_show(w, 10, 5, 1);
  const std::string before = rows_text(21);
  vid_set_blink(1);
  shell_from_browser();
  EXPECT_EQ(rows_text(21), before);
  EXPECT_EQ(dir_state.blank, nullptr);
  EXPECT_FALSE(console_blink());
  EXPECT_EQ(mode_lines, 1);
  EXPECT_EQ(children_prepared, 1);
  win_destroy(&w);
}

TEST_F(ProgramsTest, BlankScreenCoversEverything) {
  ASSERT_EQ(blank_screen(), 0);
  for (int r : {0, 12, 24}) EXPECT_EQ(row(r), std::string(80, ' '));
  EXPECT_EQ(attr(0, 0), 0x07);
  // Undoes blank_screen and must leave dir_state.blank null, the sign that no blank screen is up.
  restore_screen();
  EXPECT_EQ(dir_state.blank, nullptr);
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

class RunProgramTest : public ProgramsTest {
 protected:
  void SetUp() override {
    ProgramsTest::SetUp();
    t.dir("sub");
    // A shell script in spite of its name: it writes each argument in brackets, then its working
    // directory.
    script("sub/args.exe", "printf '[%s]' \"$@\" > args.out; echo >> args.out; pwd >> args.out\n");
    script("sub/tool", "pwd > tool.out\n");
    t.file("sub/run.bat", "pwd > bat.out\n");
    t.file("sub/readme.txt", "text");
    // The length is given because the text holds a null byte, where the string would otherwise
    // end.
    t.file("sub/game.exe", std::string("MZ\x90\x00\x03", 5));
    // Executable, so that starting it fails because of its contents and not for lack of
    // permission.
    chmod(t.at("sub/game.exe").c_str(), 0755);
  }
  void select(const char* name) {
    ASSERT_GT(read_directory({"/F", "X:\\SUB\\*.*"}), 0);
    for (size_t i = 0; i < dir_state.table.size(); ++i)
      if (std::string(dir_state.table[i]->found.name) == name) dir_state.selected = static_cast<int>(i);
    ASSERT_STREQ(dir_state.table[static_cast<size_t>(dir_state.selected)]->found.name, name);
  }
  // The message the program waits on when the script runs out, or "".
  static std::string waits_on() {
    try {
      run_selected_program();
    } catch (const ConsoleScriptExhausted&) {
      return row(23).substr(1, 40);
    }
    return "";
  }
  // The directory with symbolic links resolved, to compare with what pwd prints in the child;
  // empty if that fails.
  std::string sub_dir() const {
    char buf[PATH_MAX];
    return realpath(t.at("sub").c_str(), buf) ? buf : "";
  }
};

TEST_F(RunProgramTest, ArgumentsAreSplitAtBlanksInTheProgramsDirectory) {
  struct Case {
    const char* typed;
    std::string args;
  } cases[] = {{"A b", "[A][b]"},   {"", "[]"},
               {"  One   two ", "[One][two]"}, {"$HOME;x", "[$HOME;x]"},
               {"one Two", "[one][Two]"}};  // as typed: host names keep their case
  // "$HOME;x" arrives unchanged as one argument: no shell reads the typed line, and only blanks
  // split it.
  for (const Case& c : cases) {
    select("ARGS.EXE");
    console_memory_push_text(c.typed);
    console_memory_push_code('\r');
    console_memory_push_code(' ');  // "Press any key ..."
    run_selected_program();
    // printf with no arguments still prints its format once.
    EXPECT_EQ(test::slurp(t.at("sub/args.out")), c.args + "\n" + sub_dir() + "\n") << c.typed;
    EXPECT_EQ(console_memory_keys_left(), 0u);
  }
  std::string cwd;
  ASSERT_EQ(dos_get_cwd(0, cwd), 0);
  // The program's directory stays current after the run. The path comes without drive and leading
  // backslash.
  EXPECT_EQ(cwd, "SUB");
  EXPECT_EQ(children_prepared, 5);
  EXPECT_EQ(mode_lines, 5);
}

TEST_F(RunProgramTest, AHostProgramWithoutExtensionRuns) {
  select("TOOL");
  // Enter answers the argument prompt with nothing; the blank is for "Press any key ...".
  console_memory_push_code('\r');
  console_memory_push_code(' ');
  run_selected_program();
  EXPECT_EQ(test::slurp(t.at("sub/tool.out")), sub_dir() + "\n");
}

TEST_F(RunProgramTest, BatchFileRunsThroughTheCommandProcessorInItsDirectory) {
  // With /bin/sh as command processor the batch file is read as a shell script, so its pwd line
  // works.
  EnvVar comspec("COMSPEC", "/bin/sh");
  select("RUN.BAT");
  console_memory_push_code(' ');  // no argument prompt, only "Press any key ..."
  run_selected_program();
  EXPECT_EQ(test::slurp(t.at("sub/bat.out")), sub_dir() + "\n");
  EXPECT_EQ(children_prepared, 1);
}

TEST_F(RunProgramTest, RefusalsAndFailures) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    const char* message;
  } cases[] = {
      {"README.TXT", {}, "Not an EXECUTABLE file ... Press any key"},
      {".", {}, "Cannot EXECUTE a sub-directory!  Press a"},
      {"GAME.EXE", {'\r'}, "Error in execution of child process ... "},
  };
  // Only GAME.EXE gets a key, for its argument prompt; the other two are refused before any
  // prompt. waits_on cuts the messages at 40 characters.
  for (const Case& c : cases) {
    select(c.name);
    for (int k : c.keys) console_memory_push_code(k);
    EXPECT_EQ(waits_on(), c.message) << c.name;
    // The exception left run_selected_program before it could clean up, so windows and blank
    // screen are cleared for the next case.
    win_state.reset();
    dir_state.blank = nullptr;
  }
}

TEST_F(RunProgramTest, PressAnyKeyWaitsAfterTheChildOnTheUsersScreen) {
  select("TOOL");
  console_memory_push_code('\r');
  // The count runs on, so the handler compares with this value: two more, one for the child and
  // one for the wait on the user's screen.
  const int suspends = console_memory_suspends();
  bool waiting = false;
  console_memory_set_exhausted_handler([&] {
    // The child has run and the program's screen has been left again.
    waiting = std::filesystem::exists(t.at("sub/tool.out")) &&
              console_memory_suspends() == suspends + 2 && dir_state.blank != nullptr;
    console_memory_push_code(' ');
  });
  run_selected_program();
  EXPECT_TRUE(waiting);
  EXPECT_EQ(dir_state.blank, nullptr);
  EXPECT_EQ(mode_lines, 1);
}

}  // namespace
}  // namespace kiv
