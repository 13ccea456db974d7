// kivdb: command-line access to catalogue engine databases.
#include "engine/db_check.h"
#include "engine/engine.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "tools/cli/cli.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace kiv {
namespace {

// The limits and defaults in this text are typed out, not built from the constants; a change to
// kDefaultBuffers, kMinBuffers, kMaxBuffers or kMaxRecordBytes must be repeated here.
constexpr const char* kUsage =
    "Usage: kivdb [--buffers N] COMMAND DATABASE [ARGUMENT...]\n"
    "       kivdb --help | --version\n"
    "\n"
    "Works on a database of the DISK Kiv catalogue engine: the data file\n"
    "DATABASE.DB and the index file DATABASE.IDX. DATABASE is a host path with\n"
    "or without extension; its base name has at most 8 characters, and new\n"
    "files get upper-case names.\n"
    "\n"
    "Commands:\n"
    "  create DATABASE FIELD...         make a new database with these fields\n"
    "                                   (refused when DATABASE.DB exists)\n"
    "  index DATABASE NAME FIELD...     define an index over these key fields\n"
    "                                   and build it over the records present\n"
    "  indexes DATABASE                 list the indexes and their key fields\n"
    "  add DATABASE                     add one record per line of standard\n"
    "                                   input, values separated by tabs\n"
    "  find DATABASE INDEX VALUE...     print the records whose key is exactly\n"
    "                                   VALUE...; without one, print the record\n"
    "                                   with the next greater key\n"
    "  list DATABASE [INDEX]            print the records in the order of INDEX\n"
    "                                   (default: as they lie in the data file)\n"
    "  delete DATABASE INDEX VALUE...   delete every record whose key is\n"
    "                                   exactly VALUE...\n"
    "  dump DATABASE                    print the field names, then every\n"
    "                                   record, in data-file order\n"
    "  check DATABASE                   check the index tree, the indexes\n"
    "                                   against the records, and free space\n"
    "  reindex DATABASE                 make the index file anew and define\n"
    "                                   its indexes again\n"
    "  copy DATABASE TARGET [INDEX]     copy the records (in the order of INDEX,\n"
    "                                   default: data-file order) and the index\n"
    "                                   definitions to a new database TARGET;\n"
    "                                   the copy holds no space of deleted records\n"
    "\n"
    "Options:\n"
    "  --buffers N                      keep N index blocks in memory (default\n"
    "                                   22, as DISK Kiv does; 4 to 1000000)\n"
    "  --help                           this text\n"
    "  --version                        the version of DISK Kiv\n"
    "\n"
    "Records are printed one per line, values separated by tabs; a tab, a\n"
    "newline or a backslash inside a value is written \\t, \\n or \\\\, and\n"
    "read back the same way. Key values compare without regard to letter case.\n"
    "Records go out byte for byte, for other programs; on a terminal, the\n"
    "catalogue's code page 437 is shown as such and control bytes as \\x1b.\n"
    "Names and values given on the command line are taken from the locale's\n"
    "encoding into code page 437.\n"
    "\n"
    "Each line given to add holds exactly one value per field; a line with\n"
    "another number of values, a NUL byte, or more than 32,767 bytes in all\n"
    "is refused with its line number, and the lines after it are not read.\n"
    "\n"
    "Locking: while a command works on a database it holds a lock on the data\n"
    "file, as DISK Kiv does. The commands that only read (indexes, find, list,\n"
    "dump, check, and the source of copy) share it with each other and work on\n"
    "read-only files; the others (create, index, add, delete, reindex) need it\n"
    "alone. A database another program holds is refused at once with \"in use\n"
    "by another program\" and that program's process id; nothing waits. The\n"
    "kernel lets a lock go however the program ends.\n"
    "\n"
    "Exit status: 0 on success; 1 when find or delete met no exact key or\n"
    "check found a problem; 2 on errors, with the engine's message and its\n"
    "cause on standard error.\n";

// The drive letter under which the engine sees the host directory of the database. copy also uses
// the next letter, L, for its target.
constexpr char kDrive = 'K';
constexpr size_t kMaxRecordBytes = 32767;  // the engine's limit for one record

// Warnings go to standard error, so they do not mix with the records on standard output, and are
// cleared once printed.
void print_warnings() {
  std::string warnings = db_warnings();
  size_t at = 0;
  for (size_t end; (end = warnings.find('\n', at)) != std::string::npos; at = end + 1)
    std::fprintf(stderr, "kivdb: warning: %s\n", shown(host_paths(warnings.substr(at, end - at))).c_str());
  db_clear_warnings();
}

// Returns 2, the exit status for errors, so that a command can end with return
// engine_failure(...). It reads the engine's current error and must come right after the failed
// call; what names the thing that was being worked on.
int engine_failure(const char* what) {
  std::string cause = host_paths(db_error_cause());
  std::fprintf(stderr, "kivdb: %s: %s%s%s\n", shown(what).c_str(), db_error_message(db_error()),
               cause.empty() ? "" : ": ", shown(cause).c_str());
  return 2;
}

int usage_error(const std::string& text) { return cli_usage_error("kivdb", text); }

// Names and key values typed on the command line, in the catalogue's code page.
bool cp437_args(std::vector<std::string>& values, size_t from) {
  // The arguments before from are host paths and keep the locale's encoding; the rest are
  // converted in place. The first one that cannot be converted is reported here, so the caller
  // just returns 2.
  for (size_t i = from; i < values.size(); ++i) {
    std::string why, cp437;
    if (!cli_cp437_arg("'" + values[i] + "'", values[i], cp437, why)) {
      usage_error(why);
      return false;
    }
    values[i] = cp437;
  }
  return true;
}

// Maps the host directory of the path to a drive and gives the DOS name.
bool dos_name_of(const std::string& host, std::string& out) {
  // The file itself need not exist, which create relies on. For a path ending in data/BOOKS.DB the
  // directory data becomes drive K and the name is K:\BOOKS.DB. A path that ends in a slash has no
  // file name and is refused.
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(host, ec);
  if (ec || !path.has_filename()) return false;
  dos_map_drive(kDrive, path.parent_path().string());
  out = std::string(1, kDrive) + ":\\" + path.filename().string();
  return true;
}

// Whether records go to a person rather than to a program.
bool g_to_terminal = false;

// A null value gives an empty string. The backslash is escaped too, or split_line could not tell a
// stored backslash followed by t from a tab.
std::string escape(const char* value) {
  std::string out;
  for (const char* p = value; p && *p; ++p) {
    if (*p == '\t')
      out += "\\t";
    else if (*p == '\n')
      out += "\\n";
    else if (*p == '\\')
      out += "\\\\";
    else
      out += *p;
  }
  // The terminal form is for reading by people; only the other form can be fed back to add.
  return g_to_terminal ? shown_cp437(out) : out;
}

// The reverse of escape. It starts with one value and each bare tab opens another, so an empty
// line is one empty value and a line with two tabs has three values, any of which may be empty.
std::vector<std::string> split_line(const std::string& line) {
  std::vector<std::string> values(1);
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\t') {
      values.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      char n = line[++i];
      // Any character other than t or n stands for itself, which also turns a doubled backslash
      // into a single one. A backslash at the very end of the line has nothing to escape and is
      // kept.
      values.back() += n == 't' ? '\t' : n == 'n' ? '\n' : n;
    } else {
      values.back() += c;
    }
  }
  return values;
}

