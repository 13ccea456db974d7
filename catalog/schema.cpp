#include "catalog/schema.h"

#include <cstring>

namespace kiv {

namespace {

CatalogFields g_fields{};

template <std::size_t N>
constexpr std::array<const char*, N + 1> list(std::array<const char*, N> items) {
  std::array<const char*, N + 1> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = items[i];
  out[N] = nullptr;
  return out;
}

struct Lists {
  std::array<char*, kFieldCount + 1> all;
  std::array<const char*, 4> idex1, idex9, idex1a;
  std::array<const char*, 3> idex2, idex3, idex4, idex5, idex6, idex7;
  std::array<const char*, 2> idex8;
  std::array<std::size_t, kFieldCount> capacity;
};

Lists make_lists() {
  CatalogFields& f = g_fields;
  Lists l{};
  l.all = {f.diskno,   f.disktray, f.disktitle, f.disk_cat,  f.disk_sub, f.datemo,
           f.dateda,   f.dateyr,   f.volumeid,  f.no_files,  f.no_dir,   f.used,
           f.avail,    f.filename, f.type,      f.date,      f.time,     f.size,
           f.read,     f.hidden,   f.system,    f.archive,   f.labeldate, f.comment1,
           f.comment2, f.header,   f.rec_type,  nullptr};
  l.capacity = {sizeof f.diskno,   sizeof f.disktray, sizeof f.disktitle, sizeof f.disk_cat,
                sizeof f.disk_sub, sizeof f.datemo,   sizeof f.dateda,    sizeof f.dateyr,
                sizeof f.volumeid, sizeof f.no_files, sizeof f.no_dir,    sizeof f.used,
                sizeof f.avail,    sizeof f.filename, sizeof f.type,      sizeof f.date,
                sizeof f.time,     sizeof f.size,     sizeof f.read,      sizeof f.hidden,
                sizeof f.system,   sizeof f.archive,  sizeof f.labeldate, sizeof f.comment1,
                sizeof f.comment2, sizeof f.header,   sizeof f.rec_type};
  l.idex1 = list<3>({f.diskno, f.disktray, f.header});
  l.idex9 = list<3>({f.disktray, f.diskno, f.header});
  l.idex1a = list<3>({f.diskno, f.disktray, f.rec_type});
  l.idex2 = list<2>({f.disktray, f.header});
  l.idex3 = list<2>({f.disktitle, f.header});
  l.idex4 = list<2>({f.filename, f.rec_type});
  l.idex5 = list<2>({f.labeldate, f.header});
  l.idex6 = list<2>({f.disk_cat, f.header});
  l.idex7 = list<2>({f.disk_sub, f.header});
  l.idex8 = list<1>({f.header});
  return l;
}

// The buffers never move, so the lists are built once.
const Lists& lists() {
  static const Lists l = make_lists();
  return l;
}

}  // namespace

void CatalogFields::reset() { std::memset(this, 0, sizeof *this); }

CatalogFields& catalog_fields() { return g_fields; }

const char* const kFieldNames[kFieldCount + 1] = {
    "diskno",   "disktray", "disktitle", "disk_cat",  "disk_sub", "datemo",   "dateda",
    "dateyr",   "volumeid", "no_files",  "no_dir",    "used",     "avail",    "filename",
    "type",     "date",     "time",      "size",      "read",     "hidden",   "system",
    "archive",  "labeldate", "comment1", "comment2",  "header",   "rec_type", nullptr};

std::size_t field_capacity(int i) {
  return i >= 0 && i < kFieldCount ? lists().capacity[i] : 0;
}

char* const* field_buffers() { return lists().all.data(); }

ValueList values_idex1() { return lists().idex1.data(); }
ValueList values_idex9() { return lists().idex9.data(); }
ValueList values_idex1a() { return lists().idex1a.data(); }
ValueList values_idex2() { return lists().idex2.data(); }
ValueList values_idex3() { return lists().idex3.data(); }
ValueList values_idex4() { return lists().idex4.data(); }
ValueList values_idex5() { return lists().idex5.data(); }
ValueList values_idex6() { return lists().idex6.data(); }
ValueList values_idex7() { return lists().idex7.data(); }
ValueList values_idex8() { return lists().idex8.data(); }

}  // namespace kiv
