#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalog/catalog.h"

namespace kiv {
namespace {

std::vector<std::string> names_of(ValueList list) {
  // Map each buffer back to its field name through the all-fields list.
  std::vector<std::string> out;
  for (; *list; ++list)
    for (int i = 0; i < kFieldCount; ++i)
      if (field_buffers()[i] == *list) out.push_back(kFieldNames[i]);
  return out;
}

TEST(SchemaTest, FieldsInRecordOrderWithRoomForTheirLongestValue) {
  struct Field { const char* name; size_t longest; };
  // date: a year from 2000 on prints with three digits ("12/31/126").
  const Field fields[kFieldCount] = {
      {"diskno", 3},   {"disktray", 3}, {"disktitle", 30}, {"disk_cat", 15}, {"disk_sub", 15},
      {"datemo", 2},   {"dateda", 2},   {"dateyr", 2},     {"volumeid", 12}, {"no_files", 5},
      {"no_dir", 5},   {"used", 10},    {"avail", 10},     {"filename", 13}, {"type", 1},
      {"date", 9},     {"time", 8},     {"size", 10},      {"read", 1},      {"hidden", 1},
      {"system", 1},   {"archive", 1},  {"labeldate", 8},  {"comment1", 55}, {"comment2", 55},
      {"header", 1},   {"rec_type", 1},
  };
  for (int i = 0; i < kFieldCount; ++i) {
    EXPECT_STREQ(kFieldNames[i], fields[i].name);
    EXPECT_GE(field_capacity(i), fields[i].longest + 1) << fields[i].name;
    ASSERT_NE(field_buffers()[i], nullptr);
  }
  EXPECT_EQ(kFieldNames[kFieldCount], nullptr);
  EXPECT_EQ(field_buffers()[kFieldCount], nullptr);
  // Every buffer is its own.
  for (int i = 0; i + 1 < kFieldCount; ++i)
    EXPECT_GE(field_buffers()[i + 1] - field_buffers()[i], static_cast<long>(field_capacity(i)));
}

TEST(SchemaTest, ValueListsFollowTheIndexKeys) {
  using V = std::vector<std::string>;
  EXPECT_EQ(names_of(values_by_disk()), (V{"diskno", "disktray", "header"}));
  EXPECT_EQ(names_of(values_by_tray_and_disk()), (V{"disktray", "diskno", "header"}));
  EXPECT_EQ(names_of(values_entries_by_disk()), (V{"diskno", "disktray", "rec_type"}));
  EXPECT_EQ(names_of(values_by_tray()), (V{"disktray", "header"}));
  EXPECT_EQ(names_of(values_by_title()), (V{"disktitle", "header"}));
  EXPECT_EQ(names_of(values_by_filename()), (V{"filename", "rec_type"}));
  EXPECT_EQ(names_of(values_by_label_date()), (V{"labeldate", "header"}));
  EXPECT_EQ(names_of(values_by_category()), (V{"disk_cat", "header"}));
  EXPECT_EQ(names_of(values_by_subject()), (V{"disk_sub", "header"}));
  EXPECT_EQ(names_of(values_headers()), (V{"header"}));
}

TEST(SchemaTest, ResetEmptiesEveryBuffer) {
  CatalogFields& f = catalog_fields();
  std::strcpy(f.diskno, "12");
  std::strcpy(f.comment2, "note");
  std::strcpy(f.rec_type, "R");
  f.reset();
  for (int i = 0; i < kFieldCount; ++i) EXPECT_STREQ(field_buffers()[i], "") << kFieldNames[i];
}

}  // namespace
}  // namespace kiv
