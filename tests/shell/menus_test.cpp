/*
 * Checks the menus, the main loop, the title screen, a whole shell run and the no-match notice on
 * the in-memory console. The menu tests build the windows into the global shell_menus and may
 * place functions in menu_commands, which the loop runs when their item is chosen. run_steps
 * drives that loop through the console's exhausted handler, called whenever no key is left, so
 * each check sees the screen after the keys before it have been handled. Handlers capture local
 * variables and are removed before those go out of scope.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "screen/toolkit_fixture.h"
#include "platform/dos.h"
#include "shell/main_menu.h"
#include "shell/notices.h"
#include "shell/shell.h"
#include "shell/title.h"

namespace kiv {
namespace {

// The menus and the command table are globals that outlive a test, so they are cleared on both
// sides of it. The windows are created only after the toolkit is set up, and the pointers to them
// are dropped before it is torn down.
class ShellMenusTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    shell_menus.reset();
    menu_commands.reset();
    ASSERT_EQ(create_static_menus(), 0);
    ASSERT_EQ(create_reports_menu(), 0);
  }
  void TearDown() override {
    menu_commands.reset();
    shell_menus.reset();
    ToolkitTest::TearDown();
  }
  static bool on_screen(const std::string& s) {
    for (int r = 0; r < 25; ++r)
      if (row(r).find(s) != std::string::npos) return true;
    return false;
  }
  // The one hot-key cell (red on bright white) of a screen row, or "".
  static std::string hot_key_in(int r) {
    // Matching cells are joined, so a row with two of them fails the comparison as surely as a row
    // with none.
    std::string found;
    for (int c = 0; c < 80; ++c)
      if (attr(c, r) == 0xF4) found += text(c, r, 1);
    return found;
  }
};

struct Item {
  const char* text;
  const char* hot;
};
struct MenuCase {
  // A pointer to member names the menu; the window itself is looked up in shell_menus when the
  // case runs.
  Window* ShellMenus::*menu;
  int row;
  const char* title;
  std::vector<Item> items;
};

TEST_F(ShellMenusTest, ItemsHotKeysAndPlaces) {
  const MenuCase cases[] = {
      {&ShellMenus::main, 4, "┤ DISK Kiv Main ├",
       {{"    Catalog a Diskette     ", "C"}, {"    Thumb thru Kiv ", "T"},
        {"    Index Reports ", "I"}, {"    Label Utilities  ", "L"},
        {"    Database Utilities  ", "D"}, {"    Setup ", "S"}, {"    Dos Shell ", "h"},
        {"    QUIT to DOS ", "Q"}}},
      {&ShellMenus::item_select, 5, "┤ Item Selection Criteria ├",
       {{"    Disk and Tray Number     ", "D"}, {"    Category of Diskette ", "C"},
        {"    Subject of Diskette", "S"}, {"    Filename ", "F"},
        {"    Return to Main Menu", "R"}}},
      {&ShellMenus::reports, 5, "┤ Reports Menu ├",
       {{"    Diskette Detail Listing          ", "D"}, {"    Tray Index Summary  ", "T"},
        {"    Filename Index Listing/search ", "F"}, {"    Category Index Listing/search ", "C"},
        {"    Subject Index Listing/search ", "S"}, {"    Title Index Listing/search ", "I"},
        {"    Return to Main Menu", "R"}}},
      {&ShellMenus::labels, 6, "┤ Print Label Menu ├",
       {{"    Cataloged Diskette Labels by DATE   ", "D"},
        {"    Cataloged Diskette Labels by TRAY ", "T"}, {"    Backup Diskette Labels ", "B"},
        {"    Print Label Alignment ", "P"}, {"    Return to Main Menu", "R"}}},
      {&ShellMenus::db_utilities, 6, "┤ Database Utilities Kiv ├",
       {{"    Create New Index file        ", "C"}, {"    Rebuild Data file ", "b"},
        {"    Set new path for database ", "S"}, {"    Create NEW database ", "N"},
        {"    Destroy EXISTING database", "D"}, {"    Return to Main Menu", "R"}}},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.title);
    Window* w = shell_menus.*c.menu;
    const int n = static_cast<int>(c.items.size());
    // A column of -1 asks for centring, which the check of left below confirms.
    ASSERT_EQ(win_show(w, -1, c.row, 1), 0);
    EXPECT_EQ(w->left, (80 - w->width) / 2);
    EXPECT_EQ(w->top, c.row);
    EXPECT_NE(row(c.row).find(c.title), std::string::npos);
    for (int j = 0; j < n; ++j) {
      // The bar hides an item's hot-key colour, so it goes elsewhere first.
      menu_select(w, (j + 1) % n);
      EXPECT_EQ(text(w->left + 2, c.row + 1 + j, static_cast<int>(std::string(c.items[j].text).size())),
                c.items[j].text);
      EXPECT_EQ(hot_key_in(c.row + 1 + j), c.items[j].hot) << j;
    }
    // The row after the last item must be the frame, so an item missing from the table is noticed.
    EXPECT_EQ(text(w->left + 2, c.row + 1 + n, 1), "─");  // no further item
    // Puts the bar back on the first item before the menu is hidden.
    menu_select(w, 0);
    win_hide(w);
  }
}

// The loop runs step by step: when a step's keys are used up, the screen is
// checked and the next step's keys are given.
struct Step {
  std::vector<int> keys;  // BIOS codes
  const char* shown;      // title that must be on screen afterwards
  const char* hidden;     // and one that must not
};

// Gives the full BIOS code, with the character in its low byte.
int k(char c) { return key_for_char(c).bios; }

// The first call of the handler has nothing to check and only gives step 0; the next checks step 0
// and gives step 1, and so on. A step is thus checked when the loop asks for more keys. The last
// step quits, so it is compared only if more input is wanted after that, which is why its texts
// are chosen to match any screen.
void run_steps(const std::vector<Step>& steps) {
  size_t next = 0;
  console_memory_set_exhausted_handler([&] {
    if (next > 0) {
      SCOPED_TRACE(next - 1);
      const Step& done = steps[next - 1];
      bool shown = false, hidden = false;
      for (int r = 0; r < 25; ++r) {
        shown |= console_memory_row_text(r).find(done.shown) != std::string::npos;
        hidden |= console_memory_row_text(r).find(done.hidden) != std::string::npos;
      }
      EXPECT_TRUE(shown) << done.shown;
      EXPECT_FALSE(hidden) << done.hidden;
    }
    if (next < steps.size()) {
      // The low byte is the character: 0x1C0D gives 0x0D, and 0x4800 gives 0, a key without one.
      for (int code : steps[next].keys) console_memory_push_key(KeyEvent{code, code & 0xFF});
      ++next;
    }
  });
  show_main_menu();
  run_main_menu();
  // Fails if the loop ended before all the steps were given.
  EXPECT_EQ(next, steps.size());
  console_memory_set_exhausted_handler(nullptr);
}

TEST_F(ShellMenusTest, MainLoopWalksEverySubMenuAndQuits) {
  const char* main = "DISK Kiv Main";
  // No commands are installed here, so choosing an item that would need one must leave its menu on
  // screen.
  run_steps({
      {{0x011B, 0x4900, k('x')}, main, "Item Selection"},  // Esc and others: nothing
      {{k('t')}, "Item Selection Criteria", main},
      {{0x011B, k('d'), k('f'), 0x4800, 0x1C0D}, "Item Selection Criteria", main},
      {{k('r')}, main, "Item Selection"},
      {{k('I'), k('t'), k('i')}, "Reports Menu", main},
      {{k('r')}, main, "Reports Menu"},
      {{k('l'), k('p')}, "Print Label Menu", main},
      {{k('R')}, main, "Print Label Menu"},
      {{k('d'), k('b'), k('n')}, "Database Utilities Kiv", main},
      {{k('r')}, main, "Database Utilities Kiv"},
      {{k('c'), k('s'), k('h'), 0x4800, 0x1C0D}, main, "Reports Menu"},  // not built yet
      {{k('q')}, "", "DISK Kiv Main ?"},
  });
}

TEST_F(ShellMenusTest, CommandsRunAndTheirMenuComesBack) {
  // Static, so the lambdas below can use it without a capture; it is therefore cleared by hand.
  static std::vector<std::string> log;
  log.clear();
  // Indexes follow the item order: thumb[2] is the third item, Subject, and labels[1] the second,
  // Tray. Each command logs whether its menu is hidden while it runs: the thumb menu and the main
  // menu are, the label menu stays up.
  menu_commands.thumb[2] = [] {
    log.push_back(shell_menus.item_select->level == 0 ? "subject, menu hidden" : "menu shown");
  };
  menu_commands.labels[1] = [] {
    log.push_back(shell_menus.labels->level != 0 ? "tray, menu shown" : "menu hidden");
  };
  menu_commands.catalog = [] {
    log.push_back(shell_menus.main->level == 0 ? "catalog, main hidden" : "main shown");
  };
  run_steps({
      {{k('t'), k('s')}, "Item Selection Criteria", "DISK Kiv Main"},
      {{k('r'), k('l'), k('t')}, "Print Label Menu", "DISK Kiv Main"},
      {{k('r'), k('c')}, "DISK Kiv Main", "Print Label"},
      {{k('q')}, "", "x?x"},
  });
  EXPECT_EQ(log, (std::vector<std::string>{"subject, menu hidden", "tray, menu shown",
                                           "catalog, main hidden"}));
}

class TitleTest : public ToolkitTest {};

TEST_F(TitleTest, AnyKeyEndsItAndIsSwallowed) {
  const std::string before = row(10);
  int windows = 0;
  // Counts the used slots of the window table; an equal count afterwards shows that the title
  // screen freed all it made.
  for (const auto& w : win_state.table) windows += w != nullptr;
  console_memory_push_text("q");
  title_screen();
  EXPECT_EQ(console_memory_keys_left(), 0u);
  int after = 0;
  for (const auto& w : win_state.table) after += w != nullptr;
  EXPECT_EQ(after, windows);
  EXPECT_EQ(row(10), before);
}

// The cycle runs over every colour; none may equal what it is drawn on, or a
// letter (on light cyan) or a rule (on black) vanishes for a frame.
TEST(TitleColours, CycleNeverTakesTheBackgroundColour) {
  for (int background : {11, 0})
    for (int phase = 0; phase < 16; ++phase)
      for (int offset = 0; offset <= 12; ++offset) {
        const int c = title_cycle_colour(phase, offset, background);
        EXPECT_NE(c, background) << phase << '+' << offset;
        EXPECT_TRUE(c >= 0 && c < 16);
      }
  // The plain case: 3 + 2 is 5, which is not the background, so it stays.
  EXPECT_EQ(title_cycle_colour(3, 2, 11), 5);
}

TEST_F(TitleTest, NoRoomForItsWindowsEndsTheProgram) {
  // Uses up the windows until win_create fails, then starts the title screen. All this happens in
  // the child, so the parent's table stays as it was.
  EXPECT_EXIT(
      {
        Window* w = nullptr;
        while (win_create(&w, 1, 1) > 0) {
        }
        title_screen();
      },
      ::testing::ExitedWithCode(255), "");
}

TEST(ShellRunTest, TitleThenMainMenuThenQuitRunsTheShutDown) {
  dos_reset();
  dos_map_drive('E', ::testing::TempDir());
  // Drives count from 0 for A, so 4 is E, and the shell is expected to find five drives.
  ASSERT_EQ(dos_set_drive(4), 0);
  console_open_memory();
  vid_reset();
  win_state.reset();
  shell.reset();
  session.reset();
  shell_menus.reset();
  // The x ends the title screen and is swallowed there; the q reaches the main menu and quits.
  console_memory_push_text("xq");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(shell_main(), 0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\nPlease remember to backup your data files ...\n"), std::string::npos);
  EXPECT_EQ(console_memory_keys_left(), 0u);
  EXPECT_TRUE(console_memory_closed());
  EXPECT_EQ(session.drive_count, 5);
  // This test has no fixture to tidy up after it, so it resets the shared state itself.
  win_state.reset();
  dos_reset();
}

class NoticesTest : public ToolkitTest {};

TEST_F(NoticesTest, NoMatchWaitsThenGivesTheMessageLineBack) {
  shell.reset();
  session.reset();
  ASSERT_EQ(create_program_windows(), 0);
  win_show(session.windows.msgline.win, 0, 22, 1);
  const std::string banner = row(23);
  std::string during;
  // The notice is on screen only while it waits for a key, so the row is copied at that point and
  // the key given afterwards.
  console_memory_set_exhausted_handler([&] {
    during = row(23);
    console_memory_push_text(" ");
  });
  show_no_match();
  // The text is 33 characters long and 47 blanks fill the row to 80, so nothing of the banner may
  // show through.
  EXPECT_EQ(during, " No match FOUND ... Press any key" + std::string(47, ' '));
  EXPECT_EQ(row(23), banner);
  EXPECT_EQ(console_memory_bells(), 2);
  console_memory_set_exhausted_handler(nullptr);
}

}  // namespace
}  // namespace kiv
