// The detail step of the cataloguing: one entry record per directory entry,
// each with an optional comment, and on an update the records of vanished
// entries removed.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "catalog/cataloging.h"
#include "catalog/errors.h"
#include "catalog/form_fields.h"
#include "catalog/mode_line.h"
#include "catalog/records.h"
#include "catalog/field_text.h"
#include "catalog/medium_records.h"
#include "catalog/schema.h"
#include "catalog/session.h"
#include "screen/screen.h"

namespace kiv {

namespace {

constexpr int kEscBits = 0x1F;             // ESC, ";", "[" and "{" alike
constexpr int kCommentWidth = 55;
constexpr int kCommentIndex = 5;           // the comment's index in its form
constexpr int kStatusRow = 23;
constexpr int kSpinnerCol = 76;
constexpr char kSpinner[] = "\\|/-";

CatalogFields& form_record() { return catalog_fields(); }
Window* heading() { return session.windows.file_heading.win; }
const char* const* all_values() { return field_buffers(); }

void show_completed(const char* format, int percent) {
  win_printf(heading(), -1, 0, clr_blue, clr_white, format, percent, '%');
}

int ask_comments() {
  msg_line("Do you want to add COMMENTS with each file? <Y/N>");
  if (ask_yes_no() == YesNo::kNo) return 0;
  msg_line("");
  return 1;
}

enum class Next { kStore, kSkip, kEnd };

// Comments on: the user saves the entry with a comment, skips it or ends.
Next ask_entry_comment() {
  msg_line("<ENTER> saves │ <SPACE> skips │ <ESC> cancel");
  for (;;) {
    const int key = key_wait();
    if (key == ' ' || key == 'C' || key == 'c') return Next::kSkip;
    if (key == kKeyEsc) return Next::kEnd;
    if (key == kKeyEnter) break;
    error_beep();
  }
  Window* box = session.windows.comments.win;
  win_show(box, -1, 17, 1);
  msg_line("Enter comment for this FILE ...");
  // Only Enter (a move to the field after) saves; every other way out but
  // Esc edits the comment again.
  FieldAnswer answer;
  do {
    answer = prompt_field(18, 12, kCommentWidth, form_record().comment2, kInputText, kCommentIndex, kNoCaret,
                          kFormCycle);
  } while (!(answer.moved() && answer.next == kCommentIndex + 1) && answer.command != FieldCommand::kEsc);
  win_hide(box);
  return answer.command == FieldCommand::kEsc ? Next::kEnd : Next::kStore;
}

// Comments off: a waiting ESC asks whether to stop; other keys are dropped.
bool abort_requested() {
  while (key_poll()) {
    const int code = key_state.last_key;
    if (code < 0 || (code & kEscBits) != kKeyEsc) continue;
    msg_line("Abort selected ... Are You SURE? <Y/N>");
    if (ask_yes_no() == YesNo::kYes) return true;
  }
  return false;
}

bool same(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
    if (!*a) return true;
  }
}

// Puts by_filename on this diskette's stored record of the entry in the
// field buffers and answers it (its comment included), or nothing.
std::optional<CatalogFields> find_entry_record() {
  db_handle db = session.catalog_db;
  index_handle ix = session.ix.by_filename;
  const CatalogFields& r = form_record();
  const Key key{{r.filename, r.rec_type, nullptr, nullptr}};
  if (db_find(db, ix, key.list()) != kDbExact) return std::nullopt;
  do {
    int16_t size = 0;
    if (db_record_size(db, ix, &size) != kDbSuccess) return std::nullopt;
    if (size < kMaxRecordSize) {
      // A failing read only means the entry is added anew.
      const LoadedRecord loaded = read_current_record(db, ix, EngineErrors::kQuiet);
      if (!loaded.ok()) return std::nullopt;
      const CatalogFields& e = loaded.record;
      if (std::tolower(static_cast<unsigned char>(e.type[0])) ==
              std::tolower(static_cast<unsigned char>(r.type[0])) &&
          same(e.diskno, r.diskno) && same(e.filename, r.filename) && same(e.disktray, r.disktray))
        return e;
    }
  } while (db_next(db, ix) == kDbSuccess && db_key_equals(db, ix, key.list()) == 1);
  return std::nullopt;
}

// Whether DOS still lists the entry in the directory read. "." and ".."
// cannot be asked for by name (the path would mean the directory itself or
// its parent), so the directory's listing is searched for them.
bool entry_exists(const std::string& where, const char* name) {
  DosFindRecord found{};
  const bool dots = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
  if (!dots) return dos_find_first((where + name).c_str(), kAttrAll, found) == 0;
  for (int rc = dos_find_first((where + "*.*").c_str(), kAttrAll, found); rc == 0;
       rc = dos_find_next(found))
    if (std::strcmp(found.name, name) == 0) return true;
  return false;
}

// An update rewrites the whole record, so the comment the user once typed
// is put in the buffer first: it is what the comment field offers and what
// is stored when nothing new is typed.
void take_stored_comment() {
  const std::optional<CatalogFields> stored = find_entry_record();
  set_field(form_record().comment2, stored ? stored->comment2 : "");
}

}  // namespace

