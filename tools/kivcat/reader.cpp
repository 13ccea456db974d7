/*
 * Opens a catalogue through the engine for reading only and hands its records out as Record
 * copies, with the helpers that kivcat's subcommands share for options, messages and output.
 * Catalogue::open must succeed before the other queries: it finds the directory, starts the engine
 * if needed and checks the field names, because records are afterwards addressed by field
 * position. index gives a handle, the engine's find and step calls move it, and read copies the
 * record it stands on. Failures end in error_ with a false, null or -1 result, which the caller
 * prints.
 */
#include "tools/kivcat/reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "catalog/settings_file.h"
#include "platform/command_line.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/hostini.h"
#include "tools/cli/cli.h"

namespace kiv::kivcat {

namespace {

constexpr char kDataDrive = 'K';  // the drive a --data directory is seen as
constexpr int kBuffers = 22, kBlockSize = 512;
constexpr const char* kBaseName = "kivdat";

// Folds the ASCII letters alone, whatever the locale; the bytes of code page 437 above 127 stay as
// they are.
char fold_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

// The data path of the settings file, found and read as the program finds
// and reads it; "" when the file has none.
std::string configured_data_path() {
  std::string text, path;
  if (!read_settings_text(kSettingsFileName, text) ||
      parse_settings_line(text, path, nullptr, 0, std::string::npos) < 1)
    return "";
  while (path.size() > 2 && path.back() == '\\') path.pop_back();
  return path;
}

bool map_data_dir(const std::string& host_dir, std::string& base, std::string& error) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::absolute(host_dir, ec).lexically_normal();
  // A path typed with a trailing slash has an empty last part after normalizing; taking the parent
  // drops the slash and keeps the directory.
  if (dir.has_parent_path() && !dir.has_filename()) dir = dir.parent_path();
  // The result of absolute must be tested first, since is_directory overwrites ec.
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    error = shown(host_dir) + ": no such directory";
    return false;
  }
  dos_map_drive(kDataDrive, dir.string());
  base = std::string(1, kDataDrive) + ":\\" + kBaseName;
  return true;
}

}  // namespace

// Joins the values without separators and notes where each begins. Values "7", "" and "AB" give
// the offsets 0, 1, 1 and 3, and a value's length is the next offset minus its own. Null values
// and those past count become empty.
void Record::assign(char* const* values, int count) {
  data_.clear();
  for (int i = 0; i < kFieldCount; ++i) {
    offsets_[static_cast<size_t>(i)] = static_cast<uint32_t>(data_.size());
    if (i < count && values[i]) data_ += values[i];
  }
  // The extra last offset gives the last field its end, so operator[] needs no special case.
  offsets_[kFieldCount] = static_cast<uint32_t>(data_.size());
}

bool Record::is_header() const {
  std::string_view h = (*this)[kHeader];
  return !h.empty() && fold_char(h[0]) == 'h';
}

// Without a header there must be at least one entry, or front() is undefined. load_disks keeps to
// this: it makes a Disk only when it has a record to put in it.
std::string_view Disk::diskno() const {
  return has_header ? header[kDiskno] : entries.front()[kDiskno];
}
std::string_view Disk::disktray() const {
  return has_header ? header[kDisktray] : entries.front()[kDisktray];
}

