/*
 * Checks the tables that tie input fields to the catalogue's buffers, and the prompts that edit
 * one field at a time. A prompt takes a field index, reads the queued keys, stores the text in the
 * shared buffer and returns the index to visit next along with the command that ended the input.
 * Search and backup fields are placed relative to windows registered in form_windows(), so these
 * must be shown and registered before the prompt runs.
 */
#include "catalog/form_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalog/schema.h"
#include "screen/toolkit_fixture.h"

namespace kiv {
namespace {

class FormFieldsTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    catalog_fields().reset();
    form_windows().reset();
  }
  // Teardown runs in the reverse order of SetUp: the window pointers are reset while the toolkit
  // they belong to is still up.
  void TearDown() override {
    form_windows().reset();
    ToolkitTest::TearDown();
  }
  Window* shown_at(int col, int row) {
    Window* w = nullptr;
    EXPECT_GT(win_create(&w, 70, 8), 0);
    win_show(w, col, row, 1);
    return w;
  }
  static void keys(const std::vector<int>& codes) {
    for (int k : codes) console_memory_push_code(k);
  }
};

// Finds a field by the address of its buffer, not by content, and returns -1 for a pointer that is
// no field buffer.
int field_index_of(const char* buffer) {
  for (int i = 0; i < kFieldCount; ++i)
    if (field_buffers()[i] == buffer) return i;
  return -1;
}

TEST_F(FormFieldsTest, EveryEntryFitsItsBufferAndShowsItsField) {
  for (const FieldTable t : {catalog_field_table(), modify_field_table(), record_field_table(),
                             search_field_table(), backup_field_table()}) {
    for (int i = 0; i < t.count; ++i) {
      const FieldEntry& e = t.entries[i];
      const int f = field_index_of(e.buffer);
      ASSERT_GE(f, 0);
      EXPECT_EQ(e.caret, std::string(kFieldNames[f]) == "disktitle" ? kTitleCaret : kNoCaret) << kFieldNames[f];
      // A field of a given width needs one byte more for the terminator.
      EXPECT_GE(field_capacity(f), static_cast<size_t>(e.width) + 1) << kFieldNames[f];
    }
  }
  EXPECT_EQ(catalog_field_table().count, 6);
  EXPECT_EQ(search_field_table().count, 5);
}

TEST_F(FormFieldsTest, CatalogFieldsSitAtTheirScreenPositions) {
  keys({'g', 'a', 'm', 'e', 's', 13});
  EXPECT_EQ(prompt_catalog_field(3).next, 4);
  EXPECT_STREQ(catalog_fields().disk_cat, "Games");
  EXPECT_EQ(text(54, 6, 17), " Games.......... ");
  // The table has six entries, 0 to 5, so index 6 returns at once without needing a key.
  EXPECT_EQ(prompt_catalog_field(6).next, 6);  // past the table: the caller's index back
}

TEST_F(FormFieldsTest, SearchFieldsFollowTheirWindows) {
  form_windows().search_first = shown_at(5, 3);
  form_windows().search_second = shown_at(2, 10);
  keys({'7', 13});
  EXPECT_EQ(prompt_search_field(0).next, 1);
  // The window stands at 5,3 and the field at 8,4, an offset of three columns and one row.
  EXPECT_EQ(text(8, 4, 5), " 7.. ");
  // The last code leaves the field backwards, so the prompt for field 4 answers 3.
  keys({'r', 'e', 'a', 'd', 'm', 'e', '.', 't', 'x', 't', -72});
  EXPECT_EQ(prompt_search_field(4).next, 3);
  EXPECT_STREQ(catalog_fields().filename, "Readme.txt");
  EXPECT_EQ(text(4, 13, 15), " Readme.txt    ");
}

TEST_F(FormFieldsTest, BackupFieldsStartBlank) {
  form_windows().backup = shown_at(5, 4);
  std::strcpy(catalog_fields().comment1, "left over");
  keys({13});
  EXPECT_EQ(prompt_backup_field(2).next, 3);
  // Enter alone accepts the blank field, so the old text is gone and not offered for editing.
  EXPECT_STREQ(catalog_fields().comment1, "");
  EXPECT_EQ(text(17, 7, 3), " ..");
}

TEST_F(FormFieldsTest, ModifyTitleBlanksThirtyEightColumnsFirst) {
  scr_puts(0, 5, 0, 7, std::string(80, 'x').c_str());
  std::strcpy(catalog_fields().disktitle, "Tools");
  keys({27});
  EXPECT_EQ(prompt_modify_field(0).command, FieldCommand::kEsc);
  EXPECT_EQ(text(21, 5, 32), " Tools" + std::string(26, ' '));
  // Blanking covers columns 21 to 58, 38 in all. The seven columns read from 53 are thus six
  // blanks and the untouched x at 59; column 20 on the left keeps its x as well.
  EXPECT_EQ(text(53, 5, 7), "      x");
  EXPECT_EQ(attr(58, 5), 0xFF);
  EXPECT_EQ(text(20, 5, 1), "x");
}

}  // namespace
}  // namespace kiv
