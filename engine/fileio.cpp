#include "engine/fileio.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/dos.h"

namespace kiv {

FileFaults& file_faults() {
  static FileFaults faults;
  return faults;
}

void file_faults_reset() { file_faults().reset(); }

FileState& file_state() {
  static FileState state;
  return state;
}

void file_clear_reason() { file_state().host_reason.clear(); }

void file_fail_nth(FileOp op, int64_t nth, bool sticky) {
  FileFaults::Arm& arm = file_faults().arms[static_cast<int>(op)];
  arm.nth = nth > 0 ? arm.calls + nth : 0;
  arm.sticky = sticky;
}

void file_limit_space(int64_t bytes) { file_faults().space_left = bytes; }

int64_t file_calls(FileOp op) { return file_faults().arms[static_cast<int>(op)].calls; }

namespace {

// Counts the call; true when it is to fail.
bool faulted(FileOp op) {
  FileFaults& faults = file_faults();
  FileFaults::Arm& arm = faults.arms[static_cast<int>(op)];
  ++arm.calls;
  if (arm.nth == 0) return false;
  bool hit = arm.sticky ? arm.calls >= arm.nth : arm.calls == arm.nth;
  if (hit) ++faults.injected;
  if (!arm.sticky && arm.calls >= arm.nth) arm.nth = 0;
  return hit;
}

// Keeps the first host failure's reason for the engine's error message.
template <typename T>
T noted(T result) {
  ++file_state().host_calls;
  if (result < 0 && file_state().host_reason.empty()) {
    std::string text = dos_error_text();
    file_state().host_reason = text.empty() ? "the host call failed" : text;
  }
  return result;
}

bool read_only(int handle) { return file_state().read_only.count(handle) != 0; }

int64_t* kept_length(int handle) {
  std::vector<int64_t>& lengths = file_state().lengths;
  if (handle < 0 || static_cast<size_t>(handle) >= lengths.size() || lengths[static_cast<size_t>(handle)] < 0)
    return nullptr;
  return &lengths[static_cast<size_t>(handle)];
}

void forget_length(int handle) {
  if (int64_t* kept = kept_length(handle)) *kept = -1;
}

// A write, a cut, an open or a close: what was read before may be stale.
void restamp(int handle) {
  if (handle < 0) return;
  FileState& s = file_state();
  if (static_cast<size_t>(handle) >= s.stamps.size()) s.stamps.resize(static_cast<size_t>(handle) + 1, 0);
  s.stamps[static_cast<size_t>(handle)] = ++s.stamp_clock;
}

// What a write of `done` bytes at offset did to a kept length.
void wrote(int handle, uint32_t offset, int32_t done) {
  int64_t* kept = kept_length(handle);
  if (kept && done > 0 && int64_t{offset} + done > *kept) *kept = int64_t{offset} + done;
}

void trace(FileTraceOp::Kind kind, const std::string& path, uint32_t offset = 0, const uint8_t* bytes = nullptr,
           uint32_t count = 0, const std::string& to = {}) {
  std::vector<FileTraceOp>* t = file_state().trace;
  if (!t) return;
  FileTraceOp op;
  op.kind = kind;
  op.path = path;
  op.to = to;
  op.offset = offset;
  if (bytes) op.bytes.assign(bytes, bytes + count);
  t->push_back(std::move(op));
}

std::string path_of(int handle) {
  auto it = file_state().paths.find(handle);
  return it == file_state().paths.end() ? std::string() : it->second;
}

// As trace, for a file named by its handle: only a trace looks its path up.
void trace_file(FileTraceOp::Kind kind, int handle, uint32_t offset = 0, const uint8_t* bytes = nullptr,
                uint32_t count = 0) {
  if (file_state().trace) trace(kind, path_of(handle), offset, bytes, count);
}

FileHook* hook_of(int handle) {
  auto& hooks = file_state().hooks;
  if (hooks.empty()) return nullptr;
  auto it = hooks.find(handle);
  return it == hooks.end() ? nullptr : it->second;
}

FileState::Tail* tail_of(int handle) {
  std::vector<FileState::Tail>& tails = file_state().tails;
  if (handle < 0 || static_cast<size_t>(handle) >= tails.size()) return nullptr;
  FileState::Tail& t = tails[static_cast<size_t>(handle)];
  return t.on ? &t : nullptr;
}

void drop_tail(int handle) {
  if (FileState::Tail* t = tail_of(handle)) *t = FileState::Tail{};
}

// Where the host's blocks for the file end: its length or its reservation.
int32_t allocated_end(int handle) {
  int32_t end = dos_file_length(handle);
  const FileState::Tail* t = tail_of(handle);
  return t && end >= 0 && t->reserved > static_cast<uint32_t>(end) ? static_cast<int32_t>(t->reserved) : end;
}

// A limited disk takes only what fits past a file's end.
uint32_t room_for(int handle, uint32_t count, uint32_t offset) {
  int64_t& left = file_faults().space_left;
  if (left < 0) return count;
  int32_t end = allocated_end(handle);
  if (end < 0) return count;
  int64_t new_end = int64_t{offset} + count;
  if (new_end <= end) return count;
  if (new_end - end <= left) {
    left -= new_end - end;
    return count;
  }
  int64_t fits_end = end + left;
  left = 0;
  ++file_faults().injected;
  return fits_end <= offset ? 0 : static_cast<uint32_t>(fits_end - offset);
}

int open_handle(const char* path, int mode) {
  int handle = noted(dos_open(path, mode));
  if (handle >= 0) {
    forget_length(handle);  // the number may be a closed file's, closed beneath this layer
    drop_tail(handle);
    restamp(handle);
    file_state().paths[handle] = path;
    if (mode == kDosRead)
      file_state().read_only.insert(handle);
    else
      file_state().read_only.erase(handle);
  }
  return handle;
}

// Writes the whole count: a short write is followed by one for the rest, so
// that a full disk gives the host's reason rather than a bare short count.
int32_t write_whole(int handle, const uint8_t* bytes, uint32_t count, uint32_t offset) {
  uint32_t done = 0;
  uint32_t allowed = room_for(handle, count, offset);
  if (allowed < count) {
    int32_t n = allowed ? dos_write_at(handle, bytes, allowed, offset) : 0;
    if (n > 0) trace_file(FileTraceOp::kWrite, handle, offset, bytes, static_cast<uint32_t>(n));
    if (file_state().host_reason.empty()) file_state().host_reason = "No space left on device";
    return n > 0 ? n : -1;
  }
  while (done < count) {
    int32_t n = noted(dos_write_at(handle, bytes + done, count - done, offset + done));
    if (n < 0) return done ? static_cast<int32_t>(done) : -1;
    if (n > 0) trace_file(FileTraceOp::kWrite, handle, offset + done, bytes + done, static_cast<uint32_t>(n));
    if (n == 0) {
      if (file_state().host_reason.empty()) file_state().host_reason = "the disk is full";
      break;
    }
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(done);
}

// Room is reserved this far past what an append needs, so that most
// appends make no host call.
constexpr uint32_t kReserveStep = uint32_t{64} << 10;

// The held bytes into the file, in one write: one that may fail as any.
bool flush_tail(int handle, FileState::Tail& t) {
  if (t.bytes.empty()) return true;
  if (faulted(FileOp::kWrite)) return false;
  uint32_t count = static_cast<uint32_t>(t.bytes.size());
  int32_t n = write_whole(handle, t.bytes.data(), count, t.host_end);
  if (n <= 0) return false;
  t.bytes.erase(t.bytes.begin(), t.bytes.begin() + n);
  t.host_end += static_cast<uint32_t>(n);
  return static_cast<uint32_t>(n) == count;
}

// A limited disk's room for [from, to): taken, or false when it has too little.
bool take_room(uint32_t from, uint32_t to) {
  int64_t& left = file_faults().space_left;
  if (left < 0) return true;
  if (int64_t{to} - from > left) return false;
  left -= int64_t{to} - from;
  return true;
}

void give_room(uint32_t from, uint32_t to) {
  if (file_faults().space_left >= 0 && to > from) file_faults().space_left += int64_t{to} - from;
}

// Room on the host up to `end`: 0, -1 on a full disk (with the reason),
// kDosCannotReserve where the host cannot reserve. A step ahead where the
// disk has it, else just what is asked.
int reserve(int handle, FileState::Tail& t, uint32_t end) {
  if (end <= t.reserved) return 0;
  if (t.cannot_reserve) return kDosCannotReserve;
  uint32_t ahead = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{end} + kReserveStep, INT32_MAX));
  bool limited = false;
  for (uint32_t to : {ahead, end}) {
    if (!take_room(t.reserved, to)) {
      limited = true;
      continue;
    }
    ++file_state().host_calls;
    int r = dos_reserve(handle, t.reserved, to - t.reserved);
    if (r == 0) {
      t.reserved = to;
      return 0;
    }
    give_room(t.reserved, to);
    if (r == kDosCannotReserve) {
      t.cannot_reserve = true;
      return r;
    }
  }
  if (limited) ++file_faults().injected;
  if (file_state().host_reason.empty()) {
    std::string text = limited ? std::string() : dos_error_text();
    file_state().host_reason = text.empty() ? "No space left on device" : text;
  }
  return -1;
}

// A write that lengthens a held file: the count, -1, or kDosCannotReserve
// when it must be written as it is (nothing done then).
int32_t write_held(int handle, FileState::Tail& t, const uint8_t* bytes, uint32_t count, uint32_t offset) {
  uint32_t end = offset + count;
  if (end <= t.host_end) return kDosCannotReserve;
  // The room reserved so far is used up: its bytes go first.
  if (end > t.reserved && !flush_tail(handle, t)) return -1;
  int r = reserve(handle, t, end);
  if (r != 0) return r;
  uint32_t below = offset < t.host_end ? t.host_end - offset : 0;
  if (below) {
    int32_t n = write_whole(handle, bytes, below, offset);
    if (n != static_cast<int32_t>(below)) return n;
  }
  uint32_t from = offset + below - t.host_end;
  if (end - t.host_end > t.bytes.size()) t.bytes.resize(end - t.host_end, 0);  // a gap reads as zeros
  std::memcpy(t.bytes.data() + from, bytes + below, count - below);
  if (int64_t* kept = kept_length(handle); kept && end > *kept) *kept = end;
  return static_cast<int32_t>(count);
}

// Before the handle's length stops being kept: the held bytes to the file,
// the reservation past them given back.
bool end_tail(int handle) {
  FileState::Tail* t = tail_of(handle);
  if (!t) return true;
  bool ok = flush_tail(handle, *t);
  if (ok && t->reserved > t->host_end && noted(dos_set_length(handle, t->host_end)) == 0)
    give_room(t->host_end, t->reserved);
  drop_tail(handle);
  return ok;
}

// A read reaching past the host's end: the held bytes, after the host's
// own (never read past its end, where a mapping has no pages).
int32_t read_held(int handle, const FileState::Tail& t, uint8_t* buffer, uint32_t count, uint32_t offset) {
  uint32_t below = offset < t.host_end ? t.host_end - offset : 0;
  if (below && !dos_mapped_read(handle, buffer, below, offset)) {
    int32_t got = noted(dos_read_at(handle, buffer, below, offset));
    if (got != static_cast<int32_t>(below)) return got;
  }
  std::memcpy(buffer + below, t.bytes.data() + (offset + below - t.host_end), count - below);
  return static_cast<int32_t>(count);
}

}  // namespace