// Builds the null-terminated array the engine expects. The pointers lead into the strings of
// values, which must stay alive and unchanged while the array is in use; that is why callers keep
// the vector in a variable of its own.
std::vector<const char*> pointers(const std::vector<std::string>& values) {
  std::vector<const char*> out;
  for (auto& v : values) out.push_back(v.c_str());
  out.push_back(nullptr);
  return out;
}

// Closes the database on every way out of a command, which also has it closed before run stops the
// engine. Pass it by reference: a copy would close the same handle twice. A failure to close is
// printed but cannot change the exit status from here.
struct Opened {
  db_handle db = nullptr;
  ~Opened() {
    if (db && db_close(db) != 1) std::fprintf(stderr, "kivdb: close: %s\n", db_error_message(db_error()));
  }
};

enum class Access { kWrite, kRead };

// verb: what the command does to the database, for a refusal ("check").
bool open_db(const char* verb, const std::string& host, Opened& opened, bool need_index_file = true,
             Access access = Access::kWrite) {
  std::string name;
  if (!dos_name_of(host, name)) {
    std::fprintf(stderr, "kivdb: %s: not a file path\n", shown(host).c_str());
    return false;
  }
  // The handle goes into opened at once, so it is closed by the destructor even when the index
  // file check below refuses the database.
  opened.db = access == Access::kRead ? db_open_read_only(name.c_str()) : db_open(name.c_str());
  if (!opened.db) {
    std::fprintf(stderr, "kivdb: %s\n", shown(engine_failure_text(verb, host, "the database")).c_str());
    return false;
  }
  // The engine may open the data file and still report an error, which is then about the index
  // file. Commands that can do without that file pass need_index_file as false and go on.
  if (need_index_file && db_error() != 0) {
    engine_failure((host + " (index file)").c_str());
    return false;
  }
  return true;
}

