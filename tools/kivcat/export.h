// The writers of kivcat export. Each writes the whole catalogue, values
// decoded from code page 437 to UTF-8; false with a message on failure.
#pragma once

#include <ostream>
#include <string>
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

// RFC 4180: a value with a comma, a quote or a line break goes in quotes,
// its quotes doubled.
std::string csv_value(const std::string& utf8_text);
std::string json_string(const std::string& utf8_text);

}  // namespace kiv::kivcat