int file_open(const char* path) {
  if (faulted(FileOp::kOpen)) return -1;
  return open_handle(path, file_state().open_read_only ? kDosRead : kDosReadWrite);
}

int file_open_read(const char* path) {
  if (faulted(FileOp::kOpen)) return -1;
  return open_handle(path, kDosRead);
}

int file_create(const char* path) {
  if (faulted(FileOp::kCreate)) return -1;
  int handle = noted(dos_create(path));
  if (handle >= 0) {
    file_state().read_only.erase(handle);
    forget_length(handle);
    drop_tail(handle);
    restamp(handle);
    file_state().paths[handle] = path;
    trace(FileTraceOp::kCreate, path);
  }
  return handle;
}

int file_close(int handle) {
  if (FileHook* hook = hook_of(handle)) hook->hooked_close(handle);
  (void)end_tail(handle);  // see file_hold_appends
  file_state().read_only.erase(handle);
  forget_length(handle);
  restamp(handle);
  file_state().paths.erase(handle);
  file_state().hooks.erase(handle);
  return noted(dos_close(handle));
}

int32_t file_seek(int handle, int32_t offset, int whence) {
  if (!end_tail(handle)) return -1;
  forget_length(handle);  // file_write does not say where it writes
  return dos_seek(handle, offset, whence == kFileSeekEnd ? kSeekEnd : whence == kFileSeekCur ? kSeekCur : kSeekSet);
}

