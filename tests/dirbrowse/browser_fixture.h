// A memory console, the DOS defaults and a scratch directory mapped as X:,
// for scripted runs of the browser.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "dirbrowse/dirbrowse.h"
#include "platform/exec.h"
#include "platform/fixture.h"
#include "screen/toolkit_fixture.h"

namespace kiv {

using test::EnvVar;

class BrowserTest : public ToolkitTest {
 protected:
  test::DosReset dos;
  test::TempDir t;
  void SetUp() override {
    ToolkitTest::SetUp();
    dir_state.reset();
    dos_set_terminal_hooks(console_suspend, console_resume);
    dos_map_drive('X', t.path);
    ASSERT_EQ(dos_set_drive('X' - 'A'), 0);
  }
  void TearDown() override {
    dir_state.reset();
    dos_set_terminal_hooks(nullptr, nullptr);
    ToolkitTest::TearDown();
  }
  void script(const std::string& name, const std::string& body) const {
    t.file(name, "#!/bin/sh\n" + body);
    chmod(t.at(name).c_str(), 0755);
  }
  static bool on_screen(const std::string& s) {
    for (int r = 0; r < 25; ++r)
      if (row(r).find(s) != std::string::npos) return true;
    return false;
  }
  // Rows 0..last as text, to see that a screen came back as it was.
  static std::string rows_text(int last) {
    std::string all;
    for (int r = 0; r <= last; ++r) all += row(r) + "\n";
    return all;
  }
};

}  // namespace kiv

namespace kiv {

// A host time stamp for a local date and time.
inline time_t local_time(int year, int month, int day, int hour, int minute) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

// Names of the entry table, in listing order.
inline std::vector<std::string> listed_names() {
  std::vector<std::string> names;
  for (const ListingEntry* e : dir_state.table) names.push_back(e->found.name);
  return names;
}

}  // namespace kiv