// Prints records as tab-separated lines and keeps its buffer from one to the next, so that a long
// walk allocates again only for a larger record. The database must stay open as long as the
// printer is used.
class RecordPrinter {
 public:
  explicit RecordPrinter(db_handle db) : db_(db), fields_(db_field_count(db) + 1) {}
  // Prints the current record of ix; false on a read failure.
  bool print(index_handle ix) {
    int16_t size = 0;
    if (db_record_size(db_, ix, &size) != 1) return false;
    if (buffer_.size() < static_cast<size_t>(size) + 1) buffer_.resize(static_cast<size_t>(size) + 1);
    if (db_read(db_, ix, fields_.data(), buffer_.data(), static_cast<int>(buffer_.size())) != 1)
      return false;
    std::string line;
    // The pointer table has one slot more than there are fields; stopping one short leaves it out.
    for (size_t i = 0; i + 1 < fields_.size(); ++i) {
      if (i) line += '\t';
      line += escape(fields_[i]);
    }
    line += '\n';
    // The line is built whole before it is written, so a record that cannot be read leaves no
    // partial line.
    std::fwrite(line.data(), 1, line.size(), stdout);
    return true;
  }

 private:
  db_handle db_;
  std::vector<char*> fields_;
  std::vector<char> buffer_;
};

// Reports a failure itself; on null the caller only returns 2.
index_handle index_of(db_handle db, const char* name) {
  index_handle ix = db_get_index(db, name);
  if (!ix) engine_failure(name);
  return ix;
}

// The refusal of arguments past the last a command takes.
int too_many(const char* command, const std::string& first_extra) {
  return usage_error(std::string(command) + ": unexpected argument '" + first_extra + "'");
}

int cmd_create(std::vector<std::string> args) {
  if (args.size() < 2) return usage_error("create needs a database and at least one field");
  if (!cp437_args(args, 1)) return 2;
  std::string name;
  if (!dos_name_of(args[0], name)) return usage_error("not a file path");
  // The engine would truncate an existing database; a user is told instead.
  db_handle existing = db_open(name.c_str());
  // Any failure other than a missing file or a bad name, such as a database in use, also means
  // that something is there. A bad name is let through so that db_create refuses it with the
  // engine's own message.
  if (existing || (db_error() != kDbNotFound && db_error() != kDbBadName)) {
    if (existing) (void)db_close(existing);  // opened only to see that it is there
    std::fprintf(stderr, "kivdb: %s: a database of this name exists already\n", shown(args[0]).c_str());
    return 2;
  }
  std::vector<std::string> fields(args.begin() + 1, args.end());
  auto names = pointers(fields);
  db_handle db = db_create(name.c_str(), 0, names.data());
  if (!db) return engine_failure(args[0].c_str());
  // Closed by hand instead of through Opened, because a failure to close the new database must
  // become the exit status.
  if (db_close(db) != 1) return engine_failure(args[0].c_str());
  return 0;
}

int cmd_index(std::vector<std::string> args) {
  if (args.size() < 3) return usage_error("index needs a database, a name and key fields");
  if (!cp437_args(args, 1)) return 2;
  Opened o;
  if (!open_db("define an index in", args[0], o)) return 2;
  // The first argument is the database and the second the index name; the key fields follow in the
  // order given.
  std::vector<std::string> fields(args.begin() + 2, args.end());
  auto names = pointers(fields);
  if (db_create_index(o.db, args[1].c_str(), names.data()) != 1) return engine_failure(args[1].c_str());
  return 0;
}

