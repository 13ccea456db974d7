/*
 * Holds the one current record, g_fields, and builds what the other code uses to reach it by
 * position: buffer pointers, capacities, names and search keys. Field i means the same field in
 * record_buffers(), in the capacity table and in kFieldNames, so a change of order has to be made
 * in all three. Keys come in two kinds: the Key builders take the caller's values and add a fixed
 * "H" or "R", while the form lists point straight into g_fields and follow whatever it holds.
 */
#include "catalog/schema.h"

#include <cstring>

namespace kiv {

namespace {

CatalogFields g_fields{};

// Copies N pointers and adds the end mark: list<2>({a, b}) gives {a, b, nullptr}.
template <std::size_t N>
constexpr std::array<const char*, N + 1> list(std::array<const char*, N> items) {
  std::array<const char*, N + 1> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = items[i];
  out[N] = nullptr;
  return out;
}

struct Lists {
  std::array<char*, kFieldCount + 1> all;
  std::array<const char*, 4> by_disk, entries_by_disk;
  std::array<const char*, 3> by_filename, by_category, by_subject;
  std::array<std::size_t, kFieldCount> capacity;
};

Lists make_lists() {
  CatalogFields& f = g_fields;
  Lists l{};
  l.all = record_buffers(f);
  // Same order as record_buffers(). sizeof counts the terminator, so entry 2, disktitle, is 31 for
  // 30 characters of text.
  l.capacity = {sizeof f.diskno,   sizeof f.disktray, sizeof f.disktitle, sizeof f.disk_cat,
                sizeof f.disk_sub, sizeof f.datemo,   sizeof f.dateda,    sizeof f.dateyr,
                sizeof f.volumeid, sizeof f.no_files, sizeof f.no_dir,    sizeof f.used,
                sizeof f.avail,    sizeof f.filename, sizeof f.type,      sizeof f.date,
                sizeof f.time,     sizeof f.size,     sizeof f.read,      sizeof f.hidden,
                sizeof f.system,   sizeof f.archive,  sizeof f.labeldate, sizeof f.comment1,
                sizeof f.comment2, sizeof f.header,   sizeof f.rec_type};
  // The last value of each key is a buffer as well, so header or rec_type must hold its mark
  // before the list is used for a search.
  l.by_disk = list<3>({f.diskno, f.disktray, f.header});
  l.entries_by_disk = list<3>({f.diskno, f.disktray, f.rec_type});
  l.by_filename = list<2>({f.filename, f.rec_type});
  l.by_category = list<2>({f.disk_cat, f.header});
  l.by_subject = list<2>({f.disk_sub, f.header});
  return l;
}

// The buffers never move, so the lists are built once.
const Lists& lists() {
  static const Lists l = make_lists();
  return l;
}

}  // namespace

std::array<char*, kFieldCount + 1> record_buffers(CatalogFields& f) {
  return {f.diskno,   f.disktray, f.disktitle, f.disk_cat,  f.disk_sub,  f.datemo,   f.dateda,
          f.dateyr,   f.volumeid, f.no_files,  f.no_dir,    f.used,      f.avail,    f.filename,
          f.type,     f.date,     f.time,      f.size,      f.read,      f.hidden,   f.system,
          f.archive,  f.labeldate, f.comment1, f.comment2,  f.header,    f.rec_type, nullptr};
}

// "H" selects header records and "R" entry records. The literals last for the whole run; the
// caller's strings must outlive the Key.
Key by_disk_key(const char* diskno, const char* disktray) { return {{diskno, disktray, "H", nullptr}}; }
Key entries_by_disk_key(const char* diskno, const char* disktray) {
  return {{diskno, disktray, "R", nullptr}};
}
Key by_tray_and_disk_key(const char* disktray, const char* diskno) {
  return {{disktray, diskno, "H", nullptr}};
}
Key by_filename_key(const char* filename) { return {{filename, "R", nullptr, nullptr}}; }
Key header_value_key(const char* value) { return {{value, "H", nullptr, nullptr}}; }

// Clearing the bytes is enough because the struct has nothing but char arrays.
void CatalogFields::reset() { std::memset(this, 0, sizeof *this); }

CatalogFields& catalog_fields() { return g_fields; }

const char* const kFieldNames[kFieldCount + 1] = {
    "diskno",   "disktray", "disktitle", "disk_cat",  "disk_sub", "datemo",   "dateda",
    "dateyr",   "volumeid", "no_files",  "no_dir",    "used",     "avail",    "filename",
    "type",     "date",     "time",      "size",      "read",     "hidden",   "system",
    "archive",  "labeldate", "comment1", "comment2",  "header",   "rec_type", nullptr};

// An index outside 0..26 answers 0. A caller that takes one off for the terminator must check the
// index first, since 0 - 1 wraps to a huge size_t.
std::size_t field_capacity(int i) {
  return i >= 0 && i < kFieldCount ? lists().capacity[i] : 0;
}

char* const* field_buffers() { return lists().all.data(); }

ValueList form_keys_by_disk() { return lists().by_disk.data(); }
ValueList form_keys_entries_by_disk() { return lists().entries_by_disk.data(); }
ValueList form_keys_by_filename() { return lists().by_filename.data(); }
ValueList form_keys_by_category() { return lists().by_category.data(); }
ValueList form_keys_by_subject() { return lists().by_subject.data(); }

}  // namespace kiv
