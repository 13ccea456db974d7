// The writers of kivcat export. Each writes the whole catalogue, values
// decoded from code page 437 to UTF-8; false with a message on failure.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kivcat/reader.h"

namespace kiv::kivcat {

// One row per record under a row of field names: each diskette's header,
// then its entries.
bool write_csv(const std::vector<Disk>& disks, std::ostream& out);
// An array of diskettes, each with its header's fields and its entries.
bool write_json(const std::vector<Disk>& disks, std::ostream& out);
// Tables disks and entries, their indexes and the view catalogue, in a new
// database file at path.
bool write_sqlite(const std::vector<Disk>& disks, const std::string& path, std::string& message);

// The typed forms the exports give beside the stored text.
// Counts and numbers: diskno, disktray, no_files, no_dir, used, avail, size.
bool is_number_field(Field field);
// A stored MM/DD/YY date (the year as DOS counts it from 1900, so 2026 is
// "126", or two digits: 80 to 99 for 1980 to 1999, 00 to 79 after 2000) as
// "2026-12-21"; "" when the text is no date.
std::string iso_date(std::string_view stored);
// The date of a header's volume label, from its datemo, dateda and dateyr.
std::string iso_volume_date(const Record& header);
// A stored "10:15 pm" as "22:15"; "" when the text is no time.
std::string iso_time(std::string_view stored);

// RFC 4180: a value with a comma, a quote or a line break goes in quotes,
// its quotes doubled.
std::string csv_value(const std::string& utf8_text);
std::string json_string(const std::string& utf8_text);

}  // namespace kiv::kivcat