int cmd_indexes(std::vector<std::string> args) {
  if (args.size() > 1) return too_many("indexes", args[1]);
  if (args.size() != 1) return usage_error("indexes needs a database");
  Opened o;
  if (!open_db("read", args[0], o, false, Access::kRead)) return 2;
  // Both loops count up until the engine returns null, so neither needs to know how many indexes
  // or key fields there are.
  for (int i = 0; const char* name = db_index_name(o.db, i); ++i) {
    std::string line = name;
    index_handle ix = db_get_index(o.db, name);
    for (int k = 0; const char* field = db_index_key_field(o.db, ix, k); ++k)
      line += std::string("\t") + field;
    std::printf("%s\n", g_to_terminal ? shown_cp437(line).c_str() : line.c_str());
  }
  return 0;
}

// Why a line of add cannot become a record, or "".
std::string refusal(const std::string& line, const std::vector<std::string>& values, size_t fields) {
  // Checked on the raw line and before the rest, since values are passed on as C strings and would
  // end at the NUL without notice.
  if (line.find('\0') != std::string::npos) return "a NUL byte cannot be stored in a value";
  if (values.size() != fields)
    return std::to_string(values.size()) + (values.size() == 1 ? " value" : " values") + " for " +
           std::to_string(fields) + (fields == 1 ? " field" : " fields");
  size_t bytes = 0;
  // Each value takes its own bytes and one more: the values "ab" and "" need 3 + 1 = 4 bytes.
  for (auto& v : values) bytes += v.size() + 1;
  if (bytes > kMaxRecordBytes)
    return "the record takes " + std::to_string(bytes) + " bytes; at most 32,767 fit";
  return "";
}

// Adds one record at a time. When a line is refused or the engine fails, the records of the lines
// before it are already in the database and stay there, so the line number in the message tells
// where to resume.
int cmd_add(std::vector<std::string> args) {
  if (args.size() > 1) return too_many("add", args[1]);
  if (args.size() != 1) return usage_error("add needs a database");
  Opened o;
  if (!open_db("add to", args[0], o)) return 2;
  size_t fields = static_cast<size_t>(db_field_count(o.db));
  std::string line;
  long number = 0;
  while (std::getline(std::cin, line)) {
    ++number;
    std::vector<std::string> values = split_line(line);
    std::string why = refusal(line, values, fields);
    if (!why.empty()) {
      std::fprintf(stderr, "kivdb: line %ld: %s; nothing of it was added\n", number, why.c_str());
      return 2;
    }
    auto ptrs = pointers(values);
    if (db_add(o.db, nullptr, ptrs.data()) != 1)
      return engine_failure(("line " + std::to_string(number)).c_str());
  }
  // The loop ends in the same way at the end of the input and on a read error; this tells the two
  // apart, so that input cut short does not pass for success.
  if (std::cin.bad()) {
    std::fprintf(stderr, "kivdb: reading standard input failed after line %ld\n", number);
    return 2;
  }
  return 0;
}

int cmd_find(std::vector<std::string> args) {
  if (args.size() < 2) return usage_error("find needs a database, an index and key values");
  if (!cp437_args(args, 1)) return 2;
  Opened o;
  if (!open_db("search", args[0], o, true, Access::kRead)) return 2;
  index_handle ix = index_of(o.db, args[1].c_str());
  if (!ix) return 2;
  std::vector<std::string> values(args.begin() + 2, args.end());
  auto key = pointers(values);
  RecordPrinter printer(o.db);
  int r = db_find(o.db, ix, key.data());
  if (r == -1) return engine_failure("find");
  // A result of 3 means the key was not found exactly and the index stands at the next greater
  // one, or after the last record if there is none. The size query tells which without reading a
  // record. Both cases end with status 1.
  if (r == 3) {
    int16_t size = 0;
    if (db_record_size(o.db, ix, &size) == -3) {
      std::fprintf(stderr, "kivdb: no record at or after this key\n");
      return 1;
    }
    std::fprintf(stderr, "kivdb: no exact key; the closest record follows\n");
    if (!printer.print(ix)) return engine_failure("read");
    return 1;
  }
  // An exact find stands on the first match. Several records may share the key, so the walk
  // prints, steps on and compares the new position with the key. It stops at the first different
  // key or at the end, both of which are success.
  for (;;) {
    if (!printer.print(ix)) return engine_failure("read");
    r = db_next(o.db, ix);
    if (r == -3) break;
    if (r != 1) return engine_failure("next");
    int same = db_key_equals(o.db, ix, key.data());
    if (same == kDbFailure) return engine_failure("key");
    if (same == kDbKeyDiffers) break;
  }
  return 0;
}

