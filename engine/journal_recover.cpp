// What the next open does with a journal an ended program left: the
// committed frames of a log go into the files, an undo journal of the
// version before puts its originals back, and the renames of a rebuilt
// catalogue are finished.
#include "engine/journal.h"

#include <cstring>

#include "engine/journal_format.h"

namespace kiv {
namespace {

using namespace journal_format;

bool read_whole(const std::string& path, std::vector<uint8_t>& bytes) {
  int jh = file_open_read(path.c_str());
  if (jh < 0) return false;
  int32_t length = file_length(jh);
  bytes.assign(length > 0 ? static_cast<size_t>(length) : 0, 0);
  bool ok = length >= 0 && (length == 0 || read_all(jh, bytes.data(), static_cast<uint32_t>(length), 0));
  (void)file_close(jh);  // opened for reading
  return ok;
}

struct Ends {
  uint32_t data = 0, index = 0;
  bool index_present = false;
};

bool set_ends(int data_handle, int index_handle, const Ends& ends) {
  if (data_handle >= 0 && file_set_length_direct(data_handle, ends.data) != 0) return false;
  if (index_handle >= 0 && ends.index_present && file_set_length_direct(index_handle, ends.index) != 0) return false;
  return true;
}

// Every frame up to the last whole commit into its file, then the lengths
// that commit names (the header's, when none is whole). A frame whose check
// does not follow from the one before ends the log: a torn write, or what an
// earlier run left behind.
bool replay_log(const std::vector<uint8_t>& log, int data_handle, int index_handle) {
  const uint8_t* head = log.data();
  uint32_t size = static_cast<uint32_t>(log.size());
  Ends ends{get32(head + 12), get32(head + 16), (get32(head + 20) & kIndexPresent) != 0};
  uint32_t previous = get32(head + 8), pos = kHeaderBytes, committed = kHeaderBytes;
  while (pos + kFrameHead <= size) {
    const uint8_t* frame = log.data() + pos;
    uint32_t kind = get32(frame), count = get32(frame + 8);
    if (kind > kCommit || count > size - pos - kFrameHead) break;
    uint32_t check = frame_check(previous, frame, frame + kFrameHead, count);
    if (check != get32(frame + 20)) break;
    previous = check;
    pos += kFrameHead + count;
    if (kind != kCommit) continue;
    committed = pos;
    ends = Ends{get32(frame + 4), get32(frame + 12), (get32(frame + 16) & kIndexPresent) != 0};
  }
  for (pos = kHeaderBytes; pos < committed;) {
    const uint8_t* frame = log.data() + pos;
    uint32_t kind = get32(frame), offset = get32(frame + 4), count = get32(frame + 8);
    int h = kind == kDataWrite ? data_handle : kind == kIndexWrite ? index_handle : -1;
    if (h >= 0 && !write_all(h, frame + kFrameHead, count, offset)) return false;
    pos += kFrameHead + count;
  }
  return set_ends(data_handle, index_handle, ends);
}

// The undo journal of the version before: records of originals, each
// (target, offset, length, check over the salt) and the bytes.
constexpr uint32_t kUndoRecordHead = 16;

bool undo_records(const std::vector<uint8_t>& log, int data_handle, int index_handle) {
  const uint8_t* head = log.data();
  uint32_t size = static_cast<uint32_t>(log.size());
  uint8_t salt[4];
  std::memcpy(salt, head + 8, 4);
  for (uint32_t pos = kHeaderBytes; pos + kUndoRecordHead <= size;) {
    const uint8_t* rec = log.data() + pos;
    uint32_t target = get32(rec), offset = get32(rec + 4), count = get32(rec + 8);
    if (target > 1 || count > size - pos - kUndoRecordHead) break;
    if (crc(crc(crc(0, salt, 4), rec, 12), rec + kUndoRecordHead, count) != get32(rec + 12)) break;
    int h = target == 0 ? data_handle : index_handle;
    if (h >= 0 && !write_all(h, rec + kUndoRecordHead, count, offset)) return false;
    pos += kUndoRecordHead + count;
  }
  return set_ends(data_handle, index_handle, {get32(head + 12), get32(head + 16), (get32(head + 20) & kIndexPresent) != 0});
}

// Brings the files to the journal's last commit, syncs them and deletes it.
// A journal without a whole header was never followed by a change of the
// files that it alone holds.
bool play_back(const std::string& path, int data_handle, int index_handle) {
  std::vector<uint8_t> log;
  if (!read_whole(path, log)) return !file_exists(path.c_str());
  bool ok = true, touched = false;
  if (log.size() >= kHeaderBytes && header_valid(log.data(), kMagic)) {
    ok = replay_log(log, data_handle, index_handle);
    touched = true;
  } else if (log.size() >= kHeaderBytes && header_valid(log.data(), kUndoMagic)) {
    ok = undo_records(log, data_handle, index_handle);
    touched = true;
  }
  if (ok && touched && data_handle >= 0) ok = file_sync(data_handle) == 0;
  if (ok && touched && index_handle >= 0) ok = file_sync(index_handle) == 0;
  if (!ok) return false;
  if (file_delete(path.c_str()) != 0) return false;
  return file_sync_directory_of(path.c_str()) == 0;
}

constexpr char kRenameMagic[8] = {'K', 'I', 'V', 'J', 'N', 'L', 'R', 0};

// The files renamed lie beside the journal; their names are kept without a
// directory, so that the catalogue may be opened from elsewhere.
std::string directory_of(const std::string& path) { return path.substr(0, path.find_last_of("\\:") + 1); }
std::string name_of(const std::string& path) { return path.substr(path.find_last_of("\\:") + 1); }

// The renames a journal lists; false when it lists none (or is torn).
bool read_renames(const std::string& path, std::vector<std::pair<std::string, std::string>>& renames) {
  std::vector<uint8_t> bytes;
  if (!read_whole(path, bytes) || bytes.size() < 16 || std::memcmp(bytes.data(), kRenameMagic, 8) != 0) return false;
  uint32_t body = static_cast<uint32_t>(bytes.size()) - 4;
  if (get32(bytes.data() + body) != crc(0, bytes.data(), body)) return false;
  uint32_t at = 8;
  std::string parts[2];
  int part = 0;
  while (at < body) {
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(bytes.data() + at, 0, body - at));
    if (!end) return false;
    parts[part].assign(reinterpret_cast<const char*>(bytes.data() + at), static_cast<size_t>(end - (bytes.data() + at)));
    at = static_cast<uint32_t>(end - bytes.data()) + 1;
    if (++part == 2) {
      renames.emplace_back(directory_of(path) + parts[0], directory_of(path) + parts[1]);
      part = 0;
    }
  }
  return !renames.empty() && part == 0;
}

bool do_renames(const std::string& path, const std::vector<std::pair<std::string, std::string>>& renames) {
  for (const auto& [from, to] : renames)
    if (file_exists(from.c_str()) && file_replace(from.c_str(), to.c_str()) != 0) return false;
  if (file_sync_directory_of(path.c_str()) != 0) return false;
  if (file_delete(path.c_str()) != 0) return false;
  return file_sync_directory_of(path.c_str()) == 0;
}

}  // namespace

