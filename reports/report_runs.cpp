/*
 * Walks a catalogue index and prints the records it selects. A whole run starts with
 * prn_start_run, asks the user to ready the printer, positions the index by key, loads each record
 * into the field buffers before printing it, and hands its result to prn_end_run. The index
 * position, the field buffers, report_state and prn_state are shared by these steps, so a load
 * replaces whatever an earlier step was reading. Inside, 0 stands for a finished or declined run
 * and -1 for a failed or aborted one.
 */
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "catalog/errors.h"
#include "catalog/indexes.h"
#include "catalog/records.h"
#include "catalog/session.h"
#include "reports/reports.h"
#include "screen/screen.h"

namespace kiv {
namespace {

constexpr int kFormFeed = 0x0C;
constexpr int kLastLineBeforeBreak = 58;  // a record printed below it starts a new page

// A field of the record loaded into the field buffers; "" for no field.
std::string field_text(int field) { return field >= 0 && field < kFieldCount ? field_buffers()[field] : ""; }

// Two zero characters count as equal too, so a caller that compares the first letters of possibly
// empty texts has to rule that case out itself.
bool same_letter(char a, char b) {
  return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

bool equal_nocase(const std::string& a, const std::string& b) {
  // Nothing is trimmed: "DOS" and "DOS " differ by their length alone.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!same_letter(a[i], b[i])) return false;
  return true;
}

bool begins_nocase(const std::string& s, const std::string& prefix) {
  // "GAMES" begins with "ga", a value shorter than the prefix is refused by the size test, and an
  // empty prefix matches anything.
  return s.size() >= prefix.size() && equal_nocase(s.substr(0, prefix.size()), prefix);
}

// An empty string counts as blank as well, since the search finds no other character in it.
bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

void set_criteria(const std::string& value) {
  std::snprintf(report_state.criteria, sizeof report_state.criteria, "%s",
                blank(value) ? "ALL" : value.c_str());
}

int send_reset() { return prn_string(prn_state.codes.reset); }

// The printer is ready and the user wants the run.
enum class Start { kGo, kDeclined, kPrinterFailed };
Start start_printing() {
  // Escape is looked at before the wait, so a declined run does not wait for the printer.
  if (ask_printer_ready() == kKeyEsc) return Start::kDeclined;
  return prn_wait_ready() < 0 ? Start::kPrinterFailed : Start::kGo;
}

void refuse(const char* text) {
  // The user reads the paper while the question waits.
  (void)prn_flush();  // a failure was answered in its own window
  error_beep();
  notice_over(session.windows.msgline.win, text);
}

void not_found() { refuse("No match FOUND ... Press any key"); }

// 1 for a record now in the field buffers; anything else leaves nothing to
// print (the loader has shown an engine failure).
bool load(db_handle db, index_handle ix) { return load_current_record(db, ix) == 1; }

// An engine step that failed outright is shown, then ends the run.
int engine_failed() {
  // Always answers -1, so that a caller can show the error and leave in one return statement.
  engine_error_window();
  return -1;
}

int new_page() {
  if (prn_char(kFormFeed) < 0 || prn_flush() < 0) return -1;
  // The number goes up before the header, which prints it. Without the reset of the line, the next
  // record would still be past the limit and break the page again. If the feed fails, both stay as
  // they were.
  ++prn_state.page;
  prn_state.line = 1;
  return print_page_header(report_state.layout);
}

int end_of_report() { return report_centred("-End of report-"); }

// Positions on the first record at or after the key, or on the index's first
// record when there is no exact key. kDbSuccess when there is a record.
int find_or_first(db_handle db, index_handle ix, ValueList keys) {
  const int found = db_find(db, ix, keys);
  if (found == kDbFailure) return kDbFailure;
  if (found == kDbExact) return kDbSuccess;
  // An inexact hit is not used. With "GA" typed and only "GAMES" on file, the position goes back
  // to the first record, and the caller has to test each record from there on.
  return db_first(db, ix);
}

// What tells the key reports apart: how a record's value is matched with
// the typed one, and whether the report feeds out its last page.
struct KeyMatch {
  bool (*matches)(const std::string& value, const std::string& typed);
  bool feeds_page;
};

const KeyMatch kEqualKey{.matches = equal_nocase, .feeds_page = true};
const KeyMatch kPrefixKey{.matches = begins_nocase, .feeds_page = false};

// The listings' records: the first under a page header, the others under
// the page break.
int first_listed(db_handle, index_handle) {
  // No page-break test is needed for the run's first record, which brings its own header.
  if (print_page_header(report_state.layout) < 0) return -1;
  count_record();
  return print_detail_line(report_state.layout);
}

int next_listed(db_handle, index_handle) {
  count_record();
  // Tested before printing: with the line at 58 the record still goes on this page, at 59 a new
  // page comes first.
  if (prn_state.line > kLastLineBeforeBreak && new_page() < 0) return -1;
  return print_detail_line(report_state.layout);
}

const RecordPrinter kListing{.first = first_listed, .next = next_listed, .end_text = true};

// Works in two modes. With a value it prints the neighbouring records whose key equals (value,
// marker) and stops at the first other key. With a blank value it reads to the end of the index
// and skips records with another marker. It does no page breaks itself; they are left to the
// printer's functions.
int walk_whole_index(db_handle db, index_handle ix, KeyFields fields, const std::string& value,
                     const char* marker, const RecordPrinter& printer) {
  prn_start_run();
  set_criteria(value);
  const Start start = start_printing();
  if (start != Start::kGo) {
    (void)prn_form_feed();
    return start == Start::kDeclined ? 0 : -1;
  }
  ProgressWindow progress;
  // Every way out from here on: the window goes, then a form feed.
  auto give_up = [&](int result) {
    progress.hide();
    (void)prn_form_feed();
    return result;
  };
  const bool all = blank(value);
  // A blank value starts from the first record that carries the marker.
  std::string start_value = value;
  // With the keys (A,R), (B,H), (B,R), (C,H) and marker "H", this loop stops at (B,H), so the
  // search below is made for "B". The main loop then skips (B,R) and prints (C,H).
  if (all) {
    int step = db_first(db, ix);
    for (;;) {
      if (step == kDbFailure) return give_up(engine_failed());
      if (step != kDbSuccess) return give_up(0);  // no record carries the marker
      if (!load(db, ix)) return give_up(-1);
      if (equal_nocase(field_text(fields.marker), marker)) break;
      step = db_next(db, ix);
    }
    start_value = field_text(fields.value);
  }
  // The key is built from the characters of start_value, which must therefore stay unchanged while
  // the key is in use.
  const Key key{{start_value.c_str(), marker, nullptr, nullptr}};
  const int found = db_find(db, ix, key.list());
  if (found == kDbFailure) return give_up(engine_failed());
  // A value that is not in the index ends the run with 0, before a page header or a record is
  // printed.
  if (found != kDbExact) return give_up(0);
  if (!load(db, ix)) return give_up(-1);
  if (printer.first(db, ix) < 0) return give_up(-1);

  for (;;) {
    // Asked once for every record read, so the user can also stop a long stretch of skipped ones.
    if (check_user_abort() < 0) return -1;
    const int step = db_next(db, ix);
    if (step == kDbAfterLast) break;
    if (step != kDbSuccess) return engine_failed();
    bool take;
    if (all) {
      if (!load(db, ix)) return -1;
      // An empty marker field gives a zero character here; the last test keeps an empty marker
      // from matching it.
      take = same_letter(field_text(fields.marker)[0], marker[0]) && marker[0];
    } else {
      // The key is compared before the load, so the record that ends the group never reaches the
      // field buffers.
      const int equal = db_key_equals(db, ix, key.list());
      if (equal == kDbFailure) return engine_failed();
      // Equal keys sit together in the index: the first other key ends them.
      if (equal != 1) break;
      if (!load(db, ix)) return -1;
      take = true;
    }
    if (take && printer.next(db, ix) < 0) return -1;
  }
  progress.hide();
  if (prn_line_end() < 0) return -1;
  if (printer.end_text && end_of_report() < 0) return -1;
  return 0;
}

// Every record from the typed key on whose value matches and whose marker
// equals; the rest of the index is read, records that do not match skipped.
int report_key(db_handle db, index_handle ix, KeyFields fields, const std::string& value, const char* marker,
               int layout, const KeyMatch& how) {
  prn_start_run();
  set_criteria(value);
  // Must be set before the walk is called, because the listing functions take the layout from
  // report_state.
  report_state.layout = layout;
  if (blank(value)) return walk_whole_index(db, ix, fields, value, marker, kListing);
  auto closing = [&] {
    if (end_of_report() < 0 || prn_line_end() < 0) return -1;
    return how.feeds_page && prn_form_feed() < 0 ? -1 : 0;
  };
  const Start start = start_printing();
  if (start == Start::kDeclined) return closing();
  // The user gave up on the printer: nothing more goes out.
  if (start == Start::kPrinterFailed) return -1;
  // Judges the record loaded last, so each call needs a load before it.
  auto matches = [&] {
    return how.matches(field_text(fields.value), value) && equal_nocase(field_text(fields.marker), marker);
  };
  {
    // The enclosing block ends this window's life before the closing text is printed.
    ProgressWindow progress;
    const Key key{{value.c_str(), marker, nullptr, nullptr}};
    const int step = find_or_first(db, ix, key.list());
    if (step == kDbFailure) return engine_failed();
    if (step == kDbSuccess) {
      if (!load(db, ix)) return -1;
      // Printed before the first record is tested, so a run over a filled index has its header
      // even when nothing matches.
      if (print_page_header(layout) < 0) return -1;
      if (matches()) {
        count_record();
        if (print_detail_line(layout) < 0) return -1;
      }
      for (;;) {
        if (check_user_abort() < 0) return -1;
        const int next = db_next(db, ix);
        if (next == kDbAfterLast) break;
        if (next != kDbSuccess) return engine_failed();
        if (!load(db, ix)) return -1;
        // A mismatch does not end the run: after a start from the first record, the matches may
        // lie further on. With "ga" typed as a prefix, "DOS" is passed over and "Games" is still
        // found.
        if (!matches()) continue;
        if (prn_state.line > kLastLineBeforeBreak && new_page() < 0) return -1;
        count_record();
        if (print_detail_line(layout) < 0) return -1;
      }
    }
  }
  return closing();
}

}  // namespace

int report_one_record(db_handle db, index_handle ix, ValueList keys) {
  (void)keys;
  // The index already stands on the record, which is why keys is not used. No run is started or
  // ended here, so this has to be called from within one.
  if (!load(db, ix)) return -1;
  return next_listed(db, ix);
}

int report_whole_index(db_handle db, index_handle ix, KeyFields fields, const char* value, const char* marker,
                       int layout) {
  report_state.layout = layout;
  return prn_end_run(walk_whole_index(db, ix, fields, value, marker, kListing));
}

// Leaves report_state.layout as it was; the given printer is responsible for its own headers and
// page breaks.
int report_whole_index_with(db_handle db, index_handle ix, KeyFields fields, const char* value,
                            const char* marker, const RecordPrinter& printer) {
  return prn_end_run(walk_whole_index(db, ix, fields, value, marker, printer));
}

// The value may point into the field buffers. It becomes a std::string for the inner call, and
// that copy survives the loads that overwrite them.
int report_equal_key(db_handle db, index_handle ix, KeyFields fields, const char* value, const char* marker,
                     int layout) {
  return prn_end_run(report_key(db, ix, fields, value, marker, layout, kEqualKey));
}

int report_prefix_key(db_handle db, index_handle ix, KeyFields fields, const char* value, const char* marker,
                      int layout) {
  return prn_end_run(report_key(db, ix, fields, value, marker, layout, kPrefixKey));
}

namespace {

int diskette_detail(db_handle db, index_handle ix_diskette, index_handle ix_files, const std::string& diskno,
                    const std::string& disktray) {
  prn_start_run();
  report_state.layout = kLayoutDiskette;
  const CatalogFields& f = catalog_fields();
  const Start start = start_printing();
  if (start != Start::kGo) {
    (void)prn_form_feed();
    return start == Start::kDeclined ? 0 : -1;
  }
  ProgressWindow progress;
  // Every exit below goes through here, so the page is fed and the progress window hidden whatever
  // the result.
  auto close_run = [&](int result) {
    (void)prn_form_feed();
    progress.hide();
    return result;
  };
  if (send_reset() < 0) return close_run(-1);
  const int found = db_find(db, ix_diskette, by_disk_key(diskno.c_str(), disktray.c_str()).list());
  if (found == kDbFailure) return close_run(engine_failed());
  // A missing diskette is reported to the user but counts as a finished run.
  if (found != kDbExact) {
    not_found();
    return close_run(0);
  }
  if (!load(db, ix_diskette)) return close_run(-1);
  count_record();
  if (print_page_header(kLayoutDiskette) < 0) return close_run(-1);
  // f refers to the live field buffers, so the type has to be read while the header record is
  // still the one loaded. Other types than 'D' end with the header alone.
  if (same_letter(f.rec_type[0], 'D')) {
    if (print_file_headings() < 0) return close_run(-1);
    const Key files = entries_by_disk_key(diskno.c_str(), disktray.c_str());
    const int first = db_find(db, ix_files, files.list());
    if (first == kDbFailure) return close_run(engine_failed());
    if (first != kDbExact) {
      not_found();
      return close_run(0);
    }
    if (!load(db, ix_files)) return close_run(-1);
    count_record();
    if (print_detail_line(kLayoutDiskette) < 0) return close_run(-1);
    for (;;) {
      const int next = db_next(db, ix_files);
      if (next == kDbAfterLast) break;
      if (next != kDbSuccess) return close_run(engine_failed());
      if (!load(db, ix_files)) return close_run(-1);
      // Here the load comes before the comparison, so after the last file the buffers hold a
      // record of another key, which is not printed.
      const int equal = db_key_equals(db, ix_files, files.list());
      if (equal == kDbFailure) return close_run(engine_failed());
      if (equal != 1) break;
      count_record();
      if (print_detail_line(kLayoutDiskette) < 0) return close_run(-1);
    }
  }
  if (prn_line_end() < 0 || prn_string("End of 'DETAIL'") < 0 || prn_form_feed() < 0 || send_reset() < 0)
    return close_run(-1);
  return close_run(0);
}

// Looks the diskette up before asking about the printer, so a missing one ends with 0 and no
// question. After the first reset, each exit sends another one through close_run.
int diskette_listing(db_handle db, index_handle ix, index_handle ix2, const std::string& on_display_no,
                     const std::string& on_display_tray) {
  prn_start_run();
  report_state.layout = kLayoutDiskette;
  const CatalogFields& f = catalog_fields();
  auto close_run = [](int result) {
    (void)send_reset();
    return result;
  };
  // Returned directly, because close_run would send one more reset to a printer that has just
  // failed.
  if (send_reset() < 0) return -1;
  const int found = db_find(db, ix, by_disk_key(on_display_no.c_str(), on_display_tray.c_str()).list());
  if (found == kDbFailure) return close_run(engine_failed());
  if (found != kDbExact) return close_run(0);
  const Start start = start_printing();
  if (start != Start::kGo) return close_run(start == Start::kDeclined ? 0 : -1);

  ProgressWindow progress;
  count_record();
  if (!load(db, ix)) return close_run(-1);
  // Copied, because the file records loaded below overwrite f, and the key of the files is built
  // from these two.
  const std::string diskno = f.diskno, disktray = f.disktray;
  auto line = [](const std::string& text) { return prn_string(text.c_str()) < 0 || prn_line_end() < 0 ? -1 : 0; };
  auto rule = [](int c) { return prn_repeat(80, c) < 0 || prn_line_end() < 0 ? -1 : 0; };
  char text[160];
  // The lines share one buffer, but each call returns its own copy. A line longer than 159
  // characters is cut.
  auto fmt = [&text](const char* format, auto... args) {
    std::snprintf(text, sizeof text, format, args...);
    return std::string(text);
  };
  if (line(fmt("Disk title-> %s", f.disktitle)) < 0 || rule('=') < 0 ||
      line(fmt("Disk# %3s    Tray # %3s                             Cataloged on %8s", f.diskno, f.disktray,
               f.labeldate)) < 0 ||
      line(fmt("  Category: %-15s                             Subject: %-15s", f.disk_cat, f.disk_sub)) < 0 ||
      line(fmt(" Volume ID: %-15s                          Created on: %2s/%2s/%2s", f.volumeid, f.datemo,
               f.dateda, f.dateyr)) < 0 ||
      line(fmt("Bytes used: %-8s                                 Bytes Free: %-8s", f.used, f.avail)) < 0 ||
      line(fmt("# of Files: %-8s                  Number of Sub-directories: %-8s", f.no_files, f.no_dir)) < 0 ||
      rule('-') < 0 || line(fmt("--> %-55s", f.comment1)) < 0 || rule('-') < 0)
    return close_run(-1);

  const char* end_text = "- END of 'SUMMARY' -";
  if (same_letter(f.rec_type[0], 'D')) {
    end_text = "- END of 'DETAIL' -";
    const Key files = entries_by_disk_key(diskno.c_str(), disktray.c_str());
    const int first = db_find(db, ix2, files.list());
    if (first == kDbFailure) return close_run(engine_failed());
    // A diskette without file records is not an error: it keeps its header and the 'DETAIL' end
    // line, and the headings are left out.
    if (first == kDbExact) {
      count_record();
      if (!load(db, ix2)) return close_run(-1);
      if (print_file_headings() < 0 || print_detail_line(kLayoutDiskette) < 0) return close_run(-1);
      for (;;) {
        const int next = db_next(db, ix2);
        if (next == kDbAfterLast) break;
        if (next != kDbSuccess) return close_run(engine_failed());
        if (check_user_abort() < 0) return close_run(-1);
        // Compared before loading, so the buffers keep the last file of this diskette when the
        // loop ends.
        const int equal = db_key_equals(db, ix2, files.list());
        if (equal == kDbFailure) return close_run(engine_failed());
        if (equal != 1) break;  // the next diskette's records
        count_record();
        if (!load(db, ix2)) return close_run(-1);
        if (print_detail_line(kLayoutDiskette) < 0) return close_run(-1);
      }
    }
  }
  if (prn_line_end() < 0 || prn_string(end_text) < 0 || prn_form_feed() < 0) return close_run(-1);
  progress.hide();
  return close_run(0);
}

}  // namespace

int report_diskette_detail(db_handle db, index_handle ix_diskette, index_handle ix_files, const char* diskno,
                           const char* disktray) {
  // The loads overwrite the field buffers the numbers may come from.
  return prn_end_run(diskette_detail(db, ix_diskette, ix_files, diskno, disktray));
}

int report_diskette_listing(db_handle db, index_handle ix, index_handle ix2, const char* diskno,
                            const char* disktray) {
  // The two numbers are copied into strings for the call, so they may come from the field buffers
  // too.
  return prn_end_run(diskette_listing(db, ix, ix2, diskno, disktray));
}

}  // namespace kiv
