// kivcat export: the whole catalogue as CSV, JSON or an SQLite database.
#include "tools/kivcat/export.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/command_line.h"
#include "tools/kivcat/query.h"

namespace kiv {

namespace {

using namespace kivcat;

constexpr const char* kExportUsage =
    "Usage: kivcat export [--data DIR] --format csv|json|sqlite -o FILE\n"
    "\n"
    "Writes the whole catalogue to FILE, every value decoded from the\n"
    "program's code page 437 to UTF-8. FILE is replaced only when the export\n"
    "is complete; with csv and json, -o - writes to standard output.\n"
    "\n"
    "  csv     one row per record under a row of the field names: each\n"
    "          diskette's header record, then its entries (RFC 4180 quoting)\n"
    "  json    an array of diskettes, each with its fields and an array\n"
    "          \"entries\" of its files, sub-directories and volume label\n"
    "  sqlite  tables disks and entries with the records' fields as columns;\n"
    "          numbers (diskno, disktray, no_files, no_dir, used, avail, size)\n"
    "          are integers, NULL where the text is no decimal number, and their\n"
    "          text is kept in <field>_text; entries.disk_id is the diskette's\n"
    "          disks.id; the view catalogue joins the two:\n"
    "            sqlite3 FILE \"SELECT tray, diskette, title FROM catalogue\n"
    "                         WHERE filename = 'README.TXT'\"\n"
    "\n"
    "  --data DIR    the catalogue in DIR (default: the data path of kivcf.ini\n"
    "                in the current directory, or the current directory)\n"
    "\n"
    "Exit status: 0 on success, 2 on errors.\n";

// Compares the files themselves, not the spelling of the paths, so a relative path or a link to
// the catalogue is recognised too. An error, such as a target that does not exist yet, counts as
// not the same file.
bool same_file(const std::filesystem::path& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec);
}

}  // namespace

// Checks the options, loads every diskette with its entries, then either streams to standard
// output or goes through a temporary file. The writers report plain success or failure; the exit
// status and the error text are made here.
int kivcat_export(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options opt;
  std::string message;
  if (!parse_options(args, {"--data", "--format", "-o", "--output"}, {}, opt, message))
    return usage_error(err, "export", message);
  if (opt.has("--help")) {
    out << kExportUsage;
    return 0;
  }
  if (!opt.words.empty()) return usage_error(err, "export", "unexpected " + opt.words[0]);
  std::string format = opt.value("--format");
  // When both spellings are given, -o wins over --output.
  std::string file = opt.values.count("-o") ? opt.value("-o") : opt.value("--output");
  if (format != "csv" && format != "json" && format != "sqlite")
    return usage_error(err, "export", "--format takes csv, json or sqlite");
  if (file.empty()) return usage_error(err, "export", "give the output file with -o FILE");
  if (file == "-" && format == "sqlite")
    return usage_error(err, "export", "an SQLite database cannot go to standard output");

  Catalogue cat;
  std::vector<Disk> disks;
  if (!cat.open(opt.value("--data")) || !cat.load_disks(true, disks)) {
    err << "kivcat export: " << cat.error() << '\n';
    return 2;
  }
  cat.report_warnings(err, "export");
  // Standard output has nothing to rename or remove, so this path ends before the temporary file
  // comes into play.
  if (file == "-") {
    (void)(format == "csv" ? write_csv(disks, out) : write_json(disks, out));  // checked below
    return checked_output(out, err, "export", 0);
  }

  std::filesystem::path target(file);
  // This must come before anything is written: the rename at the end would otherwise put the
  // export in place of the catalogue's own data or index file.
  if (same_file(target, cat.data_file()) || same_file(target, cat.index_file())) {
    err << "kivcat export: " << shown(file) << " is the catalogue itself\n";
    return 2;
  }
  // Written beside the target and renamed over it, so that a failure
  // leaves whatever the target was.
  std::filesystem::path temp = target;
  // The suffix is added to the file name itself, so "cat.csv" might become "cat.csv.part48213" in
  // the same directory, where the rename need not cross file systems.
  temp += ".part" + std::to_string(std::random_device{}() % 1000000);
  std::error_code ec;
  // A leftover of the same name has to go, since SQLite would open it as an existing database and
  // CREATE TABLE could then fail. A missing file is no error here.
  std::filesystem::remove(temp, ec);
  bool ok;
  if (format == "sqlite") {
    ok = write_sqlite(disks, temp.string(), message);
  } else {
    // Cleared so that a failure below does not report the cause of some earlier, unrelated error.
    errno = 0;
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    ok = f && (format == "csv" ? write_csv(disks, f) : write_json(disks, f));
    // Saved before close(), which may change errno. The message prefers this cause, then one set
    // by close(), then the plain "write error".
    const int cause = errno;
    // Closing writes out what is still buffered, so a full disk may show only now; the stream has
    // to be checked again afterwards.
    f.close();
    ok = ok && !f.fail();
    if (!ok) message = std::string("cannot write: ") + (cause ? std::strerror(cause) : errno ? std::strerror(errno) : "write error");
  }
  if (ok) {
    std::filesystem::rename(temp, target, ec);
    if (ec) {
      ok = false;
      message = "cannot replace it: " + ec.message();
    }
  }
  if (!ok) {
    // Reached after a failed write as well as a failed rename, so no partial file is left beside
    // the target.
    std::filesystem::remove(temp, ec);
    err << "kivcat export: " << shown(file) << ": " << shown(message) << '\n';
    return 2;
  }
  return 0;
}

}  // namespace kiv
