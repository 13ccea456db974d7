#include <cstdio>

#include "tools/kivcat/export.h"

namespace kiv::kivcat {

namespace {

constexpr Field kHeaderFields[] = {kDiskno, kDisktray,  kDisktitle, kDiskCat, kDiskSub, kDatemo,
                                   kDateda, kDateyr,    kVolumeid,  kNoFiles, kNoDir,   kUsed,
                                   kAvail,  kLabeldate, kComment1,  kRecType};
constexpr Field kEntryFields[] = {kFilename, kType,   kDate,   kTime,    kSize,
                                  kRead,     kHidden, kSystem, kArchive, kComment2};

void write_fields(std::ostream& out, const Record& rec, const Field* fields, size_t count) {
  for (size_t i = 0; i < count; ++i)
    out << (i ? ", " : "") << '"' << kFieldNames[fields[i]]
        << "\": " << json_string(utf8(rec[fields[i]]));
}

}  // namespace

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", u);
      out += code;
    } else {
      out += c;
    }
  }
  return out + '"';
}

bool write_json(const std::vector<Disk>& disks, std::ostream& out) {
  out << '[';
  bool first_disk = true;
  for (const Disk& d : disks) {
    out << (first_disk ? "\n  {" : ",\n  {");
    first_disk = false;
    if (d.has_header) {
      write_fields(out, d.header, kHeaderFields, std::size(kHeaderFields));
    } else {
      // Entries whose diskette has no header still name it.
      out << "\"diskno\": " << json_string(utf8(d.diskno()))
          << ", \"disktray\": " << json_string(utf8(d.disktray())) << ", \"no_header\": true";
    }
    out << ", \"entries\": [";
    bool first_entry = true;
    for (const Record& e : d.entries) {
      out << (first_entry ? "\n    {" : ",\n    {");
      first_entry = false;
      write_fields(out, e, kEntryFields, std::size(kEntryFields));
      out << '}';
    }
    out << (first_entry ? "]}" : "\n  ]}");
  }
  out << (first_disk ? "]\n" : "\n]\n");
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace kiv::kivcat
