/*
 * Writes the row of field names and then one row per record, decoding each stored field with utf8
 * and passing it through csv_value.
 */
#include "tools/kivcat/export.h"

namespace kiv::kivcat {

std::string csv_value(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    // The value 3.5" disk becomes "3.5"" disk".
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

namespace {

// After the stored fields, the dates and the time in ISO 8601, each empty
// where its record has none.
constexpr const char* kIsoColumns = ",labeldate_iso,volume_date_iso,date_iso,time_iso";

void write_row(std::ostream& out, const Record& rec) {
  for (int i = 0; i < kFieldCount; ++i) {
    if (i) out << ',';
    out << csv_value(utf8(rec[i]));
  }
  // These four values follow the order of kIsoColumns. Dates and times in ISO form hold no comma
  // or quote, so they skip csv_value.
  out << ',' << iso_date(rec[kLabeldate]) << ',' << (rec.is_header() ? iso_volume_date(rec) : "") << ','
      << iso_date(rec[kDate]) << ',' << iso_time(rec[kTime]) << "\r\n";
}

}  // namespace

bool write_csv(const std::vector<Disk>& disks, std::ostream& out) {
  for (int i = 0; i < kFieldCount; ++i) out << (i ? "," : "") << kFieldNames[i];
  out << kIsoColumns << "\r\n";
  for (const Disk& d : disks) {
    if (d.has_header) write_row(out, d.header);
    for (const Record& e : d.entries) write_row(out, e);
  }
  // Flushing first lets a late write error show in the returned stream state.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace kiv::kivcat
