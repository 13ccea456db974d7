/*
 * Writes the diskettes as one JSON array straight to the stream, without building a document in
 * memory. write_json lays out the brackets and commas, while write_fields fills each object from a
 * list of fields, one list for headers and one for entries. Text values pass through utf8 and then
 * json_string, which expects UTF-8.
 */
#include <cstdio>

#include "tools/kivcat/export.h"

namespace kiv::kivcat {

namespace {

constexpr Field kHeaderFields[] = {kDiskno, kDisktray,  kDisktitle, kDiskCat, kDiskSub, kDatemo,
                                   kDateda, kDateyr,    kVolumeid,  kNoFiles, kNoDir,   kUsed,
                                   kAvail,  kLabeldate, kComment1,  kRecType};
constexpr Field kEntryFields[] = {kFilename, kType,   kDate,   kTime,    kSize,
                                  kRead,     kHidden, kSystem, kArchive, kComment2};

std::string json_or_null(const std::string& text) { return text.empty() ? "null" : json_string(text); }

// Numbers as numbers with their stored text beside them in <field>_text;
// dates and times also in ISO 8601 in <field>_iso (null where the text is
// none).
void write_fields(std::ostream& out, const Record& rec, const Field* fields, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const Field f = fields[i];
    const std::string name = kFieldNames[f];
    const std::string_view value = rec[f];
    out << (i ? ", " : "") << '"' << name << "\": ";
    if (is_number_field(f)) {
      // std::stoll throws on text that is no number, so is_decimal decides first. A size of "1024"
      // gives 1024 with "1024" as its text; an empty size gives null with "".
      if (is_decimal(value))
        out << std::stoll(std::string(value));
      else
        out << "null";
      // Only the key is written here; the line after the block supplies its value, as it does for
      // the plain fields.
      out << ", \"" << name << "_text\": ";
    }
    out << json_string(utf8(value));
    if (f == kDate || f == kLabeldate) out << ", \"" << name << "_iso\": " << json_or_null(iso_date(value));
    if (f == kTime) out << ", \"time_iso\": " << json_or_null(iso_time(value));
    if (f == kDateyr) out << ", \"volume_date_iso\": " << json_or_null(iso_volume_date(rec));
  }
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
      const Field names[] = {kDiskno, kDisktray};
      // A diskette without a header must have at least one entry, because front() on an empty list
      // is undefined.
      write_fields(out, d.entries.front(), names, std::size(names));
      out << ", \"no_header\": true";
    }
    out << ", \"entries\": [";
    bool first_entry = true;
    for (const Record& e : d.entries) {
      out << (first_entry ? "\n    {" : ",\n    {");
      first_entry = false;
      write_fields(out, e, kEntryFields, std::size(kEntryFields));
      out << '}';
    }
    // An empty list closes on the same line as "[]"; otherwise the bracket goes on a line of its
    // own. The outer array does likewise.
    out << (first_entry ? "]}" : "\n  ]}");
  }
  out << (first_disk ? "]\n" : "\n]\n");
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace kiv::kivcat
