/*
 * Starts real shell scripts through the DOS layer and checks what reaches them and what comes
 * back: arguments, working directory, exit status and screen output. The fixture makes X:\WORK
 * current and points COMSPEC at /bin/sh, so children run in a known place and their output files
 * can be read back from the host side. Terminal hooks count how often the screen is given up and
 * taken back around a child.
 */
#include "platform/exec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fixture.h"

namespace kiv {
namespace {

using test::DosReset;
using test::EnvVar;
using test::TempDir;
using test::slurp;

// Kept outside the fixture because the hooks are lambdas without captures.
int suspends, resumes;

struct ExecFixture : ::testing::Test {
  DosReset reset;
  TempDir t;
  EnvVar comspec{"COMSPEC", "/bin/sh"};
  void SetUp() override {
    suspends = resumes = 0;
    dos_set_terminal_hooks([] { ++suspends; }, [] { ++resumes; });
    dos_map_drive('X', t.path);
    ASSERT_EQ(dos_set_drive('X' - 'A'), 0);
    t.dir("work");
    ASSERT_EQ(dos_chdir("X:\\WORK"), 0);
    // Writes each argument in brackets on its own line, then the working directory. The unusual
    // status 3 shows that the script's own result is passed on.
    script("echoargs", "printf '[%s]\\n' \"$@\" > args.out; pwd >> args.out; exit 3\n");
  }
  void TearDown() override { dos_set_terminal_hooks(nullptr, nullptr); }
  void script(const std::string& name, const std::string& body) {
    t.file(name, "#!/bin/sh\n" + body);
    chmod(t.at(name).c_str(), 0755);
  }
  std::string real_work() {
    char buf[PATH_MAX];
    return realpath(t.at("work").c_str(), buf) ? buf : "";
  }
};

TEST_F(ExecFixture, ProgramGetsItsArgumentsVerbatimInTheCurrentDirectory) {
  std::string padded(36, ' ');
  // A shell would split, expand or drop these: a semicolon, a variable, backquotes, 36 blanks and
  // an empty string.
  EXPECT_EQ(dos_exec("X:\\ECHOARGS", {"a b; rm -rf /", "$HOME `id`", padded, ""}), 3);
  EXPECT_EQ(slurp(t.at("work/args.out")),
            "[a b; rm -rf /]\n[$HOME `id`]\n[" + padded + "]\n[]\n" + real_work() + "\n");
  EXPECT_EQ(suspends, 1);
  EXPECT_EQ(resumes, 1);
}

TEST_F(ExecFixture, StartFailuresGiveMinusOne) {
  t.file("notes.txt", "not a program");
  EXPECT_EQ(dos_exec("X:\\NOTES.TXT", {}), -1);
  EXPECT_EQ(dos_exec("X:\\MISSING.EXE", {}), -1);
  EXPECT_EQ(dos_run_script("X:\\MISSING.BAT"), -1);
}

TEST_F(ExecFixture, ScriptNameIsNeverReadAsACommand) {
  // Read as a command line, this name would run "a" and then create pwned.sh in the current
  // directory, which the last check looks for.
  script("a;touch pwned.sh", "echo ran > ran.out\n");
  ASSERT_TRUE(dos_exists("X:\\A_TOUC~1.SH"));
  EXPECT_EQ(dos_run_script("X:\\A_TOUC~1.SH"), 0);
  EXPECT_EQ(slurp(t.at("work/ran.out")), "ran\n");
  EXPECT_FALSE(dos_exists("X:\\WORK\\PWNED.SH"));
}

TEST_F(ExecFixture, CommandsRunThroughTheCommandProcessor) {
  EXPECT_EQ(dos_run_command("exit 7"), 7);
  EXPECT_EQ(dos_run_command("pwd > here.out"), 0);
  EXPECT_EQ(slurp(t.at("work/here.out")), real_work() + "\n");
  EnvVar bad{"COMSPEC", "/nonexistent/command.com"};
  EXPECT_EQ(dos_run_shell(), -1);
}

TEST_F(ExecFixture, TextWrittenBeforeTheChildComesOutBeforeIt) {
  // Empties the buffer first, so that earlier test output does not end up in screen.out.
  std::fflush(stdout);
  int saved = dup(1);
  int out = open(t.at("screen.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(out, 0);
  dup2(out, 1);
  std::fputs("\nType 'EXIT' to return", stdout);  // still in the buffer
  int rc = dos_run_command("echo child");
  // Must come before descriptor 1 is put back, or text still buffered would go to the real output
  // and not to the file.
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(out);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(slurp(t.at("screen.out")), "\nType 'EXIT' to returnchild\n");
}

TEST(Exec, CommandProcessorFallsBackFromComspecToShellToBinSh) {
  struct Case {
    const char* comspec;
    const char* shell;
    const char* want;
  } cases[] = {{"/opt/cmd", "/bin/zsh", "/opt/cmd"}, {nullptr, "/bin/zsh", "/bin/zsh"}, {nullptr, nullptr, "/bin/sh"},
               {"", "", "/bin/sh"}};
  for (const auto& c : cases) {
    EnvVar comspec{"COMSPEC", c.comspec};
    EnvVar shell{"SHELL", c.shell};
    EXPECT_EQ(dos_command_processor(), c.want);
  }
  EnvVar set{"KIV_TEST_VAR", "value"};
  std::string v;
  EXPECT_TRUE(dos_getenv("KIV_TEST_VAR", v));
  EXPECT_EQ(v, "value");
  EnvVar unset{"KIV_TEST_VAR", nullptr};
  EXPECT_FALSE(dos_getenv("KIV_TEST_VAR", v));
}

}  // namespace
}  // namespace kiv
