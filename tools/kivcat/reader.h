// The catalogue as kivcat's queries read it: opened for reading only under a
// shared lock, records as text in code page 437, diskettes in tray order.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/schema.h"
#include "engine/engine.h"

namespace kiv::kivcat {

enum Field : int {
  kDiskno,
  kDisktray,
  kDisktitle,
  kDiskCat,
  kDiskSub,
  kDatemo,
  kDateda,
  kDateyr,
  kVolumeid,
  kNoFiles,
  kNoDir,
  kUsed,
  kAvail,
  kFilename,
  kType,
  kDate,
  kTime,
  kSize,
  kRead,
  kHidden,
  kSystem,
  kArchive,
  kLabeldate,
  kComment1,
  kComment2,
  kHeader,
  kRecType,
};

// One record's 27 values in one block, so that a whole catalogue in memory
// costs little more than its data file.
class Record {
 public:
  std::string_view operator[](int field) const {
    return std::string_view(data_).substr(
        offsets_[static_cast<size_t>(field)],
        offsets_[static_cast<size_t>(field) + 1] - offsets_[static_cast<size_t>(field)]);
  }
  void assign(char* const* values, int count);
  bool is_header() const;

 private:
  std::string data_;
  std::array<uint32_t, kFieldCount + 1> offsets_{};
};

// A diskette: its header, or none when entries name a diskette without one.
struct Disk {
  bool has_header = false;
  Record header;
  std::vector<Record> entries;
  std::string_view diskno() const;
  std::string_view disktray() const;
};

bool is_decimal(std::string_view text);
// Trays and diskettes in the order users count them: numbers by value, then
// any other text after them, letter case ignored.
int compare_numbers(std::string_view a, std::string_view b);
bool same_number(std::string_view a, std::string_view b);
std::string fold(std::string_view text);
std::string utf8(std::string_view cp437);

class Catalogue {
 public:
  Catalogue() = default;
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;
  ~Catalogue();

  // data_dir: a host directory, or "" for the data path of kivcf.ini in the
  // current directory. false with the reason in error().
  bool open(const std::string& data_dir);
  db_handle db() const { return db_; }
  index_handle index(const char* name);
  // The record at the index's position: 1, 0 when the index stands before
  // its first or after its last record (db_find past every key leaves it
  // there), -1 with error() set.
  int read(index_handle ix, Record& out);
  // The title of a diskette's header, looked up once per diskette.
  bool title_of(std::string_view diskno, std::string_view disktray, std::string& title);
  // Every header in tray and diskette order, each with its entries in the
  // order they were catalogued when with_entries.
  bool load_disks(bool with_entries, std::vector<Disk>& out);
  // Host paths of the data and index file.
  std::string data_file() const { return host_base_ + ".DB"; }
  std::string index_file() const { return host_base_ + ".IDX"; }
  const std::string& error() const { return error_; }
  // Writes what the engine skipped (a cut-off record at the end of the data
  // file) to err, one line each.
  void report_warnings(std::ostream& err, const char* command) const;
  // Sets error() from the engine's last failure.
  bool fail(const std::string& what);

 private:
  db_handle db_ = nullptr;
  bool started_engine_ = false;
  std::string host_base_;
  std::string error_;
  std::vector<char> buffer_;
  std::vector<char*> fields_;
  std::map<std::pair<std::string, std::string>, std::string> titles_;
};

// A subcommand's command line: options that take a value, flags, and the
// other words ("--" ends the options).
struct Options {
  std::map<std::string, std::string> values;
  std::vector<std::string> flags;
  std::vector<std::string> words;
  bool has(const std::string& flag) const;
  std::string value(const std::string& option) const;
};

// false with a message for an unknown option or a missing value; --help is
// always a flag.
bool parse_options(const std::vector<std::string>& args,
                   const std::vector<std::string>& value_options,
                   const std::vector<std::string>& flag_options, Options& out,
                   std::string& message);
int usage_error(std::ostream& err, const char* command, const std::string& message);
// 2 with the cause when `out` refused what was written to it, else `status`.
int checked_output(std::ostream& out, std::ostream& err, const char* command, int status);

}  // namespace kiv::kivcat
