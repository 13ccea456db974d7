// Find first / find next. A search takes a snapshot of the matching names and
// reads each one's attributes as it hands it out; its record's reserved bytes
// name the snapshot and the position in it.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_attrib.h"
#include "platform/dos_internal.h"

namespace kiv {
namespace {

constexpr uint8_t kMagic0 = 'K', kMagic1 = 'V';
constexpr uint8_t kMaskedBits = kAttrHidden | kAttrSystem | kAttrDirectory;

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}

DosFindRecord make_record(const std::string& name, uint8_t attr, const struct stat* st) {
  DosFindRecord r{};
  r.attrib = attr;
  std::strncpy(r.name, name.c_str(), sizeof r.name - 1);
  if (st) {
    uint16_t date, time;
    dos_pack_host_time(st->st_mtime, date, time);
    r.date = date;
    r.time = time;
    // Directories and the volume label have no size of their own in DOS.
    if (!(attr & (kAttrDirectory | kAttrVolume))) {
      uint64_t size = static_cast<uint64_t>(st->st_size);
      r.size = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
    }
  } else {
    r.date = dos_pack_date(1980, 1, 1);
  }
  return r;
}

bool admitted(uint8_t attr, int mask) { return (attr & kMaskedBits & ~mask) == 0; }

// The label as DOS lists it: eleven characters read as a name and an
// extension, each without its trailing blanks.
std::string label_entry_name(const std::string& label) {
  if (label.size() <= 8) return label;
  std::string base = label.substr(0, 8);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  return base + "." + label.substr(8);
}

// false, with the error recorded, when the directory cannot be read: an
// empty listing would pass for an empty directory.
bool collect(const DosPath& dir, const std::string& host_dir, const std::string& pattern, int mask,
             DosSearch& out) {
  std::string fcb = n83_fcb_pattern(pattern);
  struct stat st;
  bool root = dir.parts.empty();
  out.mask = mask;
  if (root && (mask & kAttrVolume)) {
    std::string label;
    dos_get_volume_label(dir.drive + 1, label);
    std::string name = label_entry_name(label);
    if (!label.empty() && n83_match(fcb, n83_fcb(name)))
      out.entries.push_back(make_record(name, kAttrVolume, stat(host_dir.c_str(), &st) == 0 ? &st : nullptr));
  }
  if (mask == kAttrVolume) return true;
  bool readable;
  auto names = dos_list_names(host_dir, &readable);
  if (!readable) {
    int err = errno;
    dos_fail(kDosErrAccessDenied, "cannot read the directory " + host_dir + ": " + std::strerror(err));
    return false;
  }
  if (!root && (mask & kAttrDirectory)) {
    for (const char* dots : {".", ".."}) {
      std::string host = host_dir + "/" + dots;
      if (n83_match(fcb, n83_fcb(dots)))
        out.entries.push_back(make_record(dots, kAttrDirectory, stat(host.c_str(), &st) == 0 ? &st : nullptr));
    }
  }
  out.on_fat = dos_on_fat(host_dir);
  for (auto& e : names) {
    if (!n83_match(fcb, n83_fcb(e.dos))) continue;
    std::string host = host_dir == "/" ? "/" + e.host : host_dir + "/" + e.host;
    out.pending.push_back({std::move(e.dos), std::move(host)});
  }
  return true;
}

// The record of a pending name, false when it has gone or the mask leaves
// it out.
bool look_up(const DosSearch& search, const DosPendingName& name, DosFindRecord& record) {
  struct stat st;
  if (stat(name.host.c_str(), &st) != 0 && lstat(name.host.c_str(), &st) != 0) return false;
  const size_t slash = name.host.rfind('/');
  uint8_t attr = dos_host_attributes(name.host, name.host.substr(slash + 1), st, search.on_fat);
  if (!admitted(attr, search.mask)) return false;
  record = make_record(name.dos, attr, &st);
  return true;
}

// A free slot, else the one used longest ago: DOS searches are never closed,
// so abandoned ones are recycled.
int take_slot() {
  auto& s = dos_state();
  int best = 0;
  for (int i = 0; i < static_cast<int>(s.searches.size()); ++i) {
    if (s.searches[i].serial == 0) return i;
    if (s.searches[i].last_use < s.searches[best].last_use) best = i;
  }
  return best;
}

int deliver(int slot, uint32_t index, DosFindRecord& record) {
  auto& search = dos_state().searches[slot];
  for (; index < search.size(); ++index) {
    if (index < search.entries.size()) {
      record = search.entries[index];
      break;
    }
    if (look_up(search, search.pending[index - search.entries.size()], record)) break;
  }
  if (index >= search.size()) {
    search = DosSearch{};
    dos_fail(kDosErrNoMoreFiles, "no more files");
    return -1;
  }
  search.last_use = ++dos_state().use_clock;
  record.reserved[0] = kMagic0;
  record.reserved[1] = kMagic1;
  record.reserved[2] = static_cast<uint8_t>(slot);
  put32(record.reserved + 3, search.serial);
  put32(record.reserved + 7, index + 1);
  // A search that has given its last entry needs no slot: find next fails
  // on it all the same, and single-name probes cannot crowd out long ones.
  if (index + 1 == search.size()) search = DosSearch{};
  return 0;
}

}  // namespace

int dos_find_first(const char* dos_path, int attr_mask, DosFindRecord& record) {
  DosPath p;
  if (!dos_parse_path(dos_path, p, true)) return -1;
  if (p.parts.empty()) {
    dos_fail(kDosErrNoMoreFiles, "no file name to search for");
    return -1;
  }
  if (!dos_drive_ready(p.drive)) return -1;
  std::string pattern = p.parts.back();
  p.parts.pop_back();
  bool found;
  std::string host_dir = dos_resolve(p, found);
  struct stat st;
  if (!found || stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    dos_fail(kDosErrPathNotFound, std::string("no directory for ") + (dos_path ? dos_path : ""));
    return -1;
  }
  DosSearch search;
  if (!collect(p, host_dir, pattern, attr_mask, search)) return -1;
  if (search.size() == 0) {
    dos_fail(kDosErrNoMoreFiles, "no matching file");
    return -1;
  }
  auto& s = dos_state();
  int slot = take_slot();
  search.serial = s.next_serial++;
  s.searches[slot] = std::move(search);
  if (deliver(slot, 0, record) == 0) return 0;
  dos_fail(kDosErrNoMoreFiles, "no matching file");
  return -1;
}

int dos_find_next(DosFindRecord& record) {
  auto& s = dos_state();
  int slot = record.reserved[2];
  uint32_t serial = get32(record.reserved + 3);
  if (record.reserved[0] != kMagic0 || record.reserved[1] != kMagic1 || slot >= static_cast<int>(s.searches.size()) ||
      serial == 0 || s.searches[slot].serial != serial) {
    dos_fail(kDosErrNoMoreFiles, "no more files");
    return -1;
  }
  return deliver(slot, get32(record.reserved + 7), record);
}

}  // namespace kiv