// Walks an index from its first record to its end. The walk must finish with -3, the end of the
// index; any other result that stops the loop is a failure, even when records have been printed
// already. An index that gives -3 at once prints nothing and succeeds.
int print_all(db_handle db, const char* index_name) {
  index_handle ix = index_of(db, index_name);
  if (!ix) return 2;
  RecordPrinter printer(db);
  int r = db_first(db, ix);
  for (; r == 1; r = db_next(db, ix))
    if (!printer.print(ix)) return engine_failure("read");
  if (r != -3) return engine_failure("walk");
  return 0;
}

int cmd_list(std::vector<std::string> args) {
  if (args.size() > 2) return too_many("list", args[2]);
  if (args.empty()) return usage_error("list needs a database and maybe an index");
  if (!cp437_args(args, 1)) return 2;
  Opened o;
  // The index file is needed only when an index is named; data-file order can be listed without
  // it.
  if (!open_db("list", args[0], o, args.size() == 2, Access::kRead)) return 2;
  return print_all(o.db, args.size() == 2 ? args[1].c_str() : kPhysicalIndexName);
}

int cmd_dump(std::vector<std::string> args) {
  if (args.size() > 1) return too_many("dump", args[1]);
  if (args.size() != 1) return usage_error("dump needs a database");
  Opened o;
  if (!open_db("dump", args[0], o, false, Access::kRead)) return 2;
  const char* const* names = db_field_names(o.db);
  std::string line;
  // The names go through escape like the values, so the heading splits into columns by the same
  // rules as the lines below it.
  for (int i = 0; names[i]; ++i) line += (i ? "\t" : "") + escape(names[i]);  // shown as records are
  std::printf("%s\n", line.c_str());
  return print_all(o.db, kPhysicalIndexName);
}

int cmd_delete(std::vector<std::string> args) {
  if (args.size() < 2) return usage_error("delete needs a database, an index and key values");
  if (!cp437_args(args, 1)) return 2;
  Opened o;
  if (!open_db("delete from", args[0], o)) return 2;
  index_handle ix = index_of(o.db, args[1].c_str());
  if (!ix) return 2;
  std::vector<std::string> values(args.begin() + 2, args.end());
  auto key = pointers(values);
  long deleted = 0;
  // Searches again after each deletion instead of stepping, so nothing depends on where the index
  // stands once its record is gone. With three matching records the fourth search is not exact,
  // the loop ends and 3 deleted is printed. If the engine fails partway, the earlier deletions
  // remain and no count is printed.
  for (;;) {
    int r = db_find(o.db, ix, key.data());
    if (r == -1) return engine_failure("find");
    if (r != 2) break;
    if (db_delete(o.db, ix) != 1) return engine_failure("delete");
    ++deleted;
  }
  std::printf("%ld deleted\n", deleted);
  return deleted ? 0 : 1;
}

