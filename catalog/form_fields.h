// The forms' field tables over the catalogue's field buffers.
#pragma once

#include "screen/fields.h"

namespace kiv {

struct Window;

// Tab, Down and Up cycle over six field indexes in every form, whatever its
// number of fields: the forms end their loops on an index past their last.
constexpr int kFormCycle = 6;
// The diskette title's template marks its middle.
constexpr int kTitleCaret = 15;

FieldAnswer prompt_catalog_field(int index);
FieldAnswer prompt_modify_field(int index);
FieldAnswer prompt_record_field(int index);
FieldAnswer prompt_search_field(int index);
FieldAnswer prompt_backup_field(int index);

// Windows the window-relative tables are placed in; set by their owners.
struct FormWindows {
  Window* search_first = nullptr;   // first selection screen
  Window* search_second = nullptr;  // second selection screen (file name)
  Window* backup = nullptr;         // backup-label dialog

  void reset() { *this = FormWindows{}; }
};

FormWindows& form_windows();

// The tables themselves, for forms that draw their own labels around them.
struct FieldTable {
  const FieldEntry* entries;
  int count;
  int cycle = kFormCycle;
};
FieldTable catalog_field_table();
FieldTable modify_field_table();
FieldTable record_field_table();
FieldTable search_field_table();
FieldTable backup_field_table();

}  // namespace kiv
