/*
 * Runs copy, move and delete on real files: X: holds the sources, Y: the usual destination. A test
 * queues its keys, calls the operation on the selected entry or copy_file directly, and then
 * checks the host files. Where a refusal is expected, the key script is left too short: the wait
 * throws ConsoleScriptExhausted, and the notice is read from row 23 of the memory console.
 * Selection, hooks and listing are shared through dir_state, so an entry has to be selected before
 * the operations that work on the bar.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "browser_fixture.h"

namespace kiv {
namespace {

using test::slurp;

class FileOpsTest : public BrowserTest {
 protected:
  // The host side of Y:, kept apart from t so that a copy with the source's name is still another
  // file.
  test::TempDir other;
  void SetUp() override {
    BrowserTest::SetUp();
    t.file("source.txt", "the source text");
    // An old stamp, so that a copy dated with the current time can be told from one that kept the
    // date.
    t.mtime("source.txt", local_time(2001, 2, 3, 4, 5));
    t.dir("sub");
    other.dir("in");
    dos_map_drive('Y', other.path);
  }
  // Lists pattern and puts the bar on the entry named name.
  void select(const char* pattern, const char* name) {
    // A fatal failure in here only leaves this helper; the calling test goes on.
    ASSERT_GT(read_directory({"/F", pattern}), 0);
    for (size_t i = 0; i < dir_state.table.size(); ++i)
      if (std::string(dir_state.table[i]->found.name) == name) dir_state.selected = static_cast<int>(i);
    // When no entry matches, the loop leaves selected as it was, and this check reports it.
    ASSERT_STREQ(dir_state.table[static_cast<size_t>(dir_state.selected)]->found.name, name);
  }
  // Runs op until it waits for a key the script does not have; the screen
  // then shows what it waits on.
  static std::string waits_on(const std::function<void()>& op) {
    // Stays empty when op returns without running out of keys. Calling substr(1, ...) on it then
    // throws std::out_of_range, so a refusal that fails to appear also fails the test.
    std::string shown;
    try {
      op();
    } catch (const ConsoleScriptExhausted&) {
      // Read after op has been unwound by the exception; the cells of the memory console still
      // hold the notice.
      shown = row(23);
    }
    return shown;
  }
  // The F2/F3 dialog: destination typed, Enter, then the remaining keys.
  static void dialog(const std::string& dest, std::initializer_list<int> keys) {
    console_memory_push_text(dest);
    console_memory_push_code('\r');
    // With no further keys the operation stops at the next thing it asks or reports, which
    // waits_on can read.
    for (int k : keys) console_memory_push_code(k);
  }
  // The stamp in whole seconds, as text. A failed stat gives a word that equals no number, so a
  // copy that was not made cannot match its source's stamp.
  static std::string mtime_of(const std::string& host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 ? std::to_string(st.st_mtime) : "missing";
  }
};

TEST_F(FileOpsTest, CopyToADriveLetterGoesToItsCurrentDirectory) {
  // Sets the current directory of Y: while X: stays the current drive. The bare "Y:" typed below
  // then means Y:\IN, and the file name is taken over from the source.
  ASSERT_EQ(dos_chdir("Y:\\IN"), 0);
  select("X:\\*.*", "SOURCE.TXT");
  dialog("Y:", {'y'});
  EXPECT_EQ(copy_or_move_selected_file(kCopyMode), 0);
  EXPECT_EQ(slurp(other.at("in/SOURCE.TXT")), "the source text");
  EXPECT_EQ(mtime_of(other.at("in/SOURCE.TXT")), mtime_of(t.at("source.txt")));
}

TEST_F(FileOpsTest, CopyOntoItselfIsRefusedHoweverItIsNamed) {
  t.dir("Long Directory");
  t.file("Long Directory/long.txt", "long");
  dos_map_drive('Z', t.path);  // a second letter for the same directory
  ASSERT_EQ(dos_chdir("Y:\\IN"), 0);
  // The short alias of "Long Directory". The last case has a drive but no directory, so it names
  // the file only while X: stands here.
  ASSERT_EQ(dos_chdir("X:\\LONGDI~1"), 0);
  struct Case {
    const char* pattern;
    const char* select;
    const char* dest;
  } cases[] = {
      {"X:\\*.*", "SOURCE.TXT", "x:\\source.txt"},
      {"X:\\*.*", "SOURCE.TXT", "X:\\SUB\\..\\SOURCE.TXT"},
      {"X:\\*.*", "SOURCE.TXT", "Z:\\SOURCE.TXT"},
      {"X:\\LONGDI~1\\*.*", "LONG.TXT", "X:LONG.TXT"},  // relative to the alias
  };
  for (const Case& c : cases) {
    select(c.pattern, c.select);
    // No 'y' is queued, so the refusal has to come before the question whether TO is correct.
    dialog(c.dest, {});
    EXPECT_EQ(waits_on([] { (void)copy_or_move_selected_file(kMoveMode); }).substr(1, 30),
              "Cannot COPY FILE onto itself .")
        << c.dest;
    // The exception left the operation half way; the next case must not find its listing or
    // windows.
    dir_state.reset();
    win_state.reset();
  }
  EXPECT_EQ(slurp(t.at("source.txt")), "the source text");
  EXPECT_EQ(slurp(t.at("Long Directory/long.txt")), "long");
}

TEST_F(FileOpsTest, AfterARefusalTheDestinationFieldShowsOnlyTheNewText) {
  select("X:\\*.*", "SOURCE.TXT");
  dialog("x:\\source.txt", {' '});  // refused; the notice takes a key
  // No Enter follows, so the handler runs while the new text is still being edited.
  console_memory_push_text("Y:\\X.TXT");
  std::string field;
  console_memory_set_exhausted_handler([&] {
    // A second call means that more was asked than Enter and 'y' could answer; throwing ends the
    // run instead of feeding it forever.
    if (!field.empty()) throw ConsoleScriptExhausted{};
    field = text(29, 12, 14);
    console_memory_push_code('\r');
    console_memory_push_code('y');
  });
  EXPECT_EQ(copy_or_move_selected_file(kCopyMode), 0);
  console_memory_set_exhausted_handler(nullptr);
  // Eight typed characters and six of fill make the 14 cells read. The refused text was 13 long,
  // so any rest of it would show in place of the fill.
  EXPECT_EQ(field, "Y:\\X.TXT______");
  EXPECT_EQ(slurp(other.at("X.TXT")), "the source text");
}

TEST_F(FileOpsTest, TheApplicationsOwnFilesAreNeitherTouchedNorWrittenOver) {
  t.file("keep.dat", "kept");
  dos_map_drive('Z', t.path);  // the same file under another drive letter
  // The hook names the file through X: while the listing comes through Z:, so comparing path texts
  // would not find it.
  dir_state.own_file = [](const char* path) { return dos_same_file(path, "X:\\KEEP.DAT"); };
  const std::string refused = " DISK Kiv's own file (catalog or settings) is left alone";
  struct Case {
    const char* name;
    std::function<int()> op;
  } cases[] = {
      {"delete", delete_selected_file},
      {"copy", [] { return copy_or_move_selected_file(kCopyMode); }},
      {"move", [] { return copy_or_move_selected_file(kMoveMode); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    select("Z:\\*.*", "KEEP.DAT");
    // One key, for the notice. Copy and move get no destination, so they must refuse before their
    // dialog opens.
    console_memory_push_code(' ');
    EXPECT_EQ(c.op(), -1);  // refused: the listing stays
    EXPECT_EQ(console_memory_keys_left(), 0u);
  }
  select("Z:\\*.*", "KEEP.DAT");
  EXPECT_EQ(waits_on([] { (void)delete_selected_file(); }).substr(0, refused.size()), refused);
  // Nor is it a destination: the question comes again.
  win_state.reset();
  select("X:\\*.*", "SOURCE.TXT");
  dialog("z:\\keep.dat", {' '});
  EXPECT_EQ(waits_on([] { (void)copy_or_move_selected_file(kCopyMode); }).substr(1, 30),
            "Enter 'DESTINATION PATH & File");
  EXPECT_EQ(slurp(t.at("keep.dat")), "kept");
}

TEST_F(FileOpsTest, CopyFileRefusesTheSameFileItself) {
  // Called without the dialog, so copy_file has to find out by itself that both paths lead to one
  // file.
  EXPECT_EQ(waits_on([] { (void)copy_file("X:\\SOURCE.TXT", "X:\\SUB\\..\\SOURCE.TXT", kMoveMode); })
                .substr(1, 30),
            "Cannot COPY FILE onto itself .");
  EXPECT_EQ(slurp(t.at("source.txt")), "the source text");
}

TEST_F(FileOpsTest, DecliningTheOverwriteChangesNothing) {
  other.file("in/source.txt", "older");
  console_memory_push_code('n');
  // Declining counts as a normal end and returns 0, unlike a refusal, which returns -1. In move
  // mode the source must also survive.
  EXPECT_EQ(copy_file("X:\\SOURCE.TXT", "Y:\\IN\\SOURCE.TXT", kMoveMode), 0);
  EXPECT_EQ(slurp(other.at("in/source.txt")), "older");
  EXPECT_EQ(slurp(t.at("source.txt")), "the source text");

  console_memory_push_code('y');
  EXPECT_EQ(copy_file("X:\\SOURCE.TXT", "Y:\\IN\\SOURCE.TXT", kCopyMode), 0);
  // The DOS name in upper case is matched to the lower-case host file, whose contents are
  // replaced.
  EXPECT_EQ(slurp(other.at("in/source.txt")), "the source text");
}

TEST_F(FileOpsTest, MoveKeepsDateAndTimeAndRemovesTheSource) {
  select("X:\\*.*", "SOURCE.TXT");
  // Taken before the move, since the source is gone afterwards.
  const std::string stamp = mtime_of(t.at("source.txt"));
  dialog("Y:\\IN\\MOVED.TXT", {'y'});
  EXPECT_EQ(copy_or_move_selected_file(kMoveMode), 0);
  EXPECT_EQ(slurp(other.at("in/MOVED.TXT")), "the source text");
  EXPECT_EQ(mtime_of(other.at("in/MOVED.TXT")), stamp);
  EXPECT_FALSE(std::filesystem::exists(t.at("source.txt")));
}

TEST_F(FileOpsTest, ADiskThatFillsKeepsTheSource) {
  // A file size limit makes writes come up short, as on a full disk.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit old_limit, limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  limit = old_limit;
  // The source has 15 bytes, so writing stops after 8. With SIGXFSZ ignored the write fails
  // instead of ending the process. Only the soft limit is lowered, so it can be raised again.
  limit.rlim_cur = 8;
  bool error_shown = false;
  console_memory_set_exhausted_handler([&] {
    error_shown = text(0, 21, 5) == "Error";
    console_memory_push_code(' ');
  });
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const int result = copy_file("X:\\SOURCE.TXT", "Y:\\IN\\PART.TXT", kMoveMode);
  // The limit holds for the whole process, so it is lifted before any check can write output.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(error_shown);
  EXPECT_EQ(slurp(t.at("source.txt")), "the source text");
  EXPECT_NE(text(0, 21, 5), "Error");  // the cells are given back afterwards
}

TEST_F(FileOpsTest, NotEnoughSpaceIsRefusedBeforeWriting) {
  // Larger than the most free space DOS can report, and sparse.
  const std::string big = t.at("big.dat");
  // The comma expression creates the file first, then truncate stretches it to 648 bytes below 2
  // GB, which still fits a signed 32-bit size.
  ASSERT_EQ(truncate((t.file("big.dat"), big).c_str(), 2147483000), 0);
  EXPECT_EQ(waits_on([] { (void)copy_file("X:\\BIG.DAT", "Y:\\IN\\BIG.DAT", kCopyMode); }).substr(1, 31),
            "Not enough disk space available");
  EXPECT_FALSE(std::filesystem::exists(other.at("in/BIG.DAT")));
}

TEST_F(FileOpsTest, AReadOnlySourceIsCopiedButKeptAndTheUserTold) {
  // Without write permission the file is read-only to DOS. A host unlink would still succeed, as
  // that depends on the directory's permission, so the DOS rule is what keeps the source.
  chmod(t.at("source.txt").c_str(), 0444);
  EXPECT_EQ(waits_on([] { (void)copy_file("X:\\SOURCE.TXT", "Y:\\IN\\SOURCE.TXT", kMoveMode); }).substr(1, 40),
            "File copied, but the source could not be");
  EXPECT_EQ(slurp(other.at("in/SOURCE.TXT")), "the source text");
  EXPECT_EQ(slurp(t.at("source.txt")), "the source text");
  chmod(t.at("source.txt").c_str(), 0644);
}

TEST_F(FileOpsTest, MissingDestinationDirectoryIsReported) {
  select("X:\\*.*", "SOURCE.TXT");
  dialog("Y:\\NOWHERE\\A.TXT", {'y'});
  EXPECT_EQ(waits_on([] { (void)copy_or_move_selected_file(kMoveMode); }).substr(1, 31),
            "Destination directory not found");
  EXPECT_EQ(slurp(t.at("source.txt")), "the source text");
}

TEST_F(FileOpsTest, DirectoriesAndTheVolumeLabelAreRefused) {
  dos_set_drive_label('X', "MYDISK");
  for (const char* name : {"SUB", "MYDISK"}) {
    for (int op = 0; op < 3; ++op) {
      select("X:\\*.*", name);
      // Op 0 deletes; 1 and 2 are passed on as the mode. No key is queued, so the refusal must
      // come before any question.
      const std::string shown = waits_on([op] {
        (void)(op == 0 ? delete_selected_file() : copy_or_move_selected_file(op));
      });
      EXPECT_EQ(shown.substr(1, 39), "Cannot perform this operation on ITEM s") << name << op;
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(t.at("sub")));
}

TEST_F(FileOpsTest, DeleteAsksFirst) {
  select("X:\\*.*", "SOURCE.TXT");
  console_memory_push_code('n');
  // Returns 0 just as a deletion does, so only the file itself tells the two apart. The entry
  // stays selected for the second call.
  EXPECT_EQ(delete_selected_file(), 0);
  EXPECT_TRUE(std::filesystem::exists(t.at("source.txt")));
  console_memory_push_code('x');  // refused with a beep, as any other key
  console_memory_push_code('Y');
  EXPECT_EQ(delete_selected_file(), 0);
  EXPECT_FALSE(std::filesystem::exists(t.at("source.txt")));
}

TEST_F(FileOpsTest, LongDestinationsStayInsideTheWindow) {
  std::string deep = "in";
  for (int i = 0; i < 4; ++i) other.dir(deep += "/d2345678");
  // The full destination has 52 characters: 5 for Y:\IN, four times 9, and 11 for \SOURCE.TXT.
  // Written whole from column 29, it would reach column 80, past the border.
  ASSERT_EQ(dos_chdir("Y:\\IN\\D2345678\\D2345678\\D2345678\\D2345678"), 0);
  select("X:\\*.*", "SOURCE.TXT");
  dialog("Y:", {});
  std::string confirm = waits_on([] { (void)copy_or_move_selected_file(kCopyMode); });
  EXPECT_EQ(confirm.substr(1, 20), "Is TO correct? <Y/N>");
  // The window is 65 wide, centred: its right border is column 71.
  EXPECT_EQ(text(71, 12, 1), "│");
  EXPECT_EQ(text(10, 12, 20), "              TO> [Y");
}

}  // namespace
}  // namespace kiv
