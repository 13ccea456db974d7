// The index reports: the six listings of the Index Reports menu and the
// viewer's diskette listing, printed through the printer output.
#pragma once

#include "catalog/indexes.h"
#include "catalog/schema.h"
#include "engine/engine.h"
#include "print/print.h"

namespace kiv {

// Report layouts.
enum ReportLayout : int {
  kLayoutDiskette = 1,  // one diskette with its files
  kLayoutDisks = 2,     // a line per diskette
  kLayoutFiles = 3,     // a line per file
};

// How a walk over an index prints the records it takes: the listings print
// lines under page headers, a label run prints labels. Both get the record
// loaded into the field buffers and answer 0, or -1 to end the run.
struct RecordPrinter {
  int (*first)(db_handle db, index_handle ix);
  int (*next)(db_handle db, index_handle ix);
  bool end_text;  // "-End of report-" after the records
};

// What a run prints beside the records; the title is session.report_title.
struct ReportState {
  char criteria[81] = "";  // the selection value, or "ALL"
  int layout = 0;

  void reset() { *this = ReportState{}; }
};

extern ReportState report_state;

// Puts the reports' and the printer's state back.
void reports_reset();

// Every routine below: 0 when the run went to its end (or the user declined
// at "Please Ready Your Printer .."), -1 when the printer failed, the user
// aborted or the engine failed (its error shown). The index is keyed (value,
// marker) with the record fields in fields; value is what the user typed and
// marker "H" or "R". The records taken are loaded into the field buffers for
// printing. The progress window is hidden on every way out.

// One diskette in full: its header from ix_diskette (by_disk) and its files
// from ix_files (entries_by_disk).
[[nodiscard]] int report_diskette_detail(db_handle db, index_handle ix_diskette, index_handle ix_files,
                                         const char* diskno, const char* disktray);
// Records whose value equals the typed value; a blank value lists all.
[[nodiscard]] int report_equal_key(db_handle db, index_handle ix, KeyFields fields, const char* value,
                                   const char* marker, int layout);
// Records whose value begins with the typed value; a blank value lists all.
[[nodiscard]] int report_prefix_key(db_handle db, index_handle ix, KeyFields fields, const char* value,
                                    const char* marker, int layout);
// Records with the marker in index order; with a value, those whose key
// equals (value, marker).
[[nodiscard]] int report_whole_index(db_handle db, index_handle ix, KeyFields fields, const char* value,
                                     const char* marker, int layout);
// The same walk, each record taken printed by printer.
[[nodiscard]] int report_whole_index_with(db_handle db, index_handle ix, KeyFields fields, const char* value,
                                          const char* marker, const RecordPrinter& printer);
// The record at ix's position: page break, progress, then its line.
[[nodiscard]] int report_one_record(db_handle db, index_handle ix, ValueList keys);
// The viewer's print of one diskette: its header found through ix
// (by_disk), its files through ix2 (entries_by_disk).
[[nodiscard]] int report_diskette_listing(db_handle db, index_handle ix, index_handle ix2, const char* diskno,
                                          const char* disktray);

// Page header of a layout (1 to 3; others print nothing), the detail line of
// the record in the field buffers, and the headings of a diskette's files.
[[nodiscard]] int print_page_header(int layout);
[[nodiscard]] int print_detail_line(int layout);
[[nodiscard]] int print_file_headings();
// (40 - half its length) blanks and the text, without a line end.
[[nodiscard]] int report_centred(const char* text);

// The Index Reports menu's items 0 to 5: open the catalogue, ask, print,
// close it again.
void report_menu_diskette_detail();
void report_menu_tray_summary();
void report_menu_filename();
void report_menu_category();
void report_menu_subject();
void report_menu_title();

}  // namespace kiv
