/*
 * Builds the report text and sends it to the printer: titles, page headers, column headings and
 * detail lines in three layouts. The record's values come from the field buffers behind
 * catalog_fields(), so the caller must have loaded the right record first; the headers also use
 * session.report_title, report_state and prn_state. A negative answer from a print call means
 * failure, and the || chains stop at the first one, so nothing more is sent after it.
 */
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "catalog/session.h"
#include "print/print.h"
#include "reports/reports.h"

namespace kiv {

ReportState report_state;

void reports_reset() {
  report_state.reset();
  // This brings back the Epson codes, whichever printer was selected before.
  prn_state.reset();
}

namespace {

constexpr int kPageWidth = 80;
constexpr size_t kDisketteCommentWidth = 46;  // a longer comment goes on under it
// Follows from the detail line: 12+2+8+2+8+2 = 34 columns come before the comment, and 34 + 46
// fills the 80. Change the format and these two together.
constexpr int kDisketteCommentIndent = 34;
constexpr size_t kFileCommentWidth = 35;
// The file line takes 3+2+3+3+12+2+8+2+8 = 43 columns, its two-blank lead makes 45, and 45 + 35 is
// again 80.
constexpr int kFileCommentIndent = 45;

std::string vformat(const char* format, va_list args) {
  // Text beyond 511 characters is cut.
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  return text;
}

std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  return text;
}

// A formatted line and its line end.
int print_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
int print_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vformat(format, args);
  va_end(args);
  return prn_string(text.c_str()) < 0 || prn_line_end() < 0 ? -1 : 0;
}

int rule(int c) { return prn_repeat(kPageWidth, c) < 0 || prn_line_end() < 0 ? -1 : 0; }

int print_title() {
  const char* title = session.report_title;
  return report_centred(title) < 0 || prn_line_end() < 0 ? -1 : 0;
}

// The date and page line over the diskette and file listings.
int print_criteria_line() {
  // The criteria may hold 80 characters; the .30 cuts them so that the page number stays in its
  // column. With an eight-character date the text before the number takes 76 columns, leaving four
  // for the digits.
  return print_line("%8s   Selection Criteria = %-30.30s         Page %s", session.today,
                    report_state.criteria, std::to_string(prn_state.page).c_str());
}

int print_diskette_block() {
  // These are the header record's fields, so the block has to be printed before a file record is
  // loaded over them.
  const CatalogFields& f = catalog_fields();
  const char* const stats = " Diskette Statistics ";
  // The heading has 21 characters, so half is 10 and the rule comes out as 28 dashes, the text and
  // 30 dashes.
  const int half = static_cast<int>(std::strlen(stats)) / 2;
  if (prn_string(session.today) < 0 || prn_repeat(60, ' ') < 0 || prn_string("Page ") < 0 ||
      prn_string(std::to_string(prn_state.page).c_str()) < 0 || prn_line_end() < 0 || rule('=') < 0 ||
      print_line("Disk title-> %s", f.disktitle) < 0 ||
      print_line("  Disk #: %-3s     Tray: %-3s                        Cataloged on: %9s", f.diskno,
                 f.disktray, f.labeldate) < 0 ||
      print_line("Category: %-15s                               Subject: %-15s", f.disk_cat,
                 f.disk_sub) < 0 ||
      prn_repeat(38 - half, '-') < 0 || prn_string(stats) < 0 || prn_repeat(40 - half, '-') < 0 ||
      prn_line_end() < 0 ||
      print_line("Volume Label: %-15s                        Created on: %2s/%2s/%2s", f.volumeid,
                 f.datemo, f.dateda, f.dateyr) < 0 ||
      print_line("  Bytes used: %-8s                                     Free: %-8s", f.used,
                 f.avail) < 0 ||
      print_line("  # of Files: %-8s                          Sub-directories: %-8s", f.no_files,
                 f.no_dir) < 0 ||
      rule('=') < 0 || print_line("  --> %-55s <--", f.comment1) < 0 || rule('-') < 0)
    return -1;
  return 0;
}