bool is_decimal(std::string_view text) {
  size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  constexpr size_t kMaxDigits = 18;  // always fits a 64-bit integer
  // Refuses a lone minus sign and empty text, and by its limit on digits keeps std::stoll in the
  // comparisons below from throwing.
  if (text.size() == i || text.size() - i > kMaxDigits) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// Numbers go by value, so 9 comes before 10, and a number comes before other text. Equal numbers
// written differently fall through to the text comparison, so 07 sorts before 7 here although
// same_number takes them as equal.
int compare_numbers(std::string_view a, std::string_view b) {
  std::string ta = trim(a), tb = trim(b);
  bool da = is_decimal(ta), db = is_decimal(tb);
  if (da && db) {
    long long x = std::stoll(ta), y = std::stoll(tb);
    if (x != y) return x < y ? -1 : 1;
  } else if (da != db) {
    return da ? -1 : 1;
  }
  return fold(ta).compare(fold(tb));
}

bool same_number(std::string_view a, std::string_view b) {
  std::string ta = trim(a), tb = trim(b);
  if (is_decimal(ta) && is_decimal(tb)) return std::stoll(ta) == std::stoll(tb);
  return fold(ta) == fold(tb);
}

std::string fold(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = fold_char(c);
  return out;
}

std::string utf8(std::string_view cp437) { return cp437_to_utf8(cp437); }

void Catalogue::report_warnings(std::ostream& err, const char* command) const {
  std::string warnings = db_warnings();
  size_t at = 0;
  for (size_t end; (end = warnings.find('\n', at)) != std::string::npos; at = end + 1)
    err << "kivcat " << command << ": warning: " << shown(host_paths(warnings.substr(at, end - at))) << '\n';
  // The last warning may lack a newline and is written here.
  if (at < warnings.size())
    err << "kivcat " << command << ": warning: " << shown(host_paths(warnings.substr(at))) << '\n';
  db_clear_warnings();
}

// The database is closed before the engine stops, and the engine is stopped only by the object
// that started it.
Catalogue::~Catalogue() {
  // Read-only: closing writes nothing, so there is nothing to lose if it fails.
  if (db_) (void)db_close(db_);
  if (started_engine_) (void)db_terminate();
}

// Returns false so that callers can end with return fail(...). It reads the engine's current
// error, so call it before another engine call can replace that.
bool Catalogue::fail(const std::string& what) {
  std::string cause = host_paths(db_error_cause());
  error_ = shown(what + ": " + db_error_message(db_error()) + (cause.empty() ? "" : ": " + cause));
  return false;
}

bool Catalogue::open(const std::string& data_dir) {
  std::string base;
  if (!data_dir.empty()) {
    if (!map_data_dir(data_dir, base, error_)) return false;
  } else {
    // The program's own drive mappings, so that its data path means the same.
    (void)dos_load_host_ini("", false);
    std::string path = configured_data_path();
    if (path.empty()) {
      // Without settings the program keeps its catalogue where it starts.
      if (!map_data_dir(".", base, error_)) return false;
    } else {
      base = path + "\\" + kBaseName;
    }
  }
  // Set before the database is opened, because the messages below name the host files through
  // data_file() and index_file().
  host_base_ = dos_host_path(base.c_str());
  if (host_base_.empty()) {
    error_ = base + ": no such drive or directory";
    return false;
  }
  // An engine that is already running is used as it is, and started_engine_ stays false so that
  // the destructor leaves it running.
  int r = db_initialize(kBuffers, kBlockSize);
  if (r == kDbSuccess)
    started_engine_ = true;
  else if (db_error() != kDbAlreadyInitialized)
    return fail("engine");
  // Drops earlier warnings, so that report_warnings tells only of this catalogue.
  db_clear_warnings();
  db_ = db_open_read_only(base.c_str());
  if (!db_) {
    error_ = shown(engine_failure_text("read", data_file()));
    return false;
  }
  // The engine can return a handle and still report an error; that is taken as trouble with the
  // index file and ends the opening.
  if (db_error() != kDbOk) return fail(index_file());
  const char* const* names = db_field_names(db_);
  // The count is compared before any name is read. The order of the names matters too, since the
  // Field values are positions in a record.
  bool ours = db_field_count(db_) == kFieldCount;
  for (int i = 0; ours && i < kFieldCount; ++i)
    ours = names[i] && fold(names[i]) == fold(kFieldNames[i]);
  if (!ours) {
    error_ = data_file() + ": not a catalogue of diskettes (its fields differ)";
    return false;
  }
  fields_.assign(kFieldCount + 1, nullptr);
  return true;
}

index_handle Catalogue::index(const char* name) {
  index_handle ix = db_get_index(db_, name);
  if (!ix) fail(index_file() + " (" + name + ")");
  return ix;
}

int Catalogue::read(index_handle ix, Record& out) {
  int16_t size = 0;
  int r = db_record_size(db_, ix, &size);
  if (r == kDbAfterLast || r == kDbBeforeFirst) return 0;
  if (r != kDbSuccess) {
    fail(data_file());
    return -1;
  }
  size_t need = static_cast<size_t>(size) + kFieldCount + 1;
  // The buffer only grows and serves every read. Record::assign copies the values out of the
  // engine's arrays, so a Record stays valid after the next read.
  if (buffer_.size() < need) buffer_.resize(need);
  if (db_read(db_, ix, fields_.data(), buffer_.data(), static_cast<int>(buffer_.size())) !=
      kDbSuccess) {
    fail(data_file());
    return -1;
  }
  out.assign(fields_.data(), kFieldCount);
  return 1;
}

bool Catalogue::title_of(std::string_view diskno, std::string_view disktray, std::string& title) {
  // The key is the text as given, so 7 and 07 are looked up and remembered separately.
  auto key = std::make_pair(std::string(diskno), std::string(disktray));
  if (auto it = titles_.find(key); it != titles_.end()) {
    title = it->second;
    return true;
  }
  index_handle ix = index("Idex1");
  if (!ix) return false;
  const char* values[] = {key.first.c_str(), key.second.c_str(), "H", nullptr};
  title.clear();
  int r = db_find(db_, ix, values);
  // Only an exact key counts; a greater one belongs to some other record and leaves the title
  // empty. That empty title is remembered as well, so a diskette without a header is searched for
  // once.
  if (r == kDbExact) {
    Record header;
    if (read(ix, header) < 0) return false;
    title = header[kDisktitle];
  } else if (r == kDbFailure && db_error() != kDbNotFound) {
    return fail(index_file());
  }
  // The key may be moved only now, as values points into its strings during the search.
  titles_.emplace(std::move(key), title);
  return true;
}

bool Catalogue::load_disks(bool with_entries, std::vector<Disk>& out) {
  out.clear();
  // One pass in data-file order reads everything, entries in the order the
  // cataloguing stored them.
  index_handle ix = with_entries ? index(kPhysicalIndexName) : index("Idex8");
  if (!ix) return false;
  std::unordered_map<std::string, size_t> by_disk;
  // The NUL between the parts keeps 1 with 23 apart from 12 with 3; it cannot occur in a value,
  // because the values were copied as C strings.
  auto key_of = [](const Record& rec) {
    return fold(trim(rec[kDiskno])) + '\0' + fold(trim(rec[kDisktray]));
  };
  int r;
  if (with_entries) {
    r = db_first(db_, ix);
  } else {
    const char* values[] = {"H", nullptr};
    r = db_find(db_, ix, values);
  }
  for (; r == kDbSuccess || r == kDbExact || r == kDbGreater; r = db_next(db_, ix)) {
    Record rec;
    int got = read(ix, rec);
    if (got < 0) return false;
    if (got == 0) break;
    bool header = rec.is_header();
    if (!header && !with_entries) break;  // past the headers of Idex8
    // The map holds positions in out, not pointers, because out may move its elements as it grows.
    // An entry may come before its header: it opens the Disk, and the header is filled in later.
    auto [it, fresh] = by_disk.try_emplace(key_of(rec), out.size());
    if (fresh) out.emplace_back();
    Disk* disk = &out[it->second];
    if (header && disk->has_header) {
      // A second header for one diskette: kept apart, so that nothing is lost.
      out.emplace_back();
      // Adding an element may have moved the others, so the pointer is taken afresh. The map still
      // names the first Disk, which receives the later entries of this diskette.
      disk = &out.back();
    }
    if (header) {
      disk->has_header = true;
      disk->header = std::move(rec);
    } else {
      disk->entries.push_back(std::move(rec));
    }
  }
  if (r == kDbFailure && db_error() != kDbNotFound && db_error() != kDbNoCurrent)
    return fail(data_file());
  // A stable sort keeps diskettes that compare equal, such as two headers for one diskette, in the
  // order they were read.
  std::stable_sort(out.begin(), out.end(), [](const Disk& a, const Disk& b) {
    int c = compare_numbers(a.disktray(), b.disktray());
    return c != 0 ? c < 0 : compare_numbers(a.diskno(), b.diskno()) < 0;
  });
  return true;
}

bool Options::has(const std::string& flag) const {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// Gives "" both for an absent option and for one given an empty value; callers that must tell them
// apart look in values.
std::string Options::value(const std::string& option) const {
  auto it = values.find(option);
  return it == values.end() ? "" : it->second;
}

bool parse_options(const std::vector<std::string>& args,
                   const std::vector<std::string>& value_options,
                   const std::vector<std::string>& flag_options, Options& out,
                   std::string& message) {
  auto listed = [](const std::vector<std::string>& list, const std::string& a) {
    return std::find(list.begin(), list.end(), a) != list.end();
  };
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A single dash counts as a word, not as an option.
    if (options_end || a.size() < 2 || a[0] != '-') {
      out.words.push_back(a);
    } else if (a == "--") {
      options_end = true;
    } else if (a == "--help" || a == "-h") {
      out.flags.push_back("--help");
    } else if (listed(flag_options, a)) {
      out.flags.push_back(a);
    } else if (listed(value_options, a)) {
      if (i + 1 == args.size()) {
        message = a + " needs a value";
        return false;
      }
      // Takes the next argument whatever it looks like, even with a leading dash. When an option
      // is repeated, its last value wins.
      out.values[a] = args[++i];
    } else {
      message = "unknown option " + a;
      return false;
    }
  }
  return true;
}

int usage_error(std::ostream& err, const char* command, const std::string& message) {
  err << "kivcat " << command << ": " << shown(message) << "\nTry 'kivcat " << command << " --help'.\n";
  return 2;
}

int checked_output(std::ostream& out, std::ostream& err, const char* command, int status) {
  // A stream that failed earlier keeps the errno of that failure.
  if (out) errno = 0;
  // Buffered output may fail only when it is flushed, so the stream is judged afterwards.
  out.flush();
  if (out) return status;
  err << "kivcat " << command << ": cannot write the output: "
      << (errno ? std::strerror(errno) : "write error") << '\n';
  return 2;
}

}  // namespace kiv::kivcat
