#include "catalog/medium_batch.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <filesystem>
#include <system_error>

#include "catalog/catalog_db.h"
#include "catalog/diskette.h"
#include "catalog/field_text.h"
#include "catalog/indexes.h"
#include "catalog/medium_records.h"
#include "catalog/paths.h"
#include "catalog/records.h"
#include "catalog/schema.h"
#include "catalog/session.h"
#include "platform/critical.h"
#include "platform/dos.h"
#include "platform/stop_signals.h"

namespace kiv {

namespace {

constexpr size_t kTitleWidth = 30;

const char* critical_text(int code) {
  switch (code) {
    case kCritWriteProtect: return "Write protect error";
    case kCritNotReady: return "Drive not ready";
    case kCritDataError: return "Data error (Bad CRC)";
    case kCritUnknownMedia: return "Unknown media type... Disk formatted?";
    case kCritSectorNotFound: return "Sector not found";
    default: return "General failure";
  }
}

// A drive letter nothing else uses, for the medium being read.
char free_letter() {
  for (char letter = 'Z'; letter > 'C'; --letter)
    if (dos_drive_host(letter - 'A').empty()) return letter;
  return '\0';
}

// The first critical error while a medium is read; every one is failed.
struct CriticalWatch {
  int code = -1;
  CriticalWatch() {
    dos_set_critical_handler([this](int, int error_code, const void*) {
      if (code < 0) code = error_code;
      return kCritIgnore;
    });
  }
  ~CriticalWatch() { dos_set_critical_handler({}); }
  CriticalWatch(const CriticalWatch&) = delete;
  CriticalWatch& operator=(const CriticalWatch&) = delete;
};

index_handle tray_index(db_handle db) {
  index_handle ix = db_get_index(db, kLateTrayIndexName);
  if (!ix && create_late_tray_index(db) == kDbSuccess) ix = db_get_index(db, kLateTrayIndexName);
  return ix;
}

// The header of the tray's diskette that carries this title, if any.
std::optional<CatalogFields> diskette_titled(const std::string& tray, const std::string& title) {
  db_handle db = session.catalog_db;
  index_handle ix = session.ix.by_tray;
  const Key key = header_value_key(tray.c_str());
  int rc = db_find(db, ix, key.list());
  while ((rc == kDbExact || rc == kDbGreater || rc == kDbSuccess) && db_key_equals(db, ix, key.list()) == 1) {
    const LoadedRecord loaded = read_current_record(db, ix);
    if (!loaded.ok()) break;
    if (title == loaded.record.disktitle) return loaded.record;
    rc = db_next(db, ix);
  }
  return std::nullopt;
}

// What a new reading of a diskette keeps of the old one: the header's
// category, subject and description, and each entry's comment by name.
struct Kept {
  std::string category, subject, description;
  std::map<std::string, std::string> comments;
};

// The diskette a title found, by the number its header gives and the tray
// asked for; its header's reading ('S' or 'D').
struct Existing {
  std::string diskno, tray;
  char kind;
};

// Reads what is kept and counts the entry records.
int32_t read_kept(const Existing& d, Kept& kept) {
  db_handle db = session.catalog_db;
  const Key header_key = by_disk_key(d.diskno.c_str(), d.tray.c_str());
  if (db_find(db, session.ix.by_disk, header_key.list()) == kDbExact) {
    const LoadedRecord loaded = read_current_record(db, session.ix.by_disk);
    if (loaded.ok()) {
      kept.category = loaded.record.disk_cat;
      kept.subject = loaded.record.disk_sub;
      kept.description = loaded.record.comment1;
    }
  }
  int32_t entries = 0;
  index_handle ix = session.ix.entries_by_disk;
  const Key key = entries_by_disk_key(d.diskno.c_str(), d.tray.c_str());
  int rc = db_find(db, ix, key.list());
  while ((rc == kDbExact || rc == kDbGreater || rc == kDbSuccess) && db_key_equals(db, ix, key.list()) == 1) {
    const LoadedRecord loaded = read_current_record(db, ix);
    if (!loaded.ok()) break;
    ++entries;
    if (loaded.record.comment2[0]) kept.comments[loaded.record.filename] = loaded.record.comment2;
    rc = db_next(db, ix);
  }
  return entries;
}

// A detail header whose entries never reached the catalogue (what a failed
// run of an earlier version could leave): such a diskette is catalogued again.
bool entries_missing(const CatalogFields& header, int32_t entries) {
  return entries == 0 && std::atoi(header.no_files) + std::atoi(header.no_dir) > 0;
}

// Removes a diskette's header and, for a detail reading, its entry records.
bool delete_diskette(const Existing& d) {
  db_handle db = session.catalog_db;
  const Key header_key = by_disk_key(d.diskno.c_str(), d.tray.c_str());
  if (db_find(db, session.ix.by_disk, header_key.list()) != kDbExact ||
      db_delete(db, session.ix.by_disk) != kDbSuccess)
    return false;
  if (d.kind != 'D') return true;
  const Key entries_key = entries_by_disk_key(d.diskno.c_str(), d.tray.c_str());
  while (db_find(db, session.ix.entries_by_disk, entries_key.list()) == kDbExact)
    if (db_delete(db, session.ix.entries_by_disk) != kDbSuccess) return false;
  return true;
}

std::string medium_name(const std::filesystem::path& path, bool is_dir) {
  std::filesystem::path p = path;
  if (p.filename().empty()) p = p.parent_path();
  return is_dir ? p.filename().string() : p.stem().string();
}

std::string engine_text() { return db_error_message(db_error()); }

// The entries a detail reading will store: the files and sub-directories
// counted, and the volume label.
int32_t entries_counted(const CatalogFields& reading) {
  return std::atoi(reading.no_files) + std::atoi(reading.no_dir) +
         (std::strcmp(reading.volumeid, "NO LABEL") != 0 ? 1 : 0);
}

// Whether the medium mapped at letter can be read at all: its volume label
// and its directory.
bool medium_readable(char letter, const std::string& filter, const CriticalWatch& watch,
                     BatchResult& result) {
  std::string label;
  DosFindRecord probe{};
  if (dos_get_volume_label(letter - 'A' + 1, label) != 0 ||
      (dos_find_first(filter.c_str(), kAttrAll, probe) != 0 && dos_last_error() != kDosErrNoMoreFiles)) {
    result.error = watch.code >= 0 ? critical_text(watch.code) : dos_error_text();
    return false;
  }
  return true;
}

// The reading into the buffers the header is stored from, and the title it
// gives; false when the medium failed on the way.
bool read_medium(const std::string& filter, const CriticalWatch& watch, const std::string& name,
                 const BatchOptions& options, BatchResult& result) {
  CatalogFields& r = catalog_fields();
  r.reset();
  set_field(cataloging.filter, filter.c_str());
  read_disk_statistics();
  if (watch.code >= 0) {
    result.error = critical_text(watch.code);
    return false;
  }
  const std::string title =
      options.title_from_name || std::string(r.volumeid) == "NO LABEL" ? name : std::string(r.volumeid);
  result.title = title.substr(0, kTitleWidth);
  return true;
}

// What a medium stores: its reading, its number, and what it keeps of the
// diskette it replaces.
struct Storing {
  const CatalogFields& reading;
  int diskno;
  const Kept& kept;
  const std::string& filter;
};

// The header and, for a detail reading, the entry records inside the open
// unit; "" when stored, else why not.
std::string store_records(db_handle db, const Storing& s, const BatchOptions& options,
                          const CriticalWatch& watch, BatchResult& result, const BatchProgress& progress) {
  auto given_or_kept = [](const std::string& given, const std::string& stored) {
    return given.empty() ? stored : given;
  };
  CatalogFields& r = catalog_fields();
  r = s.reading;
  set_field(r.diskno, std::to_string(s.diskno).c_str());
  set_field(r.disktray, options.tray.c_str());
  set_field(r.disktitle, result.title.c_str());
  set_field(r.disk_cat, given_or_kept(options.category, s.kept.category).c_str());
  set_field(r.disk_sub, given_or_kept(options.subject, s.kept.subject).c_str());
  set_field(r.comment1, s.kept.description.c_str());
  stamp_label_date();
  mark_diskette_header(options.detail ? 'D' : 'S');
  if (db_add(db, nullptr, field_buffers()) != kDbSuccess) return "the header cannot be stored: " + engine_text();
  result.diskno = s.diskno;
  result.records = 1;
  if (!options.detail) return "";

  begin_entry_records();
  DosFindRecord e{};
  for (int rc = dos_find_first(s.filter.c_str(), kAttrAll, e); rc == 0; rc = dos_find_next(e)) {
    // A stop signal between entries undoes the medium and ends its reading.
    if (stop_signal() != 0) {
      result.interrupted = true;
      return "interrupted; nothing of it was stored";
    }
    entry_to_buffers(e);
    auto comment = s.kept.comments.find(r.filename);
    if (comment != s.kept.comments.end()) set_field(r.comment2, comment->second.c_str());
    if (!add_entry_record(db)) return "an entry record cannot be stored: " + engine_text();
    ++result.records;
    if (progress) progress(result.records - 1, entries_counted(s.reading));
    end_entry_record();
  }
  if (watch.code >= 0) return std::string(critical_text(watch.code)) + " (nothing of it was stored)";
  return "";
}

}  // namespace

int open_or_create_catalogue(std::string& why) {
  const Settings& s = session.settings;
  int created = 0;
  if (!dos_exists((std::string(s.db_base_path) + ".db").c_str())) {
    if (s.data_path[0] && s.data_path[std::strlen(s.data_path) - 1] != ':' && make_path(s.data_path) < 0) {
      why = std::string("cannot make the directory ") + s.data_path + ": " + dos_error_text();
      return -1;
    }
    db_handle db = db_create(s.db_base_path, 0, kFieldNames);
    if (!db || catalog_create_indexes(db) != 0) {
      why = std::string("cannot create ") + s.db_base_path + ".db: " + engine_text();
      if (db) (void)db_close(db);  // the creation's failure is what is reported
      return -1;
    }
    if (db_close(db) != kDbSuccess) {
      why = std::string("cannot close ") + s.db_base_path + ".db: " + engine_text();
      return -1;
    }
    created = 1;
  }
  session.catalog_db = db_open(s.db_base_path);
  if (!session.catalog_db) {
    why = std::string("cannot open ") + s.db_base_path + ".db: " + engine_text();
    return -1;
  }
  if (open_catalog_indexes(session.catalog_db) < 0) {
    why = std::string(s.db_base_path) + ".db lacks its indexes: " + engine_text();
    catalog_close();
    return -1;
  }
  return created;
}

int catalog_medium(const std::string& host_path, const BatchOptions& options, BatchResult& result,
                   const BatchProgress& progress) {
  result = BatchResult{};
  std::error_code ec;
  const bool is_dir = std::filesystem::is_directory(host_path, ec);
  if (!is_dir && !dos_is_medium_file(host_path)) {
    result.error = "neither an image file nor a directory";
    return -1;
  }
  const char letter = free_letter();
  if (!letter) {
    result.error = "no drive letter is free to read it in";
    return -1;
  }
  db_handle db = session.catalog_db;
  index_handle ix9 = tray_index(db);
  if (!ix9) {
    result.error = "the tray index cannot be had: " + engine_text();
    return -1;
  }
  if (is_dir)
    dos_map_drive(letter, std::filesystem::absolute(host_path, ec).string());
  else
    dos_map_image(letter, host_path);
  struct Unmap {
    char letter;
    ~Unmap() { dos_map_drive(letter, ""); }
  } unmap{letter};

  CriticalWatch watch;
  const std::string filter = std::string(1, letter) + ":\\*.*";
  if (!medium_readable(letter, filter, watch, result) ||
      !read_medium(filter, watch, medium_name(host_path, is_dir), options, result))
    return -1;

  const CatalogFields reading = catalog_fields();
  const std::optional<CatalogFields> found = diskette_titled(options.tray, result.title);
  const int existing = found ? std::atoi(found->diskno) : 0;
  Kept kept;
  bool again = options.replace;
  const char kind = found ? static_cast<char>(std::toupper(static_cast<unsigned char>(found->rec_type[0]))) : '\0';
  const Existing old{std::to_string(existing), options.tray, kind};
  if (existing) {
    const int32_t entries = read_kept(old, kept);
    if (old.kind == 'D' && entries_missing(*found, entries)) again = true;
  }
  if (existing && !again) {
    result.skipped = true;
    result.diskno = existing;
    return 0;
  }
  // The medium's records, and the removal of those it replaces, are one unit.
  if (db_begin_unit(db) != kDbSuccess) {
    result.error = "the catalogue takes no change: " + engine_text();
    return -1;
  }
  auto undo = [&](const std::string& why) {
    result.error = why;
    result.records = 0;
    (void)db_rollback_unit(db);  // the error in hand is the one to report
    return -1;
  };
  if (existing && !delete_diskette(old))
    return undo("the diskette it replaces cannot be deleted: " + engine_text());
  const int diskno = existing ? existing : first_free_in_tray(db, ix9, options.tray.c_str());
  if (!diskno) return undo("tray " + options.tray + " is full");
  const std::string why =
      store_records(db, Storing{reading, diskno, kept, filter}, options, watch, result, progress);
  if (!why.empty()) return undo(why);
  if (db_commit_unit(db) != kDbSuccess) {
    result.error = "the medium's records cannot be stored: " + engine_text();
    result.records = 0;
    return -1;
  }
  return 0;
}

}  // namespace kiv
