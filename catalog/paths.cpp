/*
 * Makes a DOS path one directory at a time, reporting a failure with a beep and a notice over the
 * message line.
 */
#include "catalog/paths.h"

#include <cstring>
#include <string>

#include "catalog/session.h"
#include "platform/dos.h"
#include "screen/screen.h"

namespace kiv {

namespace {

int path_error() {
  error_beep();
  notice_over(session.windows.msgline.win, "Path not found/Unable to create directory ...", AfterNotice::kKeep);
  return -1;
}

}  // namespace

int make_dir(const char* path) {
  if (!path || std::strlen(path) > kMaxPathLength) return path_error();
  // Changing directory doubles as the test for existence, so a directory that is already there
  // becomes the current one.
  if (dos_chdir(path) == 0) return 0;
  if (dos_mkdir(path) == 0) return 0;
  return path_error();
}

int make_path(const char* path) {
  if (!path || std::strlen(path) > kMaxPathLength) {
    (void)path_error();
    error_beep();
    return -1;
  }
  const std::string p = path;
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    // Cuts before each backslash except one after a drive colon: D:\DATA\CAT skips D: and makes
    // D:\DATA here, the full path after the loop.
    if (p[i + 1] != '\\' || p[i] == ':') continue;
    if (make_dir(p.substr(0, i + 1).c_str()) < 0) {
      error_beep();
      return -1;
    }
  }
  if (make_dir(path) < 0) {
    error_beep();
    return -1;
  }
  return 0;
}

}  // namespace kiv