// The answer may point into the field buffers, so it must be used before the next record is
// loaded.
const char* size_text(const CatalogFields& f) {
  const int kind = std::toupper(static_cast<unsigned char>(f.type[0]));
  if (kind == 'V') return "<VOL ID>";
  if (kind == 'D') return "<DIR>";
  return f.size;
}

// The comment that ends a file line: padded to its column, or cut there and
// carried on under it from the indent.
int print_comment(const char* lead, size_t width, int indent) {
  const std::string comment = catalog_fields().comment2;
  if (comment.empty()) return prn_line_end();
  // A comment of exactly the width stays on one line. One of 60 characters at width 46 prints 46
  // and then 14 on the next line; the remainder is not split again, however long it is.
  if (comment.size() > width) {
    if (prn_string(lead) < 0 || prn_string(comment.substr(0, width).c_str()) < 0 || prn_line_end() < 0 ||
        prn_repeat(indent, ' ') < 0)
      return -1;
    return print_line("%s", comment.substr(width).c_str());
  }
  return print_line("%s%-*s", lead, static_cast<int>(width), comment.c_str());
}

}  // namespace

int report_centred(const char* text) {
  // A title of 28 characters gets 40 - 14 = 26 blanks. From 82 characters on the count would be
  // negative, so texts must be shorter than that.
  const int half = static_cast<int>(std::strlen(text)) / 2;
  return prn_repeat(kPageWidth / 2 - half, ' ') < 0 || prn_string(text) < 0 ? -1 : 0;
}

int print_page_header(int layout) {
  // Layout 0, the value in a fresh ReportState, leaves here, so the default case below means
  // kLayoutFiles alone.
  if (layout < kLayoutDiskette || layout > kLayoutFiles) return 0;
  if (print_title() < 0) return -1;
  switch (layout) {
    case kLayoutDiskette:
      return print_diskette_block();
    case kLayoutDisks:
      if (print_criteria_line() < 0 || rule('=') < 0 ||
          print_line("Try# Dsk#            Title               Category       Subject      Date   Typ") < 0 ||
          print_line("---  ---  ---------------------------  ------------  ------------  -------- ---") < 0)
        return -1;
      return 0;
    default:
      if (print_criteria_line() < 0 || rule('=') < 0 ||
          print_line("Try# Dsk#    Filename      Size      Date                   Comment") < 0 ||
          print_line("---  ---   ------------  --------  --------  -----------------------------------") < 0)
        return -1;
      return 0;
  }
}

int print_detail_line(int layout) {
  const CatalogFields& f = catalog_fields();
  switch (layout) {
    case kLayoutDiskette:
      if (prn_string(format_text("%-12s  %-8s  %-8s  ", f.filename, size_text(f), f.date).c_str()) < 0)
        return -1;
      return print_comment("", kDisketteCommentWidth, kDisketteCommentIndent);
    case kLayoutDisks:
      // The precisions cut as well as pad, so a long title cannot push the later columns out of
      // line.
      return print_line("%3s %3s   %-27.27s  %-12.12s  %-12.12s  %-9s %s", f.disktray, f.diskno,
                        f.disktitle, f.disk_cat, f.disk_sub, f.labeldate, f.rec_type);
    case kLayoutFiles:
      if (prn_string(format_text("%3s  %3s   %-12.12s  %-8s  %-8s", f.disktray, f.diskno, f.filename,
                                 size_text(f), f.date).c_str()) < 0)
        return -1;
      return print_comment("  ", kFileCommentWidth, kFileCommentIndent);
    default:
      return 0;
  }
}

// Kept apart from the diskette page header, because a diskette whose record type is not 'D' gets
// no file list and so no headings.
int print_file_headings() {
  if (print_line(" FILENAME      SIZE       DATE                       Comment") < 0 ||
      print_line("------------  --------  --------  ----------------------------------------------") < 0)
    return -1;
  return 0;
}

}  // namespace kiv
