// The catalogue's record layout: 27 text fields, one buffer each, holding the
// one current record that every command reads, writes and searches through.
#pragma once

#include <array>
#include <cstddef>

namespace kiv {

constexpr int kFieldCount = 27;

// One buffer per field, large enough for the longest value ever written and
// for the widest edit field that fills it, plus the terminating zero.
struct CatalogFields {
  char diskno[4];
  char disktray[4];
  char disktitle[31];
  char disk_cat[16];
  char disk_sub[16];
  char datemo[3];
  char dateda[3];
  char dateyr[3];
  char volumeid[13];
  char no_files[6];
  char no_dir[6];
  char used[11];
  char avail[11];
  char filename[14];  // the search prompt edits 13 characters
  char type[2];
  char date[10];  // years from 2000 print as three digits: "12/31/126"
  char time[9];
  char size[11];
  char read[2];
  char hidden[2];
  char system[2];
  char archive[2];
  char labeldate[9];
  char comment1[56];
  char comment2[56];
  char header[2];
  char rec_type[2];

  void reset();  // every buffer empty
};

CatalogFields& catalog_fields();

// A list of buffers ended by a null pointer, as the engine takes field values
// and key values.
using ValueList = const char* const*;

// The field names in record order, ended by a null pointer.
extern const char* const kFieldNames[kFieldCount + 1];

// Capacity of field i's buffer, terminator included.
std::size_t field_capacity(int i);

// All 27 buffers in record order, then the end mark: of the field buffers,
// or of any record.
char* const* field_buffers();
std::array<char*, kFieldCount + 1> record_buffers(CatalogFields& r);

// A search key built from the caller's values: an index's key values in
// order, then the end mark. It points at those values, so it lives no
// longer than they do.
struct Key {
  std::array<const char*, 4> values{};
  ValueList list() const { return values.data(); }
};
Key by_disk_key(const char* diskno, const char* disktray);          // the header
Key entries_by_disk_key(const char* diskno, const char* disktray);  // its entries
Key by_tray_and_disk_key(const char* disktray, const char* diskno);
Key by_filename_key(const char* filename);
// The indexes keyed (value, header): by_tray, by_title, by_label_date,
// by_category, by_subject.
Key header_value_key(const char* value);

// Key lists over the field buffers, for the form whose typed criteria and
// record on display are the key (Thumb thru).
ValueList form_keys_by_disk();          // diskno, disktray, header
ValueList form_keys_entries_by_disk();  // diskno, disktray, rec_type
ValueList form_keys_by_filename();      // filename, rec_type
ValueList form_keys_by_category();      // disk_cat, header
ValueList form_keys_by_subject();       // disk_sub, header

}  // namespace kiv
