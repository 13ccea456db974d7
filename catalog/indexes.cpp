/*
 * Ties each catalogue index handle to its stored name and key fields through one constant table,
 * which the lookups search by pointer to member.
 */
#include "catalog/indexes.h"

#include <cstring>

#include "catalog/schema.h"

namespace kiv {

namespace {

using I = CatalogIndexes;

// Each key list ends with nullptr; three fields and that end mark fill keys completely, so a
// longer key needs a larger array.
const CatalogIndexDef kIndexes[] = {
    {"Idex1", {"diskno", "disktray", "header", nullptr}, &I::by_disk},
    {"Idex1a", {"diskno", "disktray", "rec_type", nullptr}, &I::entries_by_disk},
    {"Idex6", {"disk_cat", "header", nullptr}, &I::by_category},
    {"Idex6a", {"disk_cat", "rec_type", nullptr}, &I::entries_by_category},
    {"Idex7", {"disk_sub", "header", nullptr}, &I::by_subject},
    {"Idex7a", {"disk_sub", "rec_type", nullptr}, &I::entries_by_subject},
    {"Idex4", {"filename", "rec_type", nullptr}, &I::by_filename},
    {"Idex8", {"header", nullptr}, &I::headers},
    {"Idex2", {"disktray", "header", nullptr}, &I::by_tray},
    {"Idex3", {"disktitle", "header", nullptr}, &I::by_title},
    {"Idex5", {"labeldate", "header", nullptr}, &I::by_label_date},
    {"Idex9", {"disktray", "diskno", "header", nullptr}, &I::by_tray_and_disk},
};

// Answers -1 for an unknown name and for nullptr, as when key_fields asks for the second key of
// Idex8, which has only one.
int field_number(const char* name) {
  for (int i = 0; name && i < kFieldCount; ++i)
    if (std::strcmp(kFieldNames[i], name) == 0) return i;
  return -1;
}

}  // namespace

std::span<const CatalogIndexDef> catalog_index_defs() { return kIndexes; }

const CatalogIndexDef& catalog_index_def(index_handle CatalogIndexes::*member) {
  for (const CatalogIndexDef& def : kIndexes)
    if (def.handle == member) return def;
  return kIndexes[0];  // every member has its row
}

const char* catalog_index_name(index_handle CatalogIndexes::*member) {
  return catalog_index_def(member).name;
}

// Takes the first two keys as they stand: Idex6 gives disk_cat and header, but Idex1 gives diskno
// and disktray, so marker is not the header there.
KeyFields key_fields(index_handle CatalogIndexes::*member) {
  const CatalogIndexDef& def = catalog_index_def(member);
  return {field_number(def.keys[0]), field_number(def.keys[1])};
}

// Differs in case from the table's "Idex9"; keep both spellings, since each is a name used on
// disk.
const char* const kLateTrayIndexName = "idex9";

int create_late_tray_index(db_handle db) {
  return db_create_index(db, kLateTrayIndexName, catalog_index_def(&CatalogIndexes::by_tray_and_disk).keys);
}

}  // namespace kiv
