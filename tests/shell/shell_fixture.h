// The shell's windows on a memory console, a scratch directory as drive C:
// started in C:\START, a fresh engine, settings and printer state.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "catalog/catalog.h"
#include "engine/db_check.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "screen/key_steps.h"
#include "print/print.h"
#include "shell/config.h"
#include "shell/main_menu.h"
#include "shell/shell.h"

namespace kiv {

// Copies text into a field buffer, cut to fit.
template <std::size_t N>
void put(char (&buffer)[N], const std::string& text) {
  // N - 1 keeps a place for the terminator: with N = 8, seven characters are copied whole and
  // eight are cut to seven.
  const std::size_t n = text.size() < N ? text.size() : N - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

class ShellTest : public ::testing::Test, protected KeySteps {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kivshXXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real directory name after
    // this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    std::filesystem::create_directories(host("START"));
    console_open_memory();
    program_reset();
    dos_map_drive('C', dir);
    // Drives count from 0 for A:, so 2 is C:. The drive must be mapped and START must exist before
    // this call and the next.
    ASSERT_EQ(dos_set_drive(2), 0);
    ASSERT_EQ(dos_chdir("C:\\START"), 0);
    ASSERT_GE(vid_init(), 0);
    scr_clear(14, 0);
    scr_capture(80, 25);
    ASSERT_EQ(create_program_windows(), 0);
    win_show(session.windows.backdrop.win, 0, 1, 1);
    win_show(session.windows.msgline.win, 0, kMsgLineTop, 1);
  }
  void TearDown() override {
    // A test's handler may capture its locals, which no longer exist here.
    console_memory_set_exhausted_handler(nullptr);
    program_reset();
    std::filesystem::remove_all(dir);
  }

  static void press(const char* keys) { console_memory_push_text(keys); }

  static bool on_screen(const std::string& text) {
    for (int r = 0; r < 25; ++r)
      if (console_memory_row_text(r).find(text) != std::string::npos) return true;
    return false;
  }
  // Reads the window's own cells, stored row after row, so it does not matter whether the window
  // is hidden or covered; on_screen sees just what the console shows.
  static std::string window_row(const Window* w, int row) {
    std::string bytes;
    for (int c = 0; c < w->width; ++c) bytes += static_cast<char>(cell_char(w->cells[row * w->width + c]));
    return cp437_to_utf8(bytes);
  }

  // rel is taken below the directory mapped as C:, so START/A.TXT is C:\START\A.TXT. A leading
  // slash would make the path operator drop dir.
  std::filesystem::path host(const std::string& rel) const { return std::filesystem::path(dir) / rel; }
  std::string read_host(const std::string& rel) const {
    std::ifstream in(host(rel), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void write_host(const std::string& rel, const std::string& bytes) const {
    std::ofstream out(host(rel), std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  std::string dir;
};

}  // namespace kiv