// Only 1 takes the singular form, so zero reads as 0 records.
std::string counted(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

int cmd_check(std::vector<std::string> args) {
  if (args.size() > 1) return too_many("check", args[1]);
  if (args.size() != 1) return usage_error("check needs a database");
  Opened o;
  if (!open_db("check", args[0], o, true, Access::kRead)) return 2;
  DbCheckReport report = db_check(o.db);
  // Problems are what this command is asked for, so they go to standard output with the summary,
  // not to standard error. They do not stop the summary, and they give status 1, leaving 2 for a
  // check that could not be made.
  for (auto& problem : report.problems) std::printf("%s\n", shown(problem).c_str());
  std::printf("%s, %s, %s (%lld not reusable): %s\n", counted(report.live_records, "record", "records").c_str(),
              counted(report.index_entries, "index entry", "index entries").c_str(),
              counted(report.free_blocks, "free block", "free blocks").c_str(),
              static_cast<long long>(report.unlisted_free_blocks), report.ok() ? "ok" : "PROBLEMS");
  return report.ok() ? 0 : 1;
}

int cmd_reindex(std::vector<std::string> args) {
  if (args.size() > 1) return too_many("reindex", args[1]);
  if (args.size() != 1) return usage_error("reindex needs a database");
  Opened o;
  // Opened for writing, but without asking for a working index file, since rebuilding that file is
  // the purpose of the command.
  if (!open_db("reindex", args[0], o, false)) return 2;
  // The block size is the same 512 that run gives to db_initialize.
  if (db_rebuild_indexes(o.db, 512) != 1) return engine_failure("reindex");
  return 0;
}

int cmd_copy(std::vector<std::string> args) {
  if (args.size() > 3) return too_many("copy", args[3]);
  if (args.size() < 2) return usage_error("copy needs a database, a target and maybe an index");
  // Only the index name is converted; the first two arguments are host paths.
  if (!cp437_args(args, 2)) return 2;
  std::string source, target;
  // Source and target may lie in different directories: each gets a drive.
  std::error_code ec;
  std::filesystem::path s = std::filesystem::absolute(args[0], ec), t = std::filesystem::absolute(args[1], ec);
  if (ec || !s.has_filename() || !t.has_filename()) return usage_error("not a file path");
  dos_map_drive(kDrive, s.parent_path().string());
  // The target needs a letter of its own: mapping K again would move the source to the target's
  // directory.
  dos_map_drive(kDrive + 1, t.parent_path().string());
  source = std::string(1, kDrive) + ":\\" + s.filename().string();
  target = std::string(1, kDrive + 1) + ":\\" + t.filename().string();
  db_handle existing = db_open(target.c_str());
  // The same test as in create, made before the copy so that an existing target is not written
  // over.
  if (existing || (db_error() != kDbNotFound && db_error() != kDbBadName)) {
    if (existing) (void)db_close(existing);  // opened only to see that it is there
    std::fprintf(stderr, "kivdb: %s: a database of this name exists already\n", shown(args[1]).c_str());
    return 2;
  }
  // db_copy takes names, not handles, so no database is held open here. A null index name asks for
  // data-file order.
  if (db_copy(source.c_str(), target.c_str(), args.size() == 3 ? args[2].c_str() : nullptr, 0) != 1)
    return engine_failure(args[0].c_str());
  return 0;
}

constexpr int kDefaultBuffers = 22;
constexpr long kMinBuffers = 4, kMaxBuffers = 1000000;

int run(int argc, char** argv) {
  int buffers = kDefaultBuffers;
  if (argc >= 2 && std::strcmp(argv[1], "--buffers") == 0) {
    if (argc < 3) return usage_error("--buffers needs a number");
    char* end = nullptr;
    long n = std::strtol(argv[2], &end, 10);
    // Text without digits leaves end at its start, and 22x leaves it at the x. A number too large
    // for long comes back as the largest long, which the upper limit refuses.
    if (end == argv[2] || *end || n < kMinBuffers || n > kMaxBuffers)
      return usage_error("--buffers takes a number from 4 to 1000000");
    buffers = static_cast<int>(n);
    // Steps over the option and its number, so that the command is argv[1] with or without them.
    // The option is therefore recognized only before the command.
    argc -= 2;
    argv += 2;
  }
  if (argc < 2) return usage_error("no command given");
  std::string command = argv[1];
  // Help and version are answered before the engine starts, so they work without a database.
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") return cli_version("kivdb");
  if (command.size() > 1 && command[0] == '-') return usage_error("unknown option " + command);
  std::vector<std::string> args(argv + 2, argv + argc);
  // Settled once before any command runs, because escape consults it for each value printed.
  g_to_terminal = console_stdout_is_terminal();
  if (db_initialize(buffers, 512) != 1) return engine_failure("start");
  struct Command {
    const char* name;
    int (*run)(std::vector<std::string>);
  };
  static const Command kCommands[] = {
      {"create", cmd_create}, {"index", cmd_index}, {"indexes", cmd_indexes},
      {"add", cmd_add},       {"find", cmd_find},   {"list", cmd_list},
      {"delete", cmd_delete}, {"dump", cmd_dump},   {"check", cmd_check},
      {"reindex", cmd_reindex}, {"copy", cmd_copy},
  };
  for (auto& c : kCommands) {
    if (command == c.name) {
      if (args.empty()) return usage_error(command + " needs a database");
      // The command has closed its database by the time it returns, so the warnings printed next
      // include those from closing, and the engine is stopped last.
      int status = c.run(args);
      print_warnings();
      // A failure to stop the engine changes only a status of 0; a command that already ended with
      // 1 or 2 keeps its own result.
      if (db_terminate() != 1 && status == 0) return engine_failure("closing");
      return status;
    }
  }
  return usage_error("unknown command '" + command + "'");
}

}  // namespace
}  // namespace kiv

// run is finished before cli_close_stdout is entered, as its status is the argument; all records
// have been handed to standard output by then.
int main(int argc, char** argv) { return kiv::cli_close_stdout("kivdb", kiv::run(argc, argv)); }
