/*
 * Guards the agreement between the field names, their buffers and the index table, which are kept
 * separately and matched by position. Names and buffers share one numbering, so entry i of one
 * list describes entry i of the other, and both end in a null pointer. The key lists and key
 * builders are compared with the field names in each index definition, so a change of order on one
 * side shows up here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/indexes.h"

namespace kiv {
namespace {

// Compares addresses, not text, so it works while the buffers are empty. The list must end in a
// null pointer; a pointer that is no field buffer adds nothing, which makes the result shorter
// than the expected list.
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
    // The extra byte is for the terminator: a date such as "12/31/126" has nine characters and
    // needs ten.
    EXPECT_GE(field_capacity(i), fields[i].longest + 1) << fields[i].name;
    ASSERT_NE(field_buffers()[i], nullptr);
  }
  // The null entry after the last field lets both arrays be walked without knowing the count.
  EXPECT_EQ(kFieldNames[kFieldCount], nullptr);
  EXPECT_EQ(field_buffers()[kFieldCount], nullptr);
  // Every buffer is its own.
  for (int i = 0; i + 1 < kFieldCount; ++i)
    EXPECT_GE(field_buffers()[i + 1] - field_buffers()[i], static_cast<long>(field_capacity(i)));
}

TEST(SchemaTest, FormKeyListsAndKeysFollowTheIndexTable) {
  using I = CatalogIndexes;
  // Takes a pointer to member to name an index, and copies its field names up to the closing null
  // pointer.
  auto table_keys = [](index_handle I::*member) {
    std::vector<std::string> out;
    for (const char* const* k = catalog_index_def(member).keys; *k; ++k) out.push_back(*k);
    return out;
  };
  const struct {
    ValueList list;
    index_handle I::*member;
  } lists[] = {{form_keys_by_disk(), &I::by_disk},
               {form_keys_entries_by_disk(), &I::entries_by_disk},
               {form_keys_by_filename(), &I::by_filename},
               {form_keys_by_category(), &I::by_category},
               {form_keys_by_subject(), &I::by_subject}};
  for (const auto& l : lists) EXPECT_EQ(names_of(l.list), table_keys(l.member)) << catalog_index_name(l.member);

  // Each key's values stand where the index has their fields.
  const std::map<std::string, std::string> value_of = {
      {"diskno", "7"}, {"disktray", "2"}, {"filename", "A.TXT"}, {"disk_cat", "GAMES"}, {"header", "H"},
      {"rec_type", "R"}};
  // The argument order differs between the builders: by_tray_and_disk_key takes the tray first,
  // the two disk keys take the disk first.
  const struct {
    Key key;
    index_handle I::*member;
  } keys[] = {{by_disk_key("7", "2"), &I::by_disk},
              {entries_by_disk_key("7", "2"), &I::entries_by_disk},
              {by_tray_and_disk_key("2", "7"), &I::by_tray_and_disk},
              {by_filename_key("A.TXT"), &I::by_filename},
              {header_value_key("GAMES"), &I::by_category}};
  for (const auto& k : keys) {
    SCOPED_TRACE(catalog_index_name(k.member));
    const std::vector<std::string> fields = table_keys(k.member);
    // Strictly less, because the slot behind the last value must exist to hold the null pointer
    // that ends the key.
    ASSERT_LT(fields.size(), k.key.values.size());
    for (size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(k.key.values[i], value_of.at(fields[i])) << fields[i];
    EXPECT_EQ(k.key.values[fields.size()], nullptr);
  }
  // The listings read a record's value and marker through these.
  EXPECT_STREQ(kFieldNames[key_fields(&I::by_label_date).value], "labeldate");
  // key_fields returns field numbers, which is why they can index kFieldNames directly.
  EXPECT_STREQ(kFieldNames[key_fields(&I::by_filename).marker], "rec_type");
}

TEST(SchemaTest, ResetEmptiesEveryBuffer) {
  CatalogFields& f = catalog_fields();
  // The three buffers filled here include the first and the last field, so a reset that stops
  // short at either end is caught.
  std::strcpy(f.diskno, "12");
  std::strcpy(f.comment2, "note");
  std::strcpy(f.rec_type, "R");
  f.reset();
  for (int i = 0; i < kFieldCount; ++i) EXPECT_STREQ(field_buffers()[i], "") << kFieldNames[i];
}

}  // namespace
}  // namespace kiv
