// A memory console with the shared windows the catalogue's operations show,
// a scratch directory as drive C: and a fresh engine.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

#include "catalog/catalog.h"
#include "engine/db_check.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "screen/key_steps.h"
#include "screen/toolkit_fixture.h"

namespace kiv {

class CatalogTest : public ToolkitTest, protected KeySteps {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    catalog_reset();
    ASSERT_EQ(create_shared_windows(), 0);
    win_show(session.windows.msgline.win, 0, kMsgLineTop, 1);

    std::string pattern = (std::filesystem::temp_directory_path() / "kivcatXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    db_reset();
    dos_reset();
    dos_map_drive('C', dir);
    ASSERT_EQ(dos_set_drive(2), 0);
    set_data_path("C:\\DATA");
  }
  void TearDown() override {
    console_memory_set_exhausted_handler(nullptr);
    db_reset();
    dos_reset();
    catalog_reset();
    ToolkitTest::TearDown();
    std::filesystem::remove_all(dir);
  }

  static void set_data_path(const char* path) {
    std::snprintf(session.settings.data_path, sizeof session.settings.data_path, "%s", path);
    std::snprintf(session.settings.db_base_path, sizeof session.settings.db_base_path, "%s\\kivdat",
                  path);
  }


  static bool on_screen(const std::string& text) {
    for (int r = 0; r < 25; ++r)
      if (console_memory_row_text(r).find(text) != std::string::npos) return true;
    return false;
  }
  static std::string window_row(const Window* w, int row) {
    std::string bytes;
    for (int c = 0; c < w->width; ++c)
      bytes += static_cast<char>(cell_char(w->cells[row * w->width + c]));
    return cp437_to_utf8(bytes);
  }
  // The cell column at which text (UTF-8) stands in a window's row, or npos;
  // a border's characters take more than one byte, so bytes do not count.
  static size_t column_of(const Window* w, int row, const std::string& text) {
    std::string cells;
    for (int c = 0; c < w->width; ++c) cells += static_cast<char>(cell_char(w->cells[row * w->width + c]));
    return cells.find(utf8_to_cp437(text));
  }
  // n cells of a window's row from column col, as UTF-8.
  static std::string window_text(const Window* w, int col, int row, int n) {
    std::string bytes;
    for (int c = col; c < col + n && c < w->width; ++c)
      bytes += static_cast<char>(cell_char(w->cells[row * w->width + c]));
    return cp437_to_utf8(bytes);
  }
  // count cells of screen row r from column c, as UTF-8.
  static std::string screen_text(int c, int r, int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += static_cast<char>(cell_char(console_get(c + i, r)));
    return cp437_to_utf8(bytes);
  }

  // Host path of a file in the scratch directory.
  std::filesystem::path host(const std::string& rel) const { return std::filesystem::path(dir) / rel; }

  std::string dir;
};

}  // namespace kiv