Stored store_entry() {
  CatalogingState& c = cataloging;
  CatalogFields& r = form_record();
  db_handle db = session.catalog_db;
  if (c.spinner > 3) c.spinner = 0;

  if (c.updating && find_entry_record().has_value()) {
    scr_puts(0, kStatusRow, clr_black, clr_white,
             "Modifying ....Please wait...   <ESC> cancel             ");
    set_field(r.rec_type, "R");
    if (db_modify(db, session.ix.by_filename, all_values()) != kDbSuccess) {
      error_beep();
      engine_error_window();
      msg_line("");
    }
  } else {
    scr_puts(0, kStatusRow, clr_black, clr_white,
             "Adding ....Please wait......   <ESC> cancel                  ");
    if (!add_entry_record(db)) {
      error_beep();
      engine_error_window();
      msg_line("");
      return Stored::kFailed;
    }
    show_mode_line(++session.record_count, "ADD");
  }

  c.percent = 100 * c.entry_index / c.total;
  if (c.percent >= 90 && c.entry_index == c.total - 1) c.percent = 100;
  // The volume label is counted as neither file nor directory.
  if (c.percent > 100) c.percent = 100;
  scr_printf(kSpinnerCol, kStatusRow, clr_black, clr_white, "[%c]", kSpinner[c.spinner++]);
  if (c.redraw >= 2 || c.entry_index == 1 || c.entry_index == 2) {
    show_completed("══╡ %.2d%c Completed ╞═", c.percent);
    c.redraw = 0;
  } else {
    ++c.redraw;
  }
  end_entry_record();
  ++c.entry_index;
  return Stored::kStored;
}

int32_t catalog_entries(int32_t count) {
  CatalogingState& c = cataloging;
  session.record_count = count;
  c.spinner = c.redraw = c.percent = 0;
  c.entry_index = 1;
  c.total = std::atoi(form_record().no_files) + std::atoi(form_record().no_dir);
  if (c.total == 0) c.total = 1;

  Window* h = heading();
  show_completed("══╡ %.2d%c Completed ╞═", 0);
  win_puts(h, 2, 3, clr_black, clr_white, std::string(69, ' ').c_str());
  begin_entry_records();
  c.comments = ask_comments();
  win_show(h, -1, 12, 1);

  DosFindRecord e{};
  for (int rc = dos_find_first(c.filter, kAttrAll, e); rc == 0; rc = dos_find_next(e)) {
    entry_to_buffers(e);
    if (c.updating) take_stored_comment();
    else form_record().comment2[0] = '\0';
    if (c.comments) {
      const Next next = ask_entry_comment();
      if (next == Next::kEnd) break;
      if (next == Next::kSkip) continue;
    } else if (c.entry_index > 1 && abort_requested()) {
      break;
    }
    if (store_entry() == Stored::kFailed) {
      diskette_unit_failed();
      win_hide(h);
      return session.record_count;
    }
  }

  if (c.updating) {
    msg_line("Verifying disk contents .... ");
    verify_entries();
    msg_line("");
  }
  // COMPLETE means stored: the diskette's unit is committed first.
  if (!diskette_unit_commit()) {
    win_hide(h);
    return session.record_count;
  }
  show_completed("══╡ %3d%c Completed ╞═", 100);
  beep();
  notice("Cataloging of this diskette COMPLETE ... Press any key ", AfterNotice::kKeep);
  win_hide(h);
  return session.record_count;
}

void verify_entries() {
  CatalogFields& r = form_record();
  db_handle db = session.catalog_db;
  index_handle ix = session.ix.entries_by_disk;
  set_field(r.rec_type, "R");
  // Drive and directory of the filter: everything up to its last separator.
  const std::string filter = cataloging.filter;
  const std::size_t cut = filter.find_last_of("\\:");
  const std::string where = cut == std::string::npos ? "" : filter.substr(0, cut + 1);
  const std::string diskno = r.diskno, disktray = r.disktray;
  const Key key = entries_by_disk_key(diskno.c_str(), disktray.c_str());

  CatalogFields entry{};
  int rc = db_find(db, ix, key.list());
  while ((rc == kDbExact || rc == kDbGreater || rc == kDbSuccess) &&
         db_key_equals(db, ix, key.list()) == 1) {
    const LoadedRecord loaded = read_current_record(db, ix);
    if (loaded.rc == kDbFailure) break;
    if (loaded.ok()) entry = loaded.record;
    // A record without a name cannot be checked, so it stays.
    if (!entry.filename[0] || entry_exists(where, entry.filename)) {
      rc = db_next(db, ix);
      continue;
    }
    if (db_delete(db, ix) != kDbSuccess) {
      engine_error_window();
      break;
    }
    show_mode_line(--session.record_count, "DEL");
    rc = kDbSuccess;  // the record after the deleted one is current
  }
  show_mode_line(session.record_count, "ADD");
}

}  // namespace kiv