int32_t file_read(int handle, void* buffer, uint32_t count) {
  if (faulted(FileOp::kRead)) return -1;
  return noted(dos_read(handle, buffer, count));
}

int32_t file_write(int handle, const void* buffer, uint32_t count) {
  if (faulted(FileOp::kWrite)) return -1;
  if (read_only(handle)) return static_cast<int32_t>(count);
  int32_t at = dos_seek(handle, 0, kSeekCur);
  if (at < 0) return noted(at);
  int32_t n = file_write_at(handle, buffer, count, static_cast<uint32_t>(at));
  if (n > 0) (void)dos_seek(handle, at + n, kSeekSet);
  return n;
}

int32_t file_read_direct(int handle, void* buffer, uint32_t count, uint32_t offset) {
  if (faulted(FileOp::kRead)) return -1;
  if (const int64_t* kept = kept_length(handle)) {
    // Cut at the end of the file, as the host's read is.
    int64_t left = *kept - int64_t{offset};
    uint32_t n = left <= 0 ? 0 : left < count ? static_cast<uint32_t>(left) : count;
    const FileState::Tail* t = tail_of(handle);
    if (t && n && offset + n > t->host_end) return read_held(handle, *t, static_cast<uint8_t*>(buffer), n, offset);
    if (n == 0 || dos_mapped_read(handle, buffer, n, offset)) return static_cast<int32_t>(n);
  }
  return noted(dos_read_at(handle, buffer, count, offset));
}

