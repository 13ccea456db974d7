#include "engine/journal.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "engine/journal_format.h"

namespace kiv {
namespace {

using namespace journal_format;

uint32_t new_salt() {
  static std::random_device entropy;
  return entropy();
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

uint32_t kind_of(int target) { return target == Journal::kData ? kDataWrite : kIndexWrite; }

}  // namespace

Journal::~Journal() {
  detach_all();
  // A log that still counts stays for the next open.
  if (handle_ >= 0) (void)file_close(handle_);
}

void Journal::attach(Target target, int handle) {
  File& f = files_[target];
  if (f.handle == handle) return;
  if (started_ && !commit()) (void)abort();  // what cannot be undone now is by the next open
  // Frames name a target, not a file: every one must be in the synced files
  // before another file takes the target over.
  bool live = handle_ >= 0 && !retired_;
  bool synced = !live || (!started_ && !unapplied_ && sync_files());
  if (f.handle >= 0) file_set_hook(f.handle, nullptr);
  f = File{};
  f.handle = handle;
  if (handle >= 0) file_set_hook(handle, this);
  if (!live) return;
  if (!synced) {
    stuck_ = true;  // the log's frames may belong to the old file: no change may follow them
    return;
  }
  if (write_header()) return;
  // The files hold everything: a log that could not be reset may go instead.
  (void)file_close(handle_);  // the failure is what made it go
  handle_ = -1;
  if (file_delete(path_.c_str()) != 0 || file_sync_directory_of(path_.c_str()) != 0) stuck_ = true;
}

void Journal::detach_all() {
  bool inert = !started_ && !unapplied_ && !stuck_ && retire();
  for (File& f : files_) {
    if (f.handle >= 0) file_set_hook(f.handle, nullptr);
    f = File{};
  }
  if (!inert || handle_ < 0) return;
  (void)file_close(handle_);  // written through and synced
  handle_ = -1;
  (void)file_delete(path_.c_str());  // an inert log is deleted by the next open
}

Journal::File* Journal::file_of(int handle) {
  for (File& f : files_)
    if (f.handle == handle) return &f;
  return nullptr;
}

void Journal::reset() {
  started_ = false;
  waiting_bytes_ = 0;
  past_base_bytes_ = 0;
  for (File& f : files_) {
    (void)drop_waiting(f.waiting, f.waiting.begin(), f.waiting.end());
    f.logged.clear();
    f.direct = false;
  }
}

// A new salt and the files' present lengths, on stable storage before any
// frame follows it: should a frame of the new run overwrite one of the old
// under the old header, the old run's tail would be cut off. Only while the
// files hold every commit, so that the old frames may stop counting.
bool Journal::write_header() {
  uint32_t lengths[2] = {0, 0};
  for (int t = 0; t < 2; ++t) {
    if (files_[t].handle < 0) continue;
    // Inside a change the files' ends are the change's: what lies past
    // them is not committed.
    int32_t length = started_ ? static_cast<int32_t>(files_[t].base) : file_length(files_[t].handle);
    if (length < 0) return header_ok_ = false;
    lengths[t] = static_cast<uint32_t>(length);
  }
  uint32_t salt = new_salt();
  uint8_t head[kHeaderBytes];
  make_header(head, salt, lengths[kData], lengths[kIndex], files_[kIndex].handle >= 0);
  header_ok_ = false;
  if (!write_all(handle_, head, kHeaderBytes, 0) || file_sync(handle_) != 0) return false;
  size_ = committed_size_ = kHeaderBytes;
  check_ = committed_check_ = salt;
  retired_ = false;
  return header_ok_ = true;
}

// Only a log just created needs its directory synced.
bool Journal::open_log() {
  if ((handle_ = file_create(path_.c_str())) < 0) return false;
  if (write_header() && file_sync_directory_of(path_.c_str()) == 0) return true;
  (void)file_close(handle_);         // the failure is what is reported
  (void)file_delete(path_.c_str());  // nothing of the files changed since they were synced
  handle_ = -1;
  return false;
}

bool Journal::start() {
  if (stuck_) return false;
  if (handle_ < 0 ? !open_log() : (retired_ || !header_ok_) && !write_header()) return false;
  for (File& f : files_) {
    if (f.handle < 0) continue;
    int32_t length = file_length(f.handle);
    if (length < 0) return false;
    f.base = static_cast<uint32_t>(length);
  }
  started_ = true;
  return true;
}

bool Journal::sync_files() {
  for (File& f : files_) {
    if (f.handle < 0 || !f.dirty) continue;
    if (f.closed || file_sync(f.handle) != 0) return false;
    f.dirty = false;
  }
  return true;
}

bool Journal::checkpoint() { return sync_files() && write_header(); }

// The files synced and the header off: the log holds nothing any more.
bool Journal::retire() {
  if (handle_ < 0 || retired_) return true;
  if (!sync_files()) return false;
  uint8_t zeros[kHeaderBytes] = {};
  header_ok_ = false;
  if (!write_all(handle_, zeros, kHeaderBytes, 0) || file_sync(handle_) != 0) return false;
  retired_ = true;
  return true;
}

// Into the log's files, the older writes first: those in uncommitted frames
// read back from the log, then the waiting ones, one write per run.
bool Journal::apply() {
  std::vector<uint8_t>& bytes = scratch_;
  for (File& f : files_) {
    if (f.handle < 0) continue;
    for (auto it = f.logged.begin(); it != f.logged.end(); it = f.logged.erase(it)) {
      bytes.resize(it->second.count);
      f.dirty = true;
      if (!read_all(handle_, bytes.data(), it->second.count, it->second.at) ||
          !write_all(f.handle, bytes.data(), it->second.count, it->first))
        return false;
    }
    // A commit leaves the files holding it, as a reader of them expects.
    if (!write_runs(f, 0) || file_flush(f.handle) != 0) return false;
  }
  return true;
}

// Records that [offset, offset + count) is newest in the log at `at`, over
// whatever older frames of the change held of it.
void Journal::keep_logged(File& f, uint32_t offset, uint32_t count, uint32_t at) {
  uint32_t end = offset + count;
  auto it = f.logged.lower_bound(offset);
  if (it != f.logged.begin()) {
    auto p = std::prev(it);
    uint32_t p_end = p->first + p->second.count;
    if (p_end > offset) {
      if (p_end > end) f.logged.emplace(end, Logged{p->second.at + (end - p->first), p_end - end});
      p->second.count = offset - p->first;
    }
  }
  while (it != f.logged.end() && it->first < end) {
    uint32_t i_end = it->first + it->second.count;
    Logged rest{it->second.at + (end - it->first), i_end > end ? i_end - end : 0};
    it = f.logged.erase(it);
    if (rest.count) f.logged.emplace(end, rest);
  }
  f.logged[offset] = Logged{at, count};
}

// Every waiting write out of memory: what lies below the bases as frames
// the commit has yet to follow (reads then find them in the log), what lies
// past them into the files, which the commit syncs first.
bool Journal::spill() {
  if (waiting_bytes_ == 0) return true;
  struct Piece {
    int target;
    uint32_t offset, count, at;
  };
  std::vector<Piece> pieces;
  std::vector<uint8_t>& out = scratch_;
  out.clear();
  uint32_t check = check_;
  for (int t = 0; t < 2; ++t) {
    File& f = files_[t];
    for (auto& [offset, bytes] : f.waiting) {
      if (offset >= f.base) break;
      uint32_t count = std::min(static_cast<uint32_t>(bytes.size()), f.base - offset);
      pieces.push_back({t, offset, count, static_cast<uint32_t>(out.size()) + kFrameHead});
      check = append_frame(out, check, kind_of(t), offset, bytes.data(), count);
    }
  }
  if (!out.empty()) {
    if (!write_all(handle_, out.data(), static_cast<uint32_t>(out.size()), size_)) return false;
    for (const Piece& p : pieces) keep_logged(files_[p.target], p.offset, p.count, size_ + p.at);
    size_ += static_cast<uint32_t>(out.size());
    check_ = check;
  }
  for (File& f : files_) {
    for (auto it = f.waiting.begin(); it != f.waiting.end(); it = drop_waiting(f.waiting, it, std::next(it))) {
      uint32_t end = it->first + static_cast<uint32_t>(it->second.size());
      if (end > f.base) {
        uint32_t from = std::max(it->first, f.base);
        f.direct = f.dirty = true;
        if (!write_all(f.handle, it->second.data() + (from - it->first), end - from, from)) return false;
      }
      waiting_bytes_ -= it->second.size();
    }
  }
  past_base_bytes_ = 0;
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
    f.dirty = true;
    if (!write_all(f.handle, bytes->data(), hi - lo, lo)) return false;
    waiting_bytes_ -= hi - lo;
    run = drop_waiting(f.waiting, run, next);
  }
  return true;
}

// A node for `count` bytes at `offset`, its bytes to be filled in.
Journal::Waiting::node_type Journal::new_waiting(uint32_t offset, size_t count) {
  Waiting::node_type node;
  if (spare_.empty()) {
    Waiting one;
    one.emplace(offset, std::vector<uint8_t>(count));
    node = one.extract(one.begin());
  } else {
    node = std::move(spare_.back());
    spare_.pop_back();
    spare_bytes_ -= node.mapped().capacity();
    node.key() = offset;
    node.mapped().resize(count);
  }
  return node;
}

// Takes [first, last) out of `waiting`, keeping the nodes for new_waiting.
Journal::Waiting::iterator Journal::drop_waiting(Waiting& waiting, Waiting::iterator first, Waiting::iterator last) {
  while (first != last) {
    auto next = std::next(first);
    Waiting::node_type node = waiting.extract(first);
    size_t bytes = node.mapped().capacity();
    if (spare_bytes_ + bytes <= limits_.spill_bytes) {
      spare_bytes_ += bytes;
      spare_.push_back(std::move(node));
    }
    first = next;
  }
  return last;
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
  // The joined writes cover [lo, hi) whole, with the new one over them.
  Waiting::node_type joined = new_waiting(lo, hi - lo);
  uint8_t* to = joined.mapped().data();
  for (auto j = first; j != it; ++j) {
    std::memcpy(to + (j->first - lo), j->second.data(), j->second.size());
    waiting_bytes_ -= j->second.size();
  }
  std::memcpy(to + (offset - lo), bytes, count);
  (void)drop_waiting(f.waiting, first, it);
  f.waiting.insert(it, std::move(joined));
  waiting_bytes_ += hi - lo;
}

int32_t Journal::hooked_write(int handle, const uint8_t* bytes, uint32_t count, uint32_t offset) {
  if (discarding_) return static_cast<int32_t>(count);
  File* f = file_of(handle);
  if (!f) return file_write_direct(handle, bytes, count, offset);
  if (stuck_) return -1;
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
  uint32_t length = static_cast<uint32_t>(host_length);
  uint32_t inside = offset < length ? std::min(count, length - offset) : 0;
  uint32_t done = inside;
  if (inside < count) {
    // What lengthens the file takes its room at once; it waits for the log
    // too, unless the file is synced before the commit anyway.
    f->dirty = true;
    int32_t n = file_write_direct(handle, bytes + inside, count - inside, offset + inside);
    if (n < 0 && !inside) return -1;
    if (n > 0 && !f->direct) done += static_cast<uint32_t>(n);
    if (n > 0) inside += static_cast<uint32_t>(n);
  }
  // Only new bytes count: the pool writes the same fresh blocks again and again.
  size_t kept_before = waiting_bytes_;
  if (done) keep_waiting(*f, bytes, done, offset);
  if (offset >= f->base && (past_base_bytes_ += waiting_bytes_ - kept_before) > limits_.past_base_bytes) {
    past_base_bytes_ = 0;
    for (File& g : files_) {
      if (g.handle < 0 || g.waiting.lower_bound(g.base) == g.waiting.end()) continue;
      g.direct = true;
      if (!write_runs(g, g.base)) return -1;
    }
  }
  if (waiting_bytes_ > limits_.spill_bytes) (void)spill();  // what fails waits for the commit
  return static_cast<int32_t>(inside);
}

bool Journal::hooked_read(int handle, uint8_t* bytes, uint32_t count, uint32_t offset) {
  File* f = file_of(handle);
  if (!f) return true;
  uint32_t end = offset + count;
  if (!f->logged.empty()) {
    auto it = f->logged.upper_bound(offset);
    if (it != f->logged.begin()) --it;
    for (; it != f->logged.end() && it->first < end; ++it) {
      uint32_t lo = std::max(offset, it->first), hi = std::min(end, it->first + it->second.count);
      if (lo < hi && !read_all(handle_, bytes + (lo - offset), hi - lo, it->second.at + (lo - it->first)))
        return false;
    }
  }
  if (f->waiting.empty()) return true;
  auto it = f->waiting.upper_bound(offset);
  if (it != f->waiting.begin()) --it;
  for (; it != f->waiting.end() && it->first < end; ++it) {
    uint32_t w_end = it->first + static_cast<uint32_t>(it->second.size());
    uint32_t lo = std::max(offset, it->first), hi = std::min(end, w_end);
    if (lo < hi) std::memcpy(bytes + (lo - offset), it->second.data() + (lo - it->first), hi - lo);
  }
  return true;
}

int Journal::hooked_set_length(int handle, uint32_t length) {
  if (discarding_) return 0;
  File* f = file_of(handle);
  if (!f) return file_set_length_direct(handle, length);
  if (!started_ && !start()) return -1;
  // Below the change's start the log could not give the cut bytes back
  // should the change not be committed; the engine cuts only what it added.
  if (length < f->base) return -1;
  drop_waiting_from(f->waiting, length, waiting_bytes_);
  f->dirty = true;
  return file_set_length_direct(handle, length);
}

// A file closed while hooked (the tree's, before it is taken off) is
// synced first, so that the log may start again without it.
void Journal::hooked_close(int handle) {
  File* f = file_of(handle);
  if (!f) return;
  if (!started_ && f->dirty && file_sync(handle) == 0) f->dirty = false;
  f->closed = true;
}

// The waiting writes as frames and the commit frame after them, chained
// on from the log's end.
bool Journal::commit_frames(std::vector<uint8_t>& out, uint32_t& check) {
  out.clear();
  check = check_;
  uint32_t lengths[2] = {0, 0};
  for (int t = 0; t < 2; ++t) {
    File& f = files_[t];
    if (f.handle < 0) continue;
    for (const auto& [offset, bytes] : f.waiting)
      check = append_frame(out, check, kind_of(t), offset, bytes.data(), static_cast<uint32_t>(bytes.size()));
    int32_t length = file_length(f.handle);
    if (length < 0) return false;
    lengths[t] = static_cast<uint32_t>(length);
  }
  bool index = files_[kIndex].handle >= 0;
  check = append_frame(out, check, kCommit, lengths[kData], nullptr, 0, lengths[kIndex], index ? kIndexPresent : 0);
  return true;
}

// Only when the log holds nothing of the change yet and the files can be
// made to hold every commit before it.
bool Journal::restart_for_room() {
  if (size_ != committed_size_ || size_ <= kHeaderBytes || unapplied_) return false;
  return checkpoint() && file_set_length_direct(handle_, kHeaderBytes) == 0;
}

// The waiting writes as frames and a commit frame with the files' lengths,
// in one write and one sync, after the files written past their bases are
// synced; then into the files. A crash before the sync ends opens into the
// state before the change, one after it into the state after.
bool Journal::commit() {
  if (!started_) return !closing_ || retire();
  if (stuck_) return false;
  for (File& f : files_) {
    if (f.handle < 0 || !f.direct) continue;
    if (file_sync(f.handle) != 0) return false;
    f.direct = false;
  }
  std::vector<uint8_t>& out = scratch_;
  uint32_t check = 0;
  if (!commit_frames(out, check)) return false;
  if (!write_all(handle_, out.data(), static_cast<uint32_t>(out.size()), size_)) {
    // A full disk may be full of the log's older frames: once the files
    // hold them, the log starts again, smaller.
    if (!restart_for_room() || !commit_frames(out, check) ||
        !write_all(handle_, out.data(), static_cast<uint32_t>(out.size()), size_))
      return false;
  }
  commit_written_ = true;
  if (file_sync(handle_) != 0) return false;
  commit_written_ = false;
  size_ += static_cast<uint32_t>(out.size());
  check_ = committed_check_ = check;
  committed_size_ = size_;
  // Stored from here on. Should a write into the files fail, what is left
  // of them still waits and the next commit logs it again (or the next open
  // replays it); only an undo is no longer possible.
  unapplied_ = true;
  if (!apply()) return true;
  unapplied_ = false;
  reset();
  // A failed reset leaves the log to grow, or to the next open.
  (void)(closing_ ? retire() : size_ > limits_.checkpoint_bytes && checkpoint());
  return true;
}

// Nothing of the change reached the files but what lengthened them, which
// is cut off; a commit frame whose sync failed is cut off the log.
bool Journal::abort() {
  if (unapplied_) return false;
  bool was_started = started_;
  reset();
  if (!was_started) return true;
  bool ok = true;
  for (File& f : files_) {
    if (f.handle < 0) continue;
    int32_t length = file_length(f.handle);
    f.dirty = true;
    if (length < 0 || (static_cast<uint32_t>(length) > f.base && file_set_length_direct(f.handle, f.base) != 0))
      ok = false;
  }
  if (commit_written_) {
    if (file_set_length_direct(handle_, committed_size_) != 0 || file_sync(handle_) != 0) return false;
    commit_written_ = false;
  }
  size_ = committed_size_;
  check_ = committed_check_;
  return ok;
}

}  // namespace kiv
