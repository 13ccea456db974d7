/*
 * Prompts for one field of a catalogue form at a time, handing the editor the shared record's own
 * buffers. Each table row holds a position, width, caret, buffer and input type, and its place in
 * the table is the index callers pass. The prompt functions look the row up and give it to run,
 * which calls prompt_field. Search and backup positions are relative to the windows in g_windows,
 * so these are set before prompting.
 */
#include "catalog/form_fields.h"

#include <iterator>

#include "catalog/schema.h"
#include "screen/screen.h"

namespace kiv {

namespace {

FormWindows g_windows;

CatalogFields& form_record() { return catalog_fields(); }

// The rows keep the addresses of the record's buffers, so the record must stay where it is while
// the tables are in use.
const FieldEntry kCatalogTable[] = {
    {6, 35, 3, kNoCaret, form_record().diskno, kInputNumber},
    {7, 35, 3, kNoCaret, form_record().disktray, kInputNumber},
    {8, 35, 30, kTitleCaret, form_record().disktitle, kInputText},
    {6, 54, 15, kNoCaret, form_record().disk_cat, kInputText},
    {7, 54, 15, kNoCaret, form_record().disk_sub, kInputText},
    {9, 12, 55, kNoCaret, form_record().comment1, kInputText},
};

const FieldEntry kModifyTable[] = {
    {5, 21, 30, kTitleCaret, form_record().disktitle, kInputText},
    {9, 22, 15, kNoCaret, form_record().disk_cat, kInputText},
    {9, 54, 15, kNoCaret, form_record().disk_sub, kInputText},
    {10, 11, 55, kNoCaret, form_record().comment1, kInputText},
};

const FieldEntry kRecordTable[] = {
    {17, 8, 55, kNoCaret, form_record().comment2, kInputText},
    {1, 3, 3, kNoCaret, form_record().diskno, kInputNumber},
};

const FieldEntry kSearchTable[] = {
    {1, 3, 3, kNoCaret, form_record().diskno, kInputNumber},
    {1, 59, 3, kNoCaret, form_record().disktray, kInputNumber},
    {5, 16, 15, kNoCaret, form_record().disk_cat, kInputText},
    {5, 47, 15, kNoCaret, form_record().disk_sub, kInputText},
    {3, 2, 13, kNoCaret, form_record().filename, kInputText},
};

const FieldEntry kBackupTable[] = {
    {1, 20, 30, kTitleCaret, form_record().disktitle, kInputText},
    {2, 20, 3, kNoCaret, form_record().disktray, kInputNumber},
    {3, 12, 50, kNoCaret, form_record().comment1, kInputText},
    {4, 12, 50, kNoCaret, form_record().comment2, kInputText},
};

// Answers nullptr for an index outside the table, an ordinary case: the cycle is six, so index 4
// on the two-row record table ends here.
template <std::size_t N>
const FieldEntry* entry(const FieldEntry (&table)[N], int index) {
  return index >= 0 && index < static_cast<int>(N) ? &table[index] : nullptr;
}

FieldAnswer run(const FieldEntry* e, int index, int dcol = 0, int drow = 0) {
  // An index beyond the table keeps the caller's loop where it is.
  if (!e) return {FieldCommand::kNone, index};
  return prompt_field(e->row + drow, e->col + dcol, e->width, e->buffer, e->type, index,
                      e->caret, kFormCycle);
}

}  // namespace

FormWindows& form_windows() { return g_windows; }

FieldAnswer prompt_catalog_field(int index) { return run(entry(kCatalogTable, index), index); }
FieldAnswer prompt_record_field(int index) { return run(entry(kRecordTable, index), index); }

FieldAnswer prompt_modify_field(int index) {
  const FieldEntry* e = entry(kModifyTable, index);
  // The blanks cover 38 columns from the title's start, eight more than the field is wide.
  if (e && index == 0) scr_puts(e->col, e->row, 15, 15, std::string(38, ' ').c_str());
  return run(e, index);
}

FieldAnswer prompt_search_field(int index) {
  // Rows 0 to 3 belong to the first window and row 4, the file name, to the second. With left 10
  // and top 5, its row 3, column 2 becomes row 8, column 12.
  Window* w = index > 3 ? g_windows.search_second : g_windows.search_first;
  return run(entry(kSearchTable, index), index, w ? w->left : 0, w ? w->top : 0);
}

FieldAnswer prompt_backup_field(int index) {
  const FieldEntry* e = entry(kBackupTable, index);
  // Empties the field before the edit, so the value the record held is lost however the prompt
  // ends.
  if (e) e->buffer[0] = '\0';
  Window* w = g_windows.backup;
  return run(e, index, w ? w->left : 0, w ? w->top : 0);
}

FieldTable catalog_field_table() { return {kCatalogTable, static_cast<int>(std::size(kCatalogTable))}; }
FieldTable modify_field_table() { return {kModifyTable, static_cast<int>(std::size(kModifyTable))}; }
FieldTable record_field_table() { return {kRecordTable, static_cast<int>(std::size(kRecordTable))}; }
FieldTable search_field_table() { return {kSearchTable, static_cast<int>(std::size(kSearchTable))}; }
FieldTable backup_field_table() { return {kBackupTable, static_cast<int>(std::size(kBackupTable))}; }

}  // namespace kiv