int32_t file_read_at(int handle, void* buffer, uint32_t count, uint32_t offset) {
  int32_t got = file_read_direct(handle, buffer, count, offset);
  if (got > 0)
    if (FileHook* hook = hook_of(handle))
      if (!hook->hooked_read(handle, static_cast<uint8_t*>(buffer), static_cast<uint32_t>(got), offset)) return -1;
  return got;
}

int32_t file_write_direct(int handle, const void* buffer, uint32_t count, uint32_t offset) {
  if (faulted(FileOp::kWrite)) return -1;
  if (read_only(handle)) return static_cast<int32_t>(count);
  restamp(handle);
  FileState::Tail* t = tail_of(handle);
  if (t) {
    int32_t held = write_held(handle, *t, static_cast<const uint8_t*>(buffer), count, offset);
    if (held != kDosCannotReserve) return held;
  }
  int32_t done = write_whole(handle, static_cast<const uint8_t*>(buffer), count, offset);
  wrote(handle, offset, done);
  if (t && done > 0 && offset + static_cast<uint32_t>(done) > t->host_end) {
    t->host_end = offset + static_cast<uint32_t>(done);
    t->reserved = std::max(t->reserved, t->host_end);
  }
  return done;
}

int32_t file_write_at(int handle, const void* buffer, uint32_t count, uint32_t offset) {
  restamp(handle);  // a write waiting in a hook changes the file as its readers see it
  if (FileHook* hook = hook_of(handle))
    return hook->hooked_write(handle, static_cast<const uint8_t*>(buffer), count, offset);
  return file_write_direct(handle, buffer, count, offset);
}


int32_t file_length(int handle) {
  if (const int64_t* kept = kept_length(handle)) return static_cast<int32_t>(*kept);
  return noted(dos_file_length(handle));
}

uint64_t file_write_stamp(int handle) {
  const std::vector<uint64_t>& stamps = file_state().stamps;
  return handle >= 0 && static_cast<size_t>(handle) < stamps.size() ? stamps[static_cast<size_t>(handle)] : 0;
}

void file_map_reads(int handle) {
  file_keep_length(handle);
  if (kept_length(handle)) (void)dos_map_file(handle);  // without a mapping, reads are calls
}

