/*
 * Runs the database utilities behind their warning and progress windows. The catalog_ functions do
 * the work on the files and report by return value; the util_ functions show the shared windows,
 * call them and tell the user how it ended. A rebuild of the data file is followed by a new index
 * file, because the old index no longer fits the copied data. The windows belong to the session,
 * and write_utility_window_texts must have filled them before a utility shows one.
 */
#include "shell/db_utilities.h"

#include <initializer_list>
#include <string>

#include "catalog/catalog.h"
#include "platform/dos.h"
#include "screen/screen.h"

namespace kiv {

namespace {

// Appended to the data path, so the copy lies beside the real files, as "C:\KIV\kivdat1" does
// beside "C:\KIV\kivdat", and can take their place by renaming.
constexpr const char* kTempName = "\\kivdat1";

Window* index_window() { return session.windows.index_build.win; }

// Cleared to black on white with its separator above the progress row.
void clear_index_window() {
  SharedWindow& s = session.windows.index_build;
  win_fill(s.win, &s.colours, clr_black, clr_white, ' ');
  std::string separator = "├";
  for (int i = 0; i < 38; ++i) separator += "─";
  separator += "┤";
  win_puts(s.win, 0, 4, clr_black, clr_white, separator.c_str());
}

// Clears the whole window first, so a line such as "Press any key" must be written after this
// call.
void show_result(const char* result, int fg) {
  clear_index_window();
  win_puts(index_window(), -1, 3, fg, clr_white, result);
}

// A close that fails makes the whole operation count as failed, even when the steps before it
// succeeded.
bool closed_cleanly(db_handle db) {
  if (db_close(db) == kDbSuccess) return true;
  engine_error_window();
  return false;
}

// Lines centred in the window, one a row from row on.
void put_centred_lines(Window* w, int row, int fg, int bg, std::initializer_list<const char*> lines) {
  for (const char* line : lines) win_puts(w, -1, row++, fg, bg, line);
}

}  // namespace

// The warning texts are written only here; the utilities just show and hide those windows. The
// index window is different: each utility that uses it clears and rewrites it.
void write_utility_window_texts() {
  SharedWindows& s = session.windows;
  clear_index_window();
  put_centred_lines(s.important.win, 1, clr_red, clr_white, {"IMPORTANT!", "Do NOT Interrupt!"});
  Window* r = s.rebuild_warning.win;
  put_centred_lines(r, 2, clr_red, clr_white,
                    {"Rebuilding your database can take a while,", "depending upon the size of the file and the",
                     "speed of this computer.  Once the process has", "been initiated it MUST NOT BE stopped."});
  win_puts(r, -1, 7, clr_black, clr_white, "Knowing this, do you STILL want to REBUILD?");
  win_puts(r, -1, 8, clr_green, clr_white, "<Y>es/<N>o");
  Window* d = s.destroy_warning.win;
  put_centred_lines(d, 1, clr_red, clr_light_cyan,
                    {"This selection will DESTROY the", "current DATABASE, if it exists,",
                     "and WILL NOT BE RECOVERABLE!", "If you DOUBT that you want this",
                     "to occur, PRESS <ESC> key NOW!"});
  // Starts at row 6 because the five lines above fill rows 1 to 5.
  put_centred_lines(d, 6, clr_black, clr_light_cyan, {"Otherwise press <CTRL-D> to continue", "this process ..."});
}

// The indexes are built between db_begin_index_file and db_commit_index_file, and each failure
// closes the database without the commit. The result is -1 even if the user creates a catalogue in
// the dialog, since no index was rebuilt in this call.
int catalog_reindex() {
  if (catalog_check() < 0) {
    (void)catalog_create_dialog();
    return -1;
  }
  db_handle db = db_open(session.settings.db_base_path);
  if (!db) {
    engine_error_window();
    return -1;
  }
  // The new index file takes the old one's place only once every index is
  // in it: a failure or a kill on the way leaves the old one.
  if (db_begin_index_file(db, 512) != kDbSuccess) {
    engine_error_window();
    (void)db_close(db);  // the failure is shown already
    return -1;
  }
  if (catalog_create_indexes(db) < 0) {
    error_beep();
    engine_error_window();
    (void)db_close(db);  // the failure is shown already
    return -1;
  }
  if (db_commit_index_file(db) != kDbSuccess) {
    engine_error_window();
    (void)db_close(db);  // the failure is shown already
    return -1;
  }
  // The new index file is already in place here, but a failed close is still reported as -1.
  return closed_cleanly(db) ? 0 : -1;
}

int catalog_rebuild_data() {
  const std::string temp = std::string(session.settings.data_path) + kTempName;
  const std::string base = session.settings.db_base_path;
  if (db_copy(base.c_str(), temp.c_str(), nullptr, 0) != kDbSuccess) {
    // The error is shown before the unfinished copy is removed, so that the removal cannot change
    // what is reported.
    engine_error_window();
    (void)db_destroy(temp.c_str());
    return 0;
  }
  // Renamed over the old files, never after removing them, both as one step:
  // a crash leaves the old catalogue or the new one.
  if (db_replace(temp.c_str(), base.c_str()) != kDbSuccess) {
    error_window(db_error_message(kDbCannotRename));
    return -1;
  }
  return 1;
}

void util_create_index_file() {
  // Checked before a window opens, so without a usable catalogue there is nothing to hide again.
  if (catalog_check() < 0) return;
  Window* w = index_window();
  clear_index_window();
  win_show(w, -1, 6, 1);
  win_show(session.windows.important.win, -1, 14, 1);
  win_puts(w, -1, 2, clr_blue, clr_white, "   -Building new Indexes-    ");
  const int r = catalog_reindex();
  if (r == 0) {
    show_result("    ALL DONE!    ", clr_red);
    win_puts(w, -1, 5, clr_black, clr_white, "    -Press any key-    ");
  } else {
    show_result("    ABORTING!    ", clr_blue);
    win_puts(w, -1, 5, clr_blue, clr_white, "    -Press any key-    ");
  }
  key_wait();
  // Leaves the shared window blank for its next user.
  clear_index_window();
  win_hide(w);
  win_hide(session.windows.important.win);
}

int util_rebuild_data_file() {
  if (catalog_check() < 0) return -1;
  Window* w = index_window();
  Window* warning = session.windows.rebuild_warning.win;
  clear_index_window();
  win_show(w, -1, 6, 1);
  win_show(warning, 5, 3, 1);
  beep();
  // A refusal is not a failure: nothing has been touched yet and the result is 0.
  if (ask_yes_no(Refusal::kSilent) == YesNo::kNo) {
    win_hide(warning);
    win_hide(w);
    return 0;
  }
  win_hide(warning);
  win_show(session.windows.important.win, -1, 14, 1);
  beep();
  win_puts(w, -1, 2, clr_blue, clr_white, "Attempting to build new file-");
  bool done = false;
  // Only 1 means that new data is in place and needs an index. With 0 or -1 the old files stay, so
  // the index is left alone and the run ends as aborted.
  if (catalog_rebuild_data() == 1) {
    win_puts(w, -1, 2, clr_blue, clr_white, "   New Data file constructed!   ");
    win_puts(w, -1, 3, clr_red, clr_white, "   Attempting to re-build Index-   ");
    done = catalog_reindex() == 0;
  }
  show_result(done ? "ALL DONE!" : "ABORTING!", clr_blue);
  win_puts(w, -1, 5, clr_black, clr_white, "    -Press any key-    ");
  key_wait();
  // After a failure the text stays in the hidden window; the utilities that show this window clear
  // it first.
  if (done) clear_index_window();
  win_hide(w);
  win_hide(session.windows.important.win);
  return done ? 0 : -1;
}

namespace {

// The warning, then Ctrl-D does it and Esc leaves it; other keys only beep.
void behind_destroy_warning(bool (*operation)()) {
  // The operation is a plain function pointer, so the lambdas passed in cannot capture and read
  // the session instead. It is tried once; a failure waits for a key so that the error can be read
  // before the warning closes.
  Window* w = session.windows.destroy_warning.win;
  win_show(w, -1, 5, 1);
  for (;;) {
    const int key = key_wait();
    if (key == kKeyEsc) break;
    if (key != kKeyCtrlD) {
      error_beep();
      continue;
    }
    if (!operation()) {
      engine_error_window();
      key_wait();
    }
    break;
  }
  win_hide(w);
}

}  // namespace

void util_create_catalog() {
  behind_destroy_warning([] { return catalog_create() == 0; });
}

void util_destroy_catalog() {
  behind_destroy_warning([] { return db_destroy(session.settings.db_base_path) == kDbSuccess; });
}

}  // namespace kiv
