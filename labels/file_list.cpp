#include "labels/file_list.h"

#include <algorithm>

#include "catalog/catalog.h"
#include "catalog/indexes.h"
#include "labels/output.h"

namespace kiv {

namespace {

int fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// The key bytes of the file-name index: each field with its terminating NUL.
int compare_key(const std::string& a1, const std::string& a2, const std::string& b1,
                const std::string& b2) {
  const std::string a = a1 + '\0' + a2 + '\0';
  const std::string b = b1 + '\0' + b2 + '\0';
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int d = fold(static_cast<unsigned char>(a[i])) - fold(static_cast<unsigned char>(b[i]));
    if (d != 0) return d;
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

}  // namespace

bool entry_before(const LabelEntry& a, const LabelEntry& b) {
  return compare_key(a.filename, a.rec_type, b.filename, b.rec_type) < 0;
}

bool diskette_entries(db_handle db, const char* diskno, const char* disktray,
                      std::vector<LabelEntry>& out) {
  out.clear();
  index_handle ix = db_get_index(db, catalog_index_name(&CatalogIndexes::entries_by_disk));
  if (!ix) {
    show_engine_error();
    return false;
  }
  const std::string no = diskno, tray = disktray;
  const char* const key[] = {no.c_str(), tray.c_str(), "R", nullptr};
  const int found = db_find(db, ix, key);
  if (found == kDbFailure) {
    show_engine_error();
    return false;
  }
  // Keys compare with letters folded, so a next greater key is another
  // diskette's.
  if (found != kDbExact) return true;
  bool ok = true;
  int step = kDbSuccess;
  while (step == kDbSuccess) {
    const int same = db_key_equals(db, ix, key);
    if (same != 1) {
      if (same < 0) show_engine_error();
      ok = same == 0;
      break;
    }
    const LoadedRecord loaded = read_current_record(db, ix);
    if (!loaded.ok()) {
      ok = false;
      break;
    }
    const CatalogFields& f = loaded.record;
    out.push_back({f.filename, f.type, f.rec_type});
    step = db_next(db, ix);
  }
  if (step == kDbFailure) {
    show_engine_error();
    ok = false;
  }
  // Entries with equal keys follow each other in record order in both
  // indexes, so a stable sort gives the file-name index's order.
  std::stable_sort(out.begin(), out.end(), entry_before);
  return ok;
}

}  // namespace kiv
