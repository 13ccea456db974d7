/*
 * Runs the shell's start, main loop and shutdown on a memory console and checks the screen, the
 * shared windows and the state left behind. The fixture clears the global console, window,
 * session, configuration and engine state, then maps a fresh directory as C: with C:\DATA current.
 * A test queues its keys first, because shell_startup waits for one at the title screen, and then
 * calls shell_startup, where -1 means carry on and 255 is an exit status. What the user sees is
 * read back from the console, and the looks of hidden windows from their own cells.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "engine/engine.h"
#include "shell/commands.h"
#include "shell/config.h"
#include "shell/dos_shell.h"
#include "dirbrowse/dirbrowse.h"
#include "shell/main_menu.h"
#include "shell/shell.h"

namespace kiv {
namespace {

// A console cell holds the code page 437 character in its low byte and the colours above it, so
// the mask keeps the character and attr shifts it away. The result is UTF-8, to compare with the
// literals in the tests.
std::string text(int col, int row, int n) {
  std::string bytes;
  for (int i = 0; i < n; ++i) bytes += static_cast<char>(console_get(col + i, row) & 0xFF);
  return cp437_to_utf8(bytes);
}
int attr(int col, int row) { return console_get(col, row) >> 8; }
// Reads the window's cells, not the screen, so it also works on hidden windows. The column counts
// from the window's left edge, shadow included.
std::string row_text(const Window* w, int row, int col, int n) {
  std::string bytes;
  for (int i = 0; i < n; ++i) bytes += static_cast<char>(w->cells[row * w->width + col + i] & 0xFF);
  return cp437_to_utf8(bytes);
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    console_open_memory();
    vid_reset();
    win_state.reset();
    shell.reset();
    session.reset();
    config.reset();
    db_reset();
    // ctest runs the cases side by side, so each gets its own directory.
    root = std::filesystem::path(::testing::TempDir()) /
           ("kiv_startup_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            "_" + std::to_string(std::random_device{}()));
    // Clears leftovers before DATA is made, as the change to C:\DATA below needs it to exist.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "DATA");
    dos_reset();
    // The order matters: the drive is mapped, then made current (2 is C:), and then the directory
    // is entered.
    dos_map_drive('C', root.string());
    dos_set_drive(2);
    ASSERT_EQ(dos_chdir("C:\\DATA"), 0);
  }
  void TearDown() override {
    win_state.reset();
    std::filesystem::remove_all(root);
  }
  std::filesystem::path root;
};

TEST_F(Startup, ShowsTheBackdropAndTheMessageLine) {
  console_memory_push_code('x');  // ends the title screen
  // -1 tells the caller to go on to the main loop; the failing start at the end of these tests
  // gives 255 instead.
  ASSERT_EQ(shell_startup(), -1);
  EXPECT_EQ(text(0, 0, 80), std::string(80, ' '));
  EXPECT_EQ(attr(0, 0), 0x0E);  // the cleared start-up screen shows through
  EXPECT_EQ(text(0, 1, 3), "┌──");
  EXPECT_EQ(text(77, 21, 3), " ├┘");  // the date closes the path status line
  EXPECT_EQ(text(0, 2, 9), "│ *      ");
  EXPECT_EQ(text(0, 4, 7), "│     *");
  EXPECT_EQ(text(76, 18, 4), "  *│");  // window row 17 ends in a star at column 78
  EXPECT_EQ(attr(0, 1), 0x70);
  EXPECT_EQ(attr(2, 2), 0x10);
  EXPECT_EQ(attr(40, 3), 0x10);
  EXPECT_EQ(text(0, 22, 2), "╔═");
  EXPECT_EQ(text(78, 24, 2), "═╝");
  EXPECT_NE(text(0, 23, 80).find("DISK Kiv"), std::string::npos);
  EXPECT_EQ(attr(40, 23), 0x70);
  EXPECT_FALSE(console_cursor_visible());
  EXPECT_EQ(video_state.blink, 0);
  // Every other shared window exists, hidden.
  for (const SharedWindow* s : {&session.windows.index_build, &session.windows.important, &session.windows.prompt,
                                &session.windows.rebuild_warning, &session.windows.progress, &session.windows.destroy_warning,
                                &session.windows.catalog_form, &session.windows.file_heading, &session.windows.disk_info,
                                &session.windows.comments, &session.windows.backup_info}) {
    // A null window would crash the level check below, so the test stops here.
    ASSERT_NE(s->win, nullptr);
    EXPECT_EQ(s->win->level, 0);
  }
}

TEST_F(Startup, SharedWindowsGetTheirLooksAndFixedTexts) {
  console_memory_push_code('x');
  ASSERT_EQ(shell_startup(), -1);
  const Window* progress = session.windows.progress.win;
  EXPECT_EQ(progress->width, 31);
  // Side 3 puts the shadow in the window's column 0, which moves the box to column 1. Row 1
  // therefore starts with a full block and then the border.
  EXPECT_EQ(progress->shadow_side, 3);
  EXPECT_EQ(row_text(progress, 0, 1, 3), "╒══");
  EXPECT_EQ(row_text(progress, 1, 0, 2), "█│");
  EXPECT_EQ(row_text(progress, 1, 7, 17), "Record(s) printed");
  EXPECT_EQ(row_text(progress, 2, 1, 2), "├─");
  // Row 1, column 7 of a window 31 cells wide is the R of "Record(s) printed".
  EXPECT_EQ(progress->cells[1 * 31 + 7] >> 8, 0xB0);  // black on light cyan
  const Window* backup = session.windows.backup_info.win;
  EXPECT_EQ(row_text(backup, 0, 24, 21), "┤ Backup Label Info ├");
  EXPECT_EQ(row_text(backup, 5, 27, 16), "┤ <ESC> cancel ├");
  EXPECT_EQ(row_text(backup, 2, 1, 19), "# disks in backup: ");
  EXPECT_EQ(row_text(session.windows.prompt.win, 0, 18, 29), "╡ Report Selection Criteria ╞");
  EXPECT_EQ(session.windows.prompt.win->shadow_side, 4);
  EXPECT_EQ(row_text(session.windows.file_heading.win, 1, 5, 8), "Filename");
  EXPECT_EQ(session.windows.important.win->cells[0] >> 8, 0x74);  // red on white
}

TEST_F(Startup, EverySharedWindowHasItsSizeBorderColoursAndShadow) {
  console_memory_push_code('x');
  ASSERT_EQ(shell_startup(), -1);
  struct Case {
    const char* name;
    // A reference is enough, since the session's windows outlive the table.
    const SharedWindow& s;
    int width, height;
    const char* top_left;  // corner of the box, inside any shadow
    int border_attr, client_attr, shadow_side;
  };
  const Case cases[] = {
      {"msgline", session.windows.msgline, 80, 3, "╔", 0x70, 0x70, 0},
      {"backdrop", session.windows.backdrop, 80, 21, "┌", 0x70, 0x10, 0},
      {"index building", session.windows.index_build, 41, 8, "┌", 0x70, 0x70, 4},
      {"important", session.windows.important, 24, 4, "╔", 0x74, 0x74, 0},
      {"prompt", session.windows.prompt, 65, 6, "╔", 0x70, 0x70, 4},
      {"rebuild warning", session.windows.rebuild_warning, 55, 12, "╓", 0x70, 0x70, 3},
      {"progress", session.windows.progress, 31, 6, "╒", 0xB0, 0xB0, 3},
      {"destroy warning", session.windows.destroy_warning, 40, 10, "╒", 0xB4, 0xB4, 3},
      {"catalog form", session.windows.catalog_form, 64, 8, "╔", 0x70, 0x70, 3},
      {"file heading", session.windows.file_heading, 76, 6, "╒", 0x71, 0x71, 3},
      {"disk information", session.windows.disk_info, 65, 9, "╒", 0x70, 0x70, 3},
      {"comments", session.windows.comments, 65, 3, "╒", 0x70, 0x70, 0},
      {"backup label info", session.windows.backup_info, 70, 6, "┌", 0x70, 0x70, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Window* w = c.s.win;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->width, c.width);
    EXPECT_EQ(w->height, c.height);
    EXPECT_EQ(w->shadow_side, c.shadow_side);
    // A shadow on side 3 takes the leftmost column, so the corner is at column 1; with side 4 or
    // none it is at column 0.
    const int box_col = c.shadow_side == 3 ? 1 : 0;
    EXPECT_EQ(row_text(w, 0, box_col, 1), c.top_left);
    EXPECT_EQ(w->cells[box_col] >> 8, c.border_attr);
    // client points at the first cell inside the border, but its rows are still a full window
    // width apart. This picks the first cell of the last client row.
    const Cell last_client = w->client[(w->client_height - 1) * w->width];
    EXPECT_EQ(last_client >> 8, c.client_attr);
    if (c.shadow_side) {
      // Full blocks, black: the bottom strip's cell next to the left or right end.
      const Cell shadow = w->cells[(w->height - 1) * w->width + 1];
      // Comparing the whole cell checks the colours too: 219 has a zero attribute byte, black on
      // black.
      EXPECT_EQ(shadow, 219) << std::hex << shadow;
    }
  }
}

TEST_F(Startup, QuitEndsTheRunWithTheReminderAndTheStartDirectory) {
  console_memory_push_code('x');
  ASSERT_EQ(shell_startup(), -1);
  // Moves away from the start directory, so that the check for DATA below shows shutdown went back
  // there.
  ASSERT_EQ(dos_chdir("C:\\"), 0);
  console_memory_push_code('q');  // "QUIT to DOS"
  shell_main_loop();
  // Both queued keys were used: x by the title screen and q by the menu.
  EXPECT_EQ(console_memory_keys_left(), 0u);
  ::testing::internal::CaptureStdout();
  shell_shutdown();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\nPlease remember to backup your data files ...\n");
  EXPECT_TRUE(console_memory_closed());
  EXPECT_EQ(session.windows.backdrop.win->level, 0);
  EXPECT_EQ(session.windows.msgline.win->level, 0);
  EXPECT_EQ(text(0, 23, 80), std::string(80, ' '));
  EXPECT_TRUE(console_cursor_visible());
  std::string cwd;
  ASSERT_EQ(dos_get_cwd(0, cwd), 0);
  // The path comes back without a drive or a leading backslash, so C:\DATA reads as DATA.
  EXPECT_EQ(cwd, "DATA");
  EXPECT_EQ(dos_get_drive(), 2);
}

TEST_F(Startup, ReadsTheConfigurationAndBindsTheShellCommands) {
  {
    // Written to the current directory before the start, which is when the configuration is read.
    // The block closes the file first.
    std::FILE* f = std::fopen((root / "DATA" / "KIVCF.INI").c_str(), "w");
    std::fputs("C:\\CAT 2 4 0", f);
    std::fclose(f);
  }
  install_menu_commands();
  console_memory_push_code('x');
  ASSERT_EQ(shell_startup(), -1);
  // The first word of the file is a directory, and the catalogue's base name is added to it:
  // C:\CAT becomes C:\CAT\kivdat.
  EXPECT_STREQ(session.settings.db_base_path, "C:\\CAT\\kivdat");
  EXPECT_NE(text(0, 1, 80).find("Selected printer is Tandy DMP200"), std::string::npos);
  EXPECT_NE(text(0, 1, 80).find("Label= 3.5 x 1-7/16"), std::string::npos);
  EXPECT_NE(text(0, 21, 80).find("Current Data path is C:\\CAT"), std::string::npos);
  EXPECT_EQ(menu_commands.setup, &setup_menu);
  EXPECT_EQ(menu_commands.dos_shell, &dos_shell);
  for (MenuCommand c : menu_commands.db_utilities) EXPECT_NE(c, nullptr);
  // The engine is up with its pool: a second start is refused.
  EXPECT_EQ(db_initialize(22, 512), -1);
  EXPECT_EQ(db_error(), kDbAlreadyInitialized);
}

// The browser leaves alone the catalogue's files, its journal among them
// while none is there: a file copied under the journal's name would be
// played back into the catalogue at the next open.
TEST_F(Startup, TheBrowserKnowsTheCataloguesOwnFilesAndItsJournal) {
  install_menu_commands();
  // Set after install_menu_commands, so the own-file check has to look at these settings when it
  // is called. shell_startup is not run in this test.
  std::snprintf(session.settings.db_base_path, sizeof session.settings.db_base_path, "C:\\DATA\\kivdat");
  config.config_file = "C:\\DATA\\kivcf.ini";
  // KIVDAT.JNL is left out on purpose: its name must be known before the file exists. OTHER.JNL
  // exists and still does not belong to the catalogue.
  for (const char* name : {"KIVDAT.DB", "KIVDAT.IDX", "KIVCF.INI", "OTHER.JNL"}) std::ofstream(root / "DATA" / name) << "x";
  ASSERT_NE(dir_state.own_file, nullptr);
  struct Case {
    const char* path;
    bool own;
  } cases[] = {
      {"C:\\DATA\\KIVDAT.DB", true},   {"C:\\DATA\\kivdat.idx", true}, {"C:\\DATA\\KIVCF.INI", true},
      {"C:\\DATA\\KIVDAT.JNL", true},  {"c:\\data\\kivdat.jnl", true}, {"KIVDAT.JNL", true},
      {"C:\\DATA\\OTHER.JNL", false},  {"C:\\DATA\\KIVDAT1.JNL", false}, {"C:\\KIVDAT.JNL", false},
  };
  for (const Case& c : cases) EXPECT_EQ(dir_state.own_file(c.path), c.own) << c.path;
  // The answer must stay the same once the journal is there.
  std::ofstream(root / "DATA" / "KIVDAT.JNL") << "a change under way";
  EXPECT_TRUE(dir_state.own_file("C:\\DATA\\KIVDAT.JNL"));
}

TEST_F(Startup, DosShellHandsTheTerminalOverAndBringsTheMenuBack) {
  // A command that ends at once stands in for the user's shell, so dos_shell returns without
  // input.
  setenv("COMSPEC", "/bin/true", 1);
  console_memory_push_code('x');
  ASSERT_EQ(shell_startup(), -1);
  // Two rows, from the top of the backdrop and from the menu area, are kept to compare after the
  // return.
  const std::string before_top = text(0, 1, 80), before_menu = text(0, 5, 80);
  const int suspends = console_memory_suspends();
  ::testing::internal::CaptureStdout();
  dos_shell();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nType 'EXIT' to return to DISK Kiv\n");
  // Counts from the value before the call, since only the change belongs to dos_shell.
  EXPECT_GT(console_memory_suspends(), suspends);
  EXPECT_EQ(text(0, 1, 80), before_top);
  EXPECT_EQ(text(0, 5, 80), before_menu);
  EXPECT_NE(text(0, 23, 80).find("DISK Kiv"), std::string::npos);
  EXPECT_EQ(shell_menus.main->level, 1);
  // The environment belongs to the process, so a later case in the same run would otherwise
  // inherit the command.
  unsetenv("COMSPEC");
}

TEST_F(Startup, NoRoomForTheWindowsEndsWithStatus255) {
  Window* w = nullptr;
  // Uses up the room with 250 one-cell windows, so that start-up cannot create its own. Each call
  // must succeed, or the failure would come from this loop and not from shell_startup. The pointer
  // is overwritten each time because the windows are not used.
  for (int i = 0; i < 250; ++i) ASSERT_GT(win_create(&w, 1, 1), 0);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(shell_startup(), 255);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\n\nNot enough memory\n");
  // The failing path has to give the terminal back too, not just return a status.
  EXPECT_TRUE(console_memory_closed());
}

}  // namespace
}  // namespace kiv