bool journal_rename_all(const std::string& journal_path,
                        const std::vector<std::pair<std::string, std::string>>& renames) {
  std::vector<uint8_t> bytes(kRenameMagic, kRenameMagic + 8);
  for (const auto& [from, to] : renames)
    for (const std::string& name : {name_of(from), name_of(to)}) {
      bytes.insert(bytes.end(), name.begin(), name.end());
      bytes.push_back(0);
    }
  uint8_t check[4];
  put32(check, crc(0, bytes.data(), bytes.size()));
  bytes.insert(bytes.end(), check, check + 4);
  int jh = file_create(journal_path.c_str());
  if (jh < 0) return false;
  bool ok = write_all(jh, bytes.data(), static_cast<uint32_t>(bytes.size()), 0) && file_sync(jh) == 0;
  if (file_close(jh) != 0) ok = false;
  if (!ok || file_sync_directory_of(journal_path.c_str()) != 0) {
    (void)file_delete(journal_path.c_str());  // nothing was renamed yet
    return false;
  }
  return do_renames(journal_path, renames);
}

bool journal_finish_renames(const std::string& journal_path) {
  if (!file_exists(journal_path.c_str())) return true;
  std::vector<std::pair<std::string, std::string>> renames;
  if (!read_renames(journal_path, renames)) return true;
  return do_renames(journal_path, renames);
}

std::string journal_file_name(const std::string& data_file_name) {
  size_t dot = data_file_name.find_last_of(".\\");
  std::string base = dot != std::string::npos && data_file_name[dot] == '.' ? data_file_name.substr(0, dot)
                                                                             : data_file_name;
  return base + ".JNL";
}

bool journal_recover(const std::string& journal_path, int data_handle, const std::string& index_path) {
  if (!file_exists(journal_path.c_str())) return true;
  int index_handle = file_exists(index_path.c_str()) ? file_open(index_path.c_str()) : -1;
  bool ok = play_back(journal_path, data_handle, index_handle);
  if (index_handle >= 0 && file_close(index_handle) != 0) ok = false;
  return ok;
}

}  // namespace kiv