void file_hold_appends(int handle) {
  file_keep_length(handle);
  const int64_t* kept = kept_length(handle);
  if (!kept || read_only(handle)) return;
  std::vector<FileState::Tail>& tails = file_state().tails;
  if (static_cast<size_t>(handle) >= tails.size()) tails.resize(static_cast<size_t>(handle) + 1);
  FileState::Tail& t = tails[static_cast<size_t>(handle)];
  t = FileState::Tail{};
  t.on = true;
  t.host_end = t.reserved = static_cast<uint32_t>(*kept);
}

void file_keep_length(int handle) {
  if (handle < 0 || kept_length(handle)) return;
  int32_t length = noted(dos_file_length(handle));
  std::vector<int64_t>& lengths = file_state().lengths;
  if (static_cast<size_t>(handle) >= lengths.size()) lengths.resize(static_cast<size_t>(handle) + 1, -1);
  lengths[static_cast<size_t>(handle)] = length;  // -1 when the host could not say: asked again
}


int file_delete(const char* path) {
  int r = noted(dos_delete(path));
  if (r == 0) trace(FileTraceOp::kDelete, path);
  return r;
}

int file_rename(const char* old_path, const char* new_path) {
  int r = noted(dos_rename(old_path, new_path));
  if (r == 0) trace(FileTraceOp::kRename, old_path, 0, nullptr, 0, new_path);
  return r;
}

int file_replace(const char* old_path, const char* new_path) {
  int r = noted(dos_replace(old_path, new_path));
  if (r == 0) trace(FileTraceOp::kRename, old_path, 0, nullptr, 0, new_path);
  return r;
}

int file_lock(int handle, bool exclusive) { return noted(dos_lock(handle, exclusive)); }

int file_set_length_direct(int handle, uint32_t length) {
  if (read_only(handle)) return 0;
  restamp(handle);
  FileState::Tail* t = tail_of(handle);
  if (t && length >= t->host_end) {
    // Inside the held bytes the host has nothing to cut; past them it
    // lengthens a file that has them.
    if (length - t->host_end <= t->bytes.size()) {
      t->bytes.resize(length - t->host_end);
      if (int64_t* kept = kept_length(handle)) *kept = length;
      return 0;
    }
    if (!flush_tail(handle, *t)) return -1;
  }
  int32_t before = file_faults().space_left >= 0 ? allocated_end(handle) : -1;
  int r = noted(dos_set_length(handle, length));
  if (r != 0 && t) return r;  // the host's file as it was, the held bytes after it
  if (int64_t* kept = kept_length(handle)) *kept = r == 0 ? int64_t{length} : -1;
  if (r != 0) return r;
  if (t) {
    // The host gives back what was reserved past the new end with the cut.
    t->bytes.clear();
    t->host_end = t->reserved = length;
  }
  if (before > static_cast<int32_t>(length)) file_faults().space_left += before - static_cast<int32_t>(length);
  trace_file(FileTraceOp::kSetLength, handle, length);
  return r;
}

int file_set_length(int handle, uint32_t length) {
  restamp(handle);
  if (FileHook* hook = hook_of(handle)) return hook->hooked_set_length(handle, length);
  return file_set_length_direct(handle, length);
}

void file_set_hook(int handle, FileHook* hook) {
  if (hook)
    file_state().hooks[handle] = hook;
  else
    file_state().hooks.erase(handle);
}

int file_flush(int handle) {
  FileState::Tail* t = tail_of(handle);
  return t && !flush_tail(handle, *t) ? -1 : 0;
}

int file_sync(int handle) {
  if (read_only(handle)) return 0;
  if (file_flush(handle) != 0) return -1;
  ++file_state().host_syncs;
  int r = noted(dos_sync(handle));
  if (r == 0) trace_file(FileTraceOp::kSync, handle);
  return r;
}

int file_sync_directory_of(const char* path) {
  ++file_state().host_syncs;
  int r = noted(dos_sync_directory_of(path));
  if (r == 0) trace(FileTraceOp::kSyncDirectory, path);
  return r;
}
bool file_exists(const char* path) { return dos_exists(path); }
int file_current_drive() { return dos_get_drive(); }

int file_current_dir(int drive, char* buffer, int size) {
  std::string dir;
  if (dos_get_cwd(drive, dir) != 0 || size <= 0 || dir.size() >= static_cast<size_t>(size)) return -1;
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return 0;
}

}  // namespace kiv
