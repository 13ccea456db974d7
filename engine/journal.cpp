#include "engine/journal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

namespace kiv {
namespace {

// Layout: a header of kHeaderBytes, then records, each a 16-byte head
// (target, offset, length, check) and the original bytes. Only whole records
// whose check fits count: a torn tail was never followed by an overwrite.
constexpr char kMagic[8] = {'K', 'I', 'V', 'J', 'N', 'L', '1', 0};
constexpr uint32_t kHeaderBytes = 32;
constexpr uint32_t kRecordHead = 16;
constexpr uint32_t kIndexPresent = 1;
// Overwrites waiting in memory beyond this go to the files early, after
// their originals are in the journal: a large change needs no large memory.
constexpr size_t kSpillBytes = size_t{4} << 20;
constexpr size_t kPastBaseBytes = size_t{1} << 20;

// CRC-32 eight bytes a step (slicing by eight): the check of every record
// is on the commit's path.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;
constexpr CrcTables kCrcTables = [] {
  CrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}();

uint32_t crc(uint32_t c, const uint8_t* p, size_t n) {
  const CrcTables& t = kCrcTables;
  c = ~c;
  for (; n >= 8; n -= 8, p += 8) {
    uint32_t lo = c ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    uint32_t hi = uint32_t{p[4]} | uint32_t{p[5]} << 8 | uint32_t{p[6]} << 16 | uint32_t{p[7]} << 24;
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
        t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; n > 0; --n, ++p) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return ~c;
}

void put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get32(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

uint32_t record_check(uint32_t salt, const uint8_t* head, const uint8_t* bytes, uint32_t length) {
  uint8_t s[4];
  put32(s, salt);
  return crc(crc(crc(0, s, 4), head, 12), bytes, length);
}

bool read_all(int handle, void* bytes, uint32_t count, uint32_t offset) {
  return file_read_direct(handle, bytes, count, offset) == static_cast<int32_t>(count);
}

bool write_all(int handle, const void* bytes, uint32_t count, uint32_t offset) {
  return file_write_direct(handle, bytes, count, offset) == static_cast<int32_t>(count);
}

// Drops what waits at or past `length`: it must not grow the file again.
void drop_waiting_from(std::map<uint32_t, std::vector<uint8_t>>& waiting, uint32_t length, size_t& waiting_bytes) {
  auto it = waiting.lower_bound(length);
  if (it != waiting.begin()) {
    auto p = std::prev(it);
    uint32_t p_end = p->first + static_cast<uint32_t>(p->second.size());
    if (p_end > length) {
      waiting_bytes -= p_end - length;
      p->second.resize(length - p->first);
    }
  }
  for (auto j = it; j != waiting.end(); ++j) waiting_bytes -= j->second.size();
  waiting.erase(it, waiting.end());
}

// Puts a journal's bytes back into the files, cuts them to its lengths,
// syncs them and deletes it. A journal without a whole header was never
// followed by a change of the files.
bool play_back(const std::string& path, int data_handle, int index_handle) {
  int jh = file_open_read(path.c_str());
  if (jh < 0) return !file_exists(path.c_str());
  bool ok = true;
  uint8_t head[kHeaderBytes];
  bool valid = read_all(jh, head, kHeaderBytes, 0) && std::memcmp(head, kMagic, 8) == 0 &&
               get32(head + 28) == crc(0, head, 28);
  if (valid) {
    uint32_t salt = get32(head + 8);
    int32_t length = file_length(jh);
    uint32_t pos = kHeaderBytes;
    std::vector<uint8_t> bytes;
    while (ok && length >= 0 && pos + kRecordHead <= static_cast<uint32_t>(length)) {
      uint8_t rec[kRecordHead];
      if (!read_all(jh, rec, kRecordHead, pos)) break;
      uint32_t target = get32(rec), offset = get32(rec + 4), count = get32(rec + 8);
      if (target > 1 || count > static_cast<uint32_t>(length) - pos - kRecordHead) break;
      bytes.resize(count);
      if (!read_all(jh, bytes.data(), count, pos + kRecordHead)) break;
      if (record_check(salt, rec, bytes.data(), count) != get32(rec + 12)) break;
      int h = target == 0 ? data_handle : index_handle;
      if (h >= 0 && !write_all(h, bytes.data(), count, offset)) ok = false;
      pos += kRecordHead + count;
    }
    if (ok && data_handle >= 0) ok = file_set_length_direct(data_handle, get32(head + 12)) == 0;
    if (ok && index_handle >= 0 && (get32(head + 20) & kIndexPresent))
      ok = file_set_length_direct(index_handle, get32(head + 16)) == 0;
    if (ok && data_handle >= 0) ok = file_sync(data_handle) == 0;
    if (ok && index_handle >= 0) ok = file_sync(index_handle) == 0;
  }
  (void)file_close(jh);  // opened for reading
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
  int jh = file_open_read(path.c_str());
  if (jh < 0) return false;
  int32_t length = file_length(jh);
  std::vector<uint8_t> bytes(length > 0 ? static_cast<size_t>(length) : 0);
  bool ok = length >= 16 && read_all(jh, bytes.data(), static_cast<uint32_t>(length), 0);
  (void)file_close(jh);  // opened for reading
  if (!ok || std::memcmp(bytes.data(), kRenameMagic, 8) != 0) return false;
  uint32_t body = static_cast<uint32_t>(length) - 4;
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

Journal::~Journal() {
  detach_all();
  // A change never committed stays in the journal for the next open.
  if (handle_ >= 0) (void)file_close(handle_);
}

void Journal::attach(Target target, int handle) {
  File& f = files_[target];
  if (f.handle == handle) return;
  if (started_) (void)commit();  // a failure stays in the journal for the next open
  // The armed header's lengths are the old file's, which must not cut another.
  if (!started_) disarm();
  if (f.handle >= 0) file_set_hook(f.handle, nullptr);
  f = File{};
  f.handle = handle;
  if (handle >= 0) file_set_hook(handle, this);
}

void Journal::detach_all() {
  for (File& f : files_) {
    if (f.handle >= 0) file_set_hook(f.handle, nullptr);
    f.handle = -1;
  }
  if (started_ || handle_ < 0) return;
  // Disarmed first: should the deletion be lost, what comes back is inert.
  disarm();
  (void)file_close(handle_);  // written through and synced
  handle_ = -1;
  (void)file_delete(path_.c_str());  // an inert journal is deleted by the next open
}

Journal::File* Journal::file_of(int handle) {
  for (File& f : files_)
    if (f.handle == handle) return &f;
  return nullptr;
}

void Journal::reset() {
  started_ = false;
  size_ = 0;
  waiting_bytes_ = 0;
  past_base_bytes_ = 0;
  for (File& f : files_) {
    f.waiting.clear();
    f.saved.clear();
    f.written = false;
  }
}

// A header with a fresh salt and the files' present lengths, on stable
// storage before anything more is appended to them: a crash from here cuts
// the appends off, and the records of older changes no longer count. Only a
// journal just created needs its directory synced. When it fails, the header
// that was armed is put back, so that the change being committed can still
// be undone from the records behind it.
bool Journal::arm() {
  static std::random_device entropy;
  uint32_t salt = entropy();
  uint32_t lengths[2] = {0, 0};
  for (int t = 0; t < 2; ++t) {
    if (files_[t].handle < 0) continue;
    int32_t length = file_length(files_[t].handle);
    if (length < 0) return false;
    lengths[t] = static_cast<uint32_t>(length);
  }
  uint8_t head[kHeaderBytes] = {};
  std::memcpy(head, kMagic, 8);
  put32(head + 8, salt);
  put32(head + 12, lengths[kData]);
  put32(head + 16, lengths[kIndex]);
  put32(head + 20, files_[kIndex].handle >= 0 ? kIndexPresent : 0);
  put32(head + 28, crc(0, head, 28));
  bool created = handle_ < 0;
  if (created && (handle_ = file_create(path_.c_str())) < 0) return false;
  bool ok = write_all(handle_, head, kHeaderBytes, 0) && file_sync(handle_) == 0 &&
            (!created || file_sync_directory_of(path_.c_str()) == 0);
  if (ok) {
    std::memcpy(header_, head, kHeaderBytes);
    salt_ = salt;
    armed_ = true;
    return true;
  }
  if (created) {
    (void)file_close(handle_);         // the failure is what is reported
    (void)file_delete(path_.c_str());  // nothing of the files changed yet
    handle_ = -1;
  } else if (!(armed_ ? write_all(handle_, header_, kHeaderBytes, 0) && file_sync(handle_) == 0 : true)) {
    lost_ = true;
  }
  return false;
}

// An inert journal on stable storage: nothing to undo, nothing to cut.
bool Journal::clear_header() {
  uint8_t zeros[kHeaderBytes] = {};
  if (!write_all(handle_, zeros, kHeaderBytes, 0) || file_sync(handle_) != 0) return false;
  armed_ = false;
  return true;
}

// Before another file is hooked, or the journal goes: the armed lengths
// must never cut a file they were not taken of.
void Journal::disarm() {
  if (!armed_ || handle_ < 0) return;
  armed_ = false;
  if (clear_header()) return;
  (void)file_close(handle_);  // the failure has nobody to go to; the file goes instead
  handle_ = -1;
  if (file_delete(path_.c_str()) == 0) (void)file_sync_directory_of(path_.c_str());
}

bool Journal::start() {
  bool same = armed_;
  for (File& f : files_) {
    if (f.handle < 0) continue;
    int32_t length = file_length(f.handle);
    if (length < 0) return false;
    f.base = static_cast<uint32_t>(length);
  }
  same = same && get32(header_ + 12) == files_[kData].base &&
         get32(header_ + 16) == (files_[kIndex].handle >= 0 ? files_[kIndex].base : 0) &&
         (get32(header_ + 20) & kIndexPresent) == (files_[kIndex].handle >= 0 ? kIndexPresent : 0u);
  if (!same && !arm()) return false;
  size_ = kHeaderBytes;
  started_ = true;
  return true;
}

// Appends to `out` a record with the originals of what in [from, to) is not
// in the journal yet, and counts it as saved.
bool Journal::save_range(Target target, uint32_t from, uint32_t to, std::vector<uint8_t>& out) {
  File& f = files_[target];
  uint32_t at = from;
  auto it = f.saved.upper_bound(from);
  if (it != f.saved.begin()) --it;
  while (at < to) {
    while (it != f.saved.end() && it->second <= at) ++it;
    uint32_t gap_end = to;
    if (it != f.saved.end() && it->first <= at) {
      at = it->second;
      continue;
    }
    if (it != f.saved.end() && it->first < gap_end) gap_end = it->first;
    uint32_t count = gap_end - at;
    size_t head = out.size();
    out.resize(head + kRecordHead + count);
    uint8_t* rec = out.data() + head;
    put32(rec, static_cast<uint32_t>(target));
    put32(rec + 4, at);
    put32(rec + 8, count);
    if (!read_all(f.handle, rec + kRecordHead, count, at)) return false;
    put32(rec + 12, record_check(salt_, rec, rec + kRecordHead, count));
    // Joined with a neighbour that ends where this starts, and this one's end.
    uint32_t start = at, end = gap_end;
    auto before = f.saved.lower_bound(start);
    if (before != f.saved.begin() && std::prev(before)->second == start) {
      --before;
      start = before->first;
      f.saved.erase(before);
    }
    auto after = f.saved.find(end);
    if (after != f.saved.end()) {
      end = after->second;
      f.saved.erase(after);
    }
    it = f.saved.emplace(start, end).first;
    at = gap_end;
  }
  return true;
}

// Every waiting write to its file, after the originals of what it overwrites
// are in the journal: their records in one write and one sync, then one
// write per run of touching writes.
bool Journal::spill() {
  if (waiting_bytes_ == 0) return true;
  std::map<uint32_t, uint32_t> saved_before[2] = {files_[0].saved, files_[1].saved};
  std::vector<uint8_t>& out = scratch_;
  out.clear();
  bool ok = true;
  for (int t = 0; t < 2 && ok; ++t) {
    File& f = files_[t];
    for (auto& [offset, bytes] : f.waiting) {
      uint32_t end = std::min(offset + static_cast<uint32_t>(bytes.size()), f.base);
      if (offset < end && !(ok = save_range(static_cast<Target>(t), offset, end, out))) break;
    }
  }
  if (ok && !out.empty())
    ok = write_all(handle_, out.data(), static_cast<uint32_t>(out.size()), size_) && file_sync(handle_) == 0;
  if (!ok) {
    files_[0].saved = saved_before[0];
    files_[1].saved = saved_before[1];
    // Records that reached the journal hold true originals and may stay.
    return false;
  }
  size_ += static_cast<uint32_t>(out.size());
  for (File& f : files_)
    if (!write_runs(f, 0)) return false;
  return true;
}

// The waiting writes from `from` on to the file, one write per run of
// touching ones.
bool Journal::write_runs(File& f, uint32_t from) {
  std::vector<uint8_t>& out = scratch_;
  auto run = f.waiting.lower_bound(from);
  while (run != f.waiting.end()) {
    uint32_t lo = run->first, hi = lo + static_cast<uint32_t>(run->second.size());
    auto next = std::next(run);
    const std::vector<uint8_t>* bytes = &run->second;
    if (next != f.waiting.end() && next->first == hi) {
      out.assign(run->second.begin(), run->second.end());
      for (; next != f.waiting.end() && next->first == hi; ++next) {
        out.insert(out.end(), next->second.begin(), next->second.end());
        hi += static_cast<uint32_t>(next->second.size());
      }
      bytes = &out;
    }
    f.written = true;
    if (!write_all(f.handle, bytes->data(), hi - lo, lo)) return false;
    waiting_bytes_ -= hi - lo;
    run = f.waiting.erase(run, next);
  }
  return true;
}

void Journal::keep_waiting(File& f, const uint8_t* bytes, uint32_t count, uint32_t offset) {
  uint32_t end = offset + count;
  auto it = f.waiting.upper_bound(offset);
  if (it != f.waiting.begin()) {
    auto p = std::prev(it);
    uint32_t p_end = p->first + static_cast<uint32_t>(p->second.size());
    if (p_end >= end) {  // inside one already waiting: most page writes
      std::memcpy(p->second.data() + (offset - p->first), bytes, count);
      return;
    }
    if (p_end > offset) it = p;
  }
  uint32_t lo = offset, hi = end;
  auto first = it;
  for (; it != f.waiting.end() && it->first < hi; ++it) {
    lo = std::min(lo, it->first);
    hi = std::max(hi, it->first + static_cast<uint32_t>(it->second.size()));
  }
  std::vector<uint8_t> joined(hi - lo);
  for (auto j = first; j != it; ++j) {
    std::memcpy(joined.data() + (j->first - lo), j->second.data(), j->second.size());
    waiting_bytes_ -= j->second.size();
  }
  std::memcpy(joined.data() + (offset - lo), bytes, count);
  f.waiting.erase(first, it);
  f.waiting.emplace(lo, std::move(joined));
  waiting_bytes_ += hi - lo;
}

int32_t Journal::hooked_write(int handle, const uint8_t* bytes, uint32_t count, uint32_t offset) {
  if (discarding_) return static_cast<int32_t>(count);
  File* f = file_of(handle);
  if (!f) return file_write_direct(handle, bytes, count, offset);
  if (!started_) {
    // A block written back unchanged (the tree's header at every flush)
    // starts no change.
    std::vector<uint8_t>& now = scratch_;
    now.resize(count);
    if (file_read_direct(handle, now.data(), count, offset) == static_cast<int32_t>(count) &&
        std::memcmp(now.data(), bytes, count) == 0)
      return static_cast<int32_t>(count);
    if (!start()) return -1;
  }
  int32_t host_length = file_length(handle);
  if (host_length < 0) return -1;
  // What lies inside the file waits for the commit; what extends it goes at
  // once, so that a full disk is met by the write that needs the room.
  uint32_t length = static_cast<uint32_t>(host_length);
  uint32_t inside = offset < length ? std::min(count, length - offset) : 0;
  if (inside) keep_waiting(*f, bytes, inside, offset);
  if (inside && offset >= f->base && (past_base_bytes_ += inside) > kPastBaseBytes) {
    // Past the length at the start nothing needs its original: such writes
    // wait only to go out together, and a change without commits (a bulk
    // load) keeps few of them, so that reads find the rest quickly.
    past_base_bytes_ = 0;
    for (File& g : files_)
      if (g.handle >= 0 && !write_runs(g, g.base)) return -1;
  }
  if (inside < count) {
    // Past the length at the start nothing needs keeping: the undo cuts it off.
    f->written = true;
    int32_t n = file_write_direct(handle, bytes + inside, count - inside, offset + inside);
    if (n < 0) return inside ? static_cast<int32_t>(inside) : -1;
    inside += static_cast<uint32_t>(n);
  }
  if (waiting_bytes_ > kSpillBytes) (void)spill();  // what fails waits for the commit
  return static_cast<int32_t>(inside);
}

void Journal::hooked_read(int handle, uint8_t* bytes, uint32_t count, uint32_t offset) {
  File* f = file_of(handle);
  if (!f || f->waiting.empty()) return;
  uint32_t end = offset + count;
  auto it = f->waiting.upper_bound(offset);
  if (it != f->waiting.begin()) --it;
  for (; it != f->waiting.end() && it->first < end; ++it) {
    uint32_t w_end = it->first + static_cast<uint32_t>(it->second.size());
    uint32_t lo = std::max(offset, it->first), hi = std::min(end, w_end);
    if (lo < hi) std::memcpy(bytes + (lo - offset), it->second.data() + (lo - it->first), hi - lo);
  }
}

int Journal::hooked_set_length(int handle, uint32_t length) {
  if (discarding_) return 0;
  File* f = file_of(handle);
  if (!f) return file_set_length_direct(handle, length);
  if (!started_ && !start()) return -1;
  drop_waiting_from(f->waiting, length, waiting_bytes_);
  if (length < f->base) {
    // Cutting into what the change started with: those bytes go into the
    // journal first, and what waits for them is written before.
    Target t = f == &files_[kData] ? kData : kIndex;
    std::map<uint32_t, uint32_t> saved_before = f->saved;
    if (!spill()) return -1;
    std::vector<uint8_t>& out = scratch_;
    out.clear();
    if (!save_range(t, length, f->base, out) ||
        !write_all(handle_, out.data(), static_cast<uint32_t>(out.size()), size_) || file_sync(handle_) != 0) {
      f->saved = saved_before;
      return -1;
    }
    size_ += static_cast<uint32_t>(out.size());
    f->base = length;  // from here on the journal holds the originals
  }
  f->written = true;
  return file_set_length_direct(handle, length);
}

// Ordering of a commit, each step on stable storage before the next begins:
// the originals (spill), then the files, then the next change's header. A
// crash before the last step opens into the state before the change, one
// after it into the state after.
bool Journal::commit() {
  if (!started_) return true;
  if (!spill()) return false;
  for (File& f : files_) {
    if (f.handle < 0 || !f.written) continue;
    if (file_sync(f.handle) != 0) return false;
    f.written = false;
  }
  if (!(closing_ ? clear_header() : arm())) return false;
  reset();
  return true;
}

bool Journal::abort() {
  for (File& f : files_) f.waiting.clear();
  waiting_bytes_ = 0;
  if (!started_) return true;
  // The header on stable storage is unknown: only the next open can tell.
  if (lost_) return false;
  if (handle_ >= 0) (void)file_close(handle_);  // read back by name below
  handle_ = -1;
  armed_ = false;
  bool ok = play_back(path_, files_[kData].handle, files_[kIndex].handle);
  reset();
  return ok;
}

}  // namespace kiv
