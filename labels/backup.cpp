/*
 * Prints the numbered labels of a backup set and runs the dialog that asks for their text. The
 * dialog works on the shared catalogue field buffers; print_backup_labels() then takes the number
 * of disks from disktray and picks one of three forms by label type. Each form closes with enough
 * line ends to bring the paper to the top of the next label, so a line added to a form must be
 * taken from its closing count. Output runs through one LabelOut, which drops everything after the
 * printer's first refusal.
 */
#include <cstdlib>
#include <string>

#include "catalog/catalog.h"
#include "catalog/form_fields.h"
#include "labels/labels.h"
#include "labels/output.h"
#include "screen/screen.h"

namespace kiv {

namespace {

constexpr int kShortTitle = 16;
constexpr int kDialogRow = 4;
constexpr int kLastFieldDone = 4;  // results from here on end the dialog

// Rounds down, so a 7-letter text gives 3; the forms subtract this from a centre column to get the
// blanks in front.
int half_of(const char* s) { return static_cast<int>(std::string(s).size()) / 2; }

std::string first_45(const char* s) { return std::string(s).substr(0, 45); }

// Page and line from 0 keep the page break of reports out of a label run.
void fresh_page() {
  set_printer_page(0);
  set_printer_line(0);
}

void line_ends(LabelOut& out, int n) {
  for (int i = 0; i < n; ++i) out.line_end();
}

// Types 0, 4 and 5.
void wide_title_form(LabelOut& out, int type, int i, const CatalogFields& f) {
  const bool t5 = type == kLabel400x144;
  out.codes({Code::wide_on, Code::underline_on, Code::bold_on});
  out.line(t5 ? "*  -BACKUP DISK-  *" : "* -BACKUP DISK- *");
  out.codes({Code::wide_off, Code::underline_off, Code::bold_off, Code::condensed_on});
  out.line(format(t5 ? "Disk %-3i of %-3s                              Backed up on %8s"
                     : "Disk %-3i of %-3s                     Backed up on %8s",
                  i, f.disktray, session.today));
  out.code(Code::condensed_off);

  // A title of up to 15 characters is printed double width, a longer one at normal width with its
  // own centre columns.
  const std::string title = f.disktitle;
  const int half = half_of(f.disktitle), odd = static_cast<int>(title.size()) % 2;
  Code closing;
  if (static_cast<int>(title.size()) < kShortTitle) {
    out.code(Code::wide_on);
    out.code(Code::bold_on);
    // The extra blank for an even length keeps the width constant: on type 5, 4 letters give
    // 1+7+4+7+1 = 20 and 5 letters give 1+7+5+7 = 20. Since blanks() never returns fewer than one,
    // 14 or 15 letters on types 0 and 4 come to 18 instead of 17.
    out.text(" " + blanks((t5 ? 9 : 7) - half) + title + blanks((t5 ? 9 : 8) - half) +
             (odd ? "" : " "));
    closing = Code::wide_off;
  } else {
    out.codes({Code::reset, Code::bold_on, Code::underline_on});
    out.text(" " + blanks((t5 ? 20 : 16) - half) + title + blanks((t5 ? 11 : 16) - half - odd));
    closing = Code::underline_off;
  }
  out.line_end();
  // Ends the one mode that differs between the two branches; bold was set by both.
  out.code(closing);
  out.code(Code::bold_off);
  fresh_page();
  out.code(Code::condensed_on);
  out.code(Code::underline_on);
  fresh_page();
  out.code(Code::bold_on);
  out.line(format(t5 ? "   PATH: %-50.50s       " : "   PATH: %-50.50s", f.comment1));
  out.code(Code::underline_off);
  // Sent without a line end: the first of the line ends below finishes this line. That makes 6
  // lines for the mailing label and 9 for types 4 and 5, as many as the alignment test feeds.
  out.text(blanks((t5 ? 35 : 30) - half_of(f.comment2)) + f.comment2);
  out.codes({Code::underline_off, Code::bold_off, Code::condensed_off});
  line_ends(out, type == kLabelMailing ? 2 : 5);
}

std::string number_line(int i, int n) {
  return format("DISK %03i of %03i        Date of Backup %s", i, n, session.today);
}

// Types 1 and 3.
void narrow_form(LabelOut& out, int type, int i, int n, const CatalogFields& f) {
  const bool small = epson_family();
  out.codes({Code::condensed_on, Code::wide_on, Code::underline_on, Code::bold_on});
  out.text("*    -BACKUP DISK-    *");
  out.codes({Code::wide_off, Code::underline_off, Code::bold_off});
  out.line_end();
  out.line(number_line(i, n));
  if (small) {
    out.code(Code::line_spacing);
    out.code(Code::script_on);
  }
  out.line(blanks(23 - half_of(f.comment1)) + first_45(f.comment1));
  out.line(blanks(23 - half_of(f.comment2)) + first_45(f.comment2));
  out.line(format("%s       Disk %03i of %03i", f.disktitle, i, n));
  if (small) out.line_end();
  // Drops the script and spacing codes set above, so the rest of the label is fed at the normal
  // line height.
  out.code(Code::reset);
  out.line_end();
  // Without the small letters, type 1 comes to 8 printed lines plus 10 = 18 and type 3 to 6 plus 6
  // = 12, the lengths the alignment test feeds. The small-letter form needs one line end more.
  if (type == kLabel275x275) {
    out.codes({Code::wide_on, Code::condensed_on, Code::underline_on, Code::bold_on});
    out.line("*    -BACKUP DISK-    *");
    out.code(Code::wide_off);
    out.code(Code::underline_off);
    out.line(number_line(i, n));
    line_ends(out, small ? 11 : 10);
  } else {
    line_ends(out, small ? 7 : 6);
  }
}

// Type 2.
void wide_form(LabelOut& out, int i, int n, const CatalogFields& f) {
  out.codes({Code::wide_on, Code::underline_on, Code::bold_on});
  out.text("*    -BACKUP DISK-    *");
  out.codes({Code::underline_off, Code::wide_off, Code::bold_off});
  out.line_end();
  out.line(number_line(i, n));
  out.line(blanks(22 - half_of(f.disktitle)) + f.disktitle);
  out.code(Code::bold_off);
  out.line(first_45(f.comment1));
  out.code(Code::underline_on);
  // Blanks on both sides carry the underline across the line: a 10-letter comment gives 18+10+17 =
  // 45 columns.
  const int half = half_of(f.comment2);
  out.line(blanks(23 - half) + first_45(f.comment2) + blanks(22 - half));
  line_ends(out, 4);
}

}  // namespace

int print_backup_labels() {
  const CatalogFields& f = catalog_fields();
  const int n = std::atoi(f.disktray);
  // Both questions come before LabelOut is built, because its constructor already sets the job's
  // stock.
  if (!printer_ready_confirmed()) return -1;
  if (!printer_wait_ready()) return -1;
  LabelOut out;
  fresh_page();
  // A count that is no number prints nothing but the closing reset.
  if (n >= 1) out.code(Code::reset);
  const int type = session.settings.label_type;
  // Only a printer refusal ends the run early; the abort key is not asked for between these
  // labels.
  for (int i = 1; i <= n && !out.failed(); ++i) {
    fresh_page();
    switch (type) {
      case kLabel275x275:
      case kLabel275x194: narrow_form(out, type, i, n, f); break;
      case kLabel475x125: wide_form(out, i, n, f); break;
      default: wide_title_form(out, type, i, f); break;
    }
  }
  fresh_page();
  out.code(Code::reset);
  return prn_end_run(out.failed() ? -1 : 0);
}

void backup_label_dialog() {
  // The window may be missing; the fields are then still prompted for, and only showing and hiding
  // are skipped.
  Window* w = session.windows.backup_info.win;
  if (w) win_show(w, -1, kDialogRow, 1);
  form_windows().backup = w;
  int i = 0;
  bool cancelled = false;
  for (;;) {
    const FieldAnswer a = prompt_backup_field(i);
    if (a.command == FieldCommand::kEsc) {
      cancelled = true;
      break;
    }
    // F1 leaves the cursor where it is.
    if (a.command == FieldCommand::kHelp) continue;
    // Ctrl-P, Ctrl-W and every move past the last field (Ctrl-D's too) print.
    if (!a.moved() || a.next >= kLastFieldDone) break;
    i = a.next;
  }
  if (cancelled) {
    if (w) win_hide(w);
    return;
  }
  // Declining or a failing printer ends the dialog the same way.
  (void)print_backup_labels();
  if (w) win_hide(w);
  vid_set_blink(0);
}

}  // namespace kiv
