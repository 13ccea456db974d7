// The catalogue's indexes in one table: the name each has in the index file,
// its key fields, and the handle the open catalogue keeps for it.
#pragma once

#include <span>

#include "catalog/session.h"

namespace kiv {

struct CatalogIndexDef {
  const char* name;  // as stored in the index file
  const char* keys[4];
  index_handle CatalogIndexes::*handle;
};

// In the order they are made: the numbers the user sees follow it.
std::span<const CatalogIndexDef> catalog_index_defs();

// The definition of the index whose handle is kept in member, and its
// stored name.
const CatalogIndexDef& catalog_index_def(index_handle CatalogIndexes::*member);
const char* catalog_index_name(index_handle CatalogIndexes::*member);

// The record fields of an index's first two key components: the listings
// walk indexes keyed (value, marker).
struct KeyFields {
  int value;
  int marker;
};
KeyFields key_fields(index_handle CatalogIndexes::*member);

// A catalogue made before the cataloguing needed the tray index gets it on
// first use under this name, which is how such catalogues have it on disk.
extern const char* const kLateTrayIndexName;
// Makes it, with the tray index's keys; the engine's answer.
[[nodiscard]] int create_late_tray_index(db_handle db);

}  // namespace kiv
