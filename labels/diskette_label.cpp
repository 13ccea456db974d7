/*
 * Prints one diskette label in the selected size. print_diskette_label() hands the result of
 * diskette_label() to prn_end_run() on success and failure alike. The mailing label prints the
 * field buffers as they stand; the other types load the current record and then run a
 * DisketteLabel through header, file list and footer. That order matters: reading the entries
 * reloads the same shared field buffers the header is printed from. The label's length is kept by
 * count_, which the header and the rows advance and the footer pads up to the layout's line.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "labels/file_list.h"
#include "labels/labels.h"
#include "labels/layouts.h"
#include "labels/output.h"

namespace kiv {

namespace {

constexpr int kShortTitle = 16;    // shorter titles are printed double width
constexpr int kCommentTail = 48;   // blanks after a centred comment before the cut

int fold(unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

// Equal only when both strings end together: "d" matches "D", but "D" does not match "Directory".
bool same_text(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (fold(static_cast<unsigned char>(*a)) != fold(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// Only the first letter counts here, while a directory must match one of two whole words.
bool is_volume(const std::string& type) {
  return !type.empty() && fold(static_cast<unsigned char>(type[0])) == 'V';
}
bool is_directory(const std::string& type) {
  return same_text(type.c_str(), "D") || same_text(type.c_str(), "Directory");
}

// half and odd split a title around its centre: half + half + odd is its length, so subtracting
// odd from the right-hand blanks keeps the line width the same for even and odd titles.
struct Title {
  std::string text;
  int half, odd;
  bool is_short;
};

Title title_of(const char* s) {
  const int len = static_cast<int>(std::string(s).size());
  return {s, len / 2, len % 2, len < kShortTitle};
}

// The comment centred on `centre`, cut to `width`.
std::string centred_comment(const char* comment, int centre, int width) {
  // The tail makes the string longer than width for every centre used here, so the format only
  // cuts and never pads on the left. A 10-letter comment at centre 38 gives 33+10+48 = 91
  // characters, cut to 79.
  const int half = static_cast<int>(std::string(comment).size()) / 2;
  const std::string s = blanks(centre - half) + comment + std::string(kCommentTail, ' ');
  return format("%*.*s", width, width, s.c_str());
}

// One label of types 1 to 5 on its way to the printer.
class DisketteLabel {
 public:
  // Keeps references to the field buffers and the output, so both must outlive the label.
  DisketteLabel(int type, const CatalogFields& f, LabelOut& out)
      : type_(type), layout_(label_layout(type)), f_(f), small_(epson_family()), out_(out) {}

  // Opens the progress window, which diskette_label() hides again after the footer.
  void header() {
    show_progress_window();
    switch (layout_.form) {
      case HeaderForm::wide: wide_header(); break;
      case HeaderForm::narrow: narrow_header(); break;
      default: medium_header(); break;
    }
  }

  void no_files() { line("Summary Cataloging/NO FILES AVAILABLE"); }

  // Collects names into cells and prints a row whenever the columns are full. The length limit is
  // tested only after a full row, and a refusal or abort leaves a part row unprinted.
  void file_list(const std::vector<LabelEntry>& entries) {
    std::vector<std::string> cells;
    const int limit = layout_.contents_limit[small_ ? 0 : 1];
    for (size_t i = 0; i < entries.size(); ++i) {
      const LabelEntry& e = entries[i];
      // A volume entry takes no cell but still advances the record counter below.
      if (!is_volume(e.type)) cells.push_back(e.filename + (is_directory(e.type) ? " <DR>" : ""));
      show_record_counter();
      set_record_counter(record_counter() + 1);
      // The other types ask the printer before a full row is printed and again after it; type 2
      // asks only afterwards.
      if (type_ != kLabel475x125 && !out_.between_records()) return;
      if (static_cast<int>(cells.size()) == layout_.columns) {
        row(cells);
        if (count_ >= limit) {
          // A full label says it is cut only when a name was left off.
          if (files_after(entries, i)) exceeded();
          return;
        }
      }
      if (!out_.between_records()) return;
    }
    if (!out_.between_records()) return;
    if (!cells.empty()) row(cells);
  }

  // Also runs after an abort, so the paper still ends up at the next label. With type 4 in small
  // letters and no files, 7 lines are used and 7 empty ones follow until count_ is 15.
  void footer() {
    const int pad = layout_.pad_line[small_ ? 0 : 1];
    while (count_ < pad) line("");
    out_.code(Code::condensed_off);
    if (small_) out_.code(Code::script_off);
    out_.line_end();
    out_.line_end();
  }

 private:
  // The one place that advances count_. It counts even when the printer has refused and nothing is
  // sent, which lets the footer's padding loop end.
  void line(const std::string& s) {
    out_.line(s);
    ++count_;
  }

  // Does nothing on printers without the script codes. The script lasts until the footer, the
  // spacing until a reset; spacing_first sets the order in which the two are sent.
  void body_small_letters(bool spacing_first) {
    if (!small_) return;
    if (spacing_first) out_.code(Code::line_spacing);
    out_.superscript();
    if (!spacing_first) out_.code(Code::line_spacing);
  }

  void wide_header() {
    out_.code(Code::reset);
    out_.code(Code::condensed_on);
    const Title t = title_of(f_.disktitle);
    if (t.is_short) {
      out_.code(Code::underline_on);
      out_.code(Code::bold_on);
      out_.text(format("%-3s <-DISK #", f_.diskno));
      out_.code(Code::wide_on);
      // Double width applies to the title alone and spans 28 characters: 5 letters give 12+5+11.
      out_.text(blanks(14 - t.half) + t.text + blanks(14 - t.half - t.odd));
      out_.code(Code::wide_off);
      line(format("TRAY #->%3s", f_.disktray));
      out_.code(Code::bold_off);
      out_.code(Code::underline_off);
    } else {
      out_.code(Code::bold_on);
      out_.code(Code::underline_on);
      // Adds up to 79 columns, the width of the comment line: 13 for the disk number, 54 around
      // the title, 12 for the tray.
      line(format("%-3s <-DISK # ", f_.diskno) + blanks(26 - t.half) + " " + t.text + " " +
           blanks(26 - t.half - t.odd) + format(" TRAY #->%3s", f_.disktray));
      out_.code(Code::underline_off);
      out_.code(Code::bold_off);
    }
    body_small_letters(false);
    line(format("%-15s <-CATEGORY          %8s          SUBJECT-> %15s", f_.disk_cat, f_.labeldate,
                f_.disk_sub));
    line(format("<VOL> %-8.8s          Bytes Used: %-8s          Bytes Available: %8s", f_.volumeid,
                f_.used, f_.avail));
    // The small letters leave room for this line and the CONTENTS rule, so such a header takes 6
    // lines instead of 4.
    if (small_)
      line(format("FILES: %-3s <---------------------------------------------> SUB-DIRECTORIES: %3s",
                  f_.no_files, f_.no_dir));
    line(centred_comment(f_.comment1, 38, 79));
    if (small_) line("--------------------------------- CONTENTS ------------------------------------");
  }

  void narrow_header() {
    out_.code(Code::reset);
    out_.code(Code::condensed_on);
    const Title t = title_of(f_.disktitle);
    if (t.is_short) {
      out_.code(Code::wide_on);
      out_.code(Code::underline_on);
      out_.code(Code::bold_on);
      // Gives 22 double-width characters; the long form below gives 45 normal ones, the width of
      // the body lines.
      line(blanks(11 - t.half) + t.text + blanks(11 - t.half - t.odd));
      out_.code(Code::wide_off);
      out_.code(Code::bold_off);
      out_.code(Code::underline_off);
    } else {
      out_.code(Code::bold_on);
      out_.code(Code::underline_on);
      line(blanks(22 - t.half) + t.text + blanks(23 - t.half - t.odd));
      out_.code(Code::underline_off);
      out_.code(Code::bold_off);
    }
    body_small_letters(true);
    line(format("%-3s <-DISK #       %8s       TRAY #->%3s", f_.diskno, f_.labeldate, f_.disktray));
    line(format("Cat: %-15s     Sub: %15s", f_.disk_cat, f_.disk_sub));
    line(format("<VOL> %-8.8s  Used: %-8s Free: %-8s", f_.volumeid, f_.used, f_.avail));
    if (small_) line(std::string(45, '-'));
    line(centred_comment(f_.comment1, 22, 45));
    if (small_) line(format("%-30s   DISK NO. %3s", f_.disktitle, f_.diskno));
    line("---------------- CONTENTS -------------------");
  }

  void medium_header() {
    const bool t4 = type_ == kLabel350x144;
    out_.code(Code::reset);
    const Title t = title_of(f_.disktitle);
    if (t.is_short) {
      out_.code(Code::wide_on);
      out_.code(Code::underline_on);
      out_.code(Code::bold_on);
      // The last blank evens out odd and even lengths: on type 4, 5 letters give 1+5+5+6 = 17 and
      // 6 letters 1+4+6+5+1 = 17.
      line(" " + blanks((t4 ? 7 : 10) - t.half) + t.text + blanks(8 - t.half) + (t.odd ? "" : " "));
      out_.code(Code::underline_off);
      out_.code(Code::bold_off);
      out_.code(Code::wide_off);
    } else {
      out_.code(Code::underline_on);
      out_.code(Code::bold_on);
      line("*" + blanks((t4 ? 16 : 19) - t.half) + t.text +
           blanks(t4 ? 16 - t.half - t.odd : 18 - t.half) + "*");
      out_.code(Code::underline_off);
      out_.code(Code::bold_off);
    }
    // Switched on only after the title, which this form prints uncondensed, unlike the other two.
    out_.code(Code::condensed_on);
    body_small_letters(true);
    if (t4) {
      line(format("%-3s <-DISK #              %8s             TRAY #->%3s", f_.diskno, f_.labeldate,
                  f_.disktray));
      line(format("Cat: %-15s                  Sub: %15s", f_.disk_cat, f_.disk_sub));
      line(format("<VOL> %-8.8s         Used: %-8s       Free: %8s", f_.volumeid, f_.used, f_.avail));
      line(centred_comment(f_.comment1, 26, 55));
      line("----------------------- CONTENTS -------------------------");
    } else {
      line(format("%-3s <-DISK #                  %8s                  TRAY #->%3s", f_.diskno,
                  f_.labeldate, f_.disktray));
      line(format("Cat: %-15s                           Sub: %15s", f_.disk_cat, f_.disk_sub));
      line(format("<VOL> %-8.8s             Used: %-8s            Free: %8s", f_.volumeid, f_.used,
                  f_.avail));
      line(centred_comment(f_.comment1, 31, 55));
      line("---------------------------- CONTENTS -----------------------------");
    }
  }

  // A full or, at the end, a part row of names; either takes a label line,
  // and a part row has its empty cells as blanks like any other row.
  void row(std::vector<std::string>& cells) {
    // Cells are padded to 13 characters but not cut; an 8-letter directory name with its " <DR>"
    // fills one exactly.
    std::string s = layout_.row_lead;
    for (size_t i = 0; i < static_cast<size_t>(layout_.columns); ++i) {
      if (i) s += layout_.row_gap;
      s += format("%-13s", i < cells.size() ? cells[i].c_str() : "");
    }
    line(s);
    // Empties the caller's vector, so that file_list() starts the next row from the first cell.
    cells.clear();
  }

  // Volume entries are not listed, so a remainder made up of them alone does not count as cut off.
  static bool files_after(const std::vector<LabelEntry>& entries, size_t i) {
    for (size_t j = i + 1; j < entries.size(); ++j)
      if (!is_volume(entries[j].type)) return true;
    return false;
  }

  // The cut line takes the room of the padding, so it is not counted.
  void exceeded() {
    const bool wide = layout_.form == HeaderForm::wide;
    const char* text = small_ ? "* *  Contents Exceeds Label Length  * *"
                              : "* * Contents Exceeds Label Length * *";
    out_.line(std::string(wide ? 19 : 2, ' ') + text);
  }

  int type_;
  const LabelLayout& layout_;
  // The live shared buffers, not a copy: once the entries have been read they no longer hold the
  // header record.
  const CatalogFields& f_;
  bool small_;  // Epson/Brother superscript body
  LabelOut& out_;
  int count_ = 1;  // number of the label's next line
};

// Reads no record and lists no files. Both comment branches end two lines, so the label is 6 lines
// long with or without a comment.
int mailing_label() {
  CatalogFields& f = catalog_fields();
  LabelOut out;
  set_printer_line(1);
  out.code(Code::reset);
  // A run of mailing labels keeps counting its records.
  show_records_printed(1);
  const Title t = title_of(f.disktitle);
  if (t.is_short) {
    out.codes({Code::wide_on, Code::underline_on, Code::bold_on});
    out.line(" " + blanks(7 - t.half) + t.text + blanks(8 - t.half) + (t.odd ? "" : " "));
    out.codes({Code::underline_off, Code::bold_off, Code::wide_off, Code::reset});
  } else {
    out.code(Code::underline_on);
    out.code(Code::bold_on);
    out.line("*" + blanks(16 - t.half) + t.text + blanks(16 - t.half - t.odd) + "*");
    out.code(Code::underline_off);
    out.code(Code::bold_off);
  }
  out.code(Code::reset);
  out.code(Code::bold_on);
  out.line(format("Disk: %-3s    %-8s    Tray: %3s", f.diskno, f.labeldate, f.disktray));
  out.code(Code::bold_off);
  out.code(Code::condensed_on);
  out.line(format("  Category: %15s       Subject: %15s", f.disk_cat, f.disk_sub));
  out.code(Code::underline_on);
  out.line(format("Bytes used: %15s    Bytes free: %15s", f.used, f.avail));
  out.code(Code::underline_off);
  if (f.comment1[0]) {
    out.code(Code::bold_on);
    const int half = static_cast<int>(std::string(f.comment1).size()) / 2;
    out.text(blanks(30 - half) + f.comment1);
    out.line_end();
    out.line_end();
    out.code(Code::bold_off);
  } else {
    out.line_end();
    out.line_end();
  }
  // The result is not needed here: a refusal or abort is remembered in out and reported by ok()
  // below.
  out.between_records();
  out.code(Code::condensed_off);
  set_printer_line(1);
  out.code(Code::reset);
  return out.ok() ? 0 : -1;
}

int diskette_label(db_handle db, index_handle ix) {
  const int type = session.settings.label_type;
  // Any type outside 1 to 5 falls back to the mailing label, as label_layout() does for numbers
  // outside its table.
  if (type < kLabel275x275 || type >= kLabelTypes) return mailing_label();

  CatalogFields& f = catalog_fields();
  set_printer_line(1);
  prn_state.line_buffer.clear();
  LabelOut out;
  out.code(Code::reset);
  if (out.failed()) return -1;
  set_record_counter(1);
  show_record_counter();
  // Fails before the progress window is opened, so there is nothing to hide on this way out.
  if (!load_record(db, ix)) return -1;
  const CatalogFields& header = f;
  DisketteLabel label(type, header, out);
  bool engine_ok = true;
  label.header();
  if (!same_text(header.rec_type, "D")) {
    label.no_files();
  } else {
    std::vector<LabelEntry> entries;
    // The key arguments point into the buffers this call reloads; it copies them before reading.
    // After an engine failure the entries found so far are still printed, and engine_ok turns the
    // result into -1.
    engine_ok = diskette_entries(db, header.diskno, header.disktray, entries);
    label.file_list(entries);
  }
  label.footer();
  std::snprintf(f.header, sizeof f.header, "H");
  hide_progress_window();
  // Also ends the small line spacing, which the footer leaves on.
  out.code(Code::reset);
  return out.ok() && engine_ok ? 0 : -1;
}

}  // namespace

int print_diskette_label(db_handle db, index_handle ix) { return prn_end_run(diskette_label(db, ix)); }

}  // namespace kiv
