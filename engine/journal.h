// The write-ahead log of a database open for writing: the side file
// KIVDAT.JNL beside KIVDAT.DB (its layout in journal_format.h). A change's
// writes wait in memory and reads see them; a commit appends them to the log
// with a commit frame holding both files' lengths, in one write and one
// sync, and only then writes them into the files, without a sync. When the
// log has grown past 16 megabytes, and at the close, the files are synced
// and the log starts again under a new salt, so that its old frames no longer
// count. Writes that lengthen a file go to it at once (so that a full disk
// is met by the write that needs the room; the file layer may hold their
// bytes back until the commit, the room taken) and also wait for the log; past
// a megabyte of them a change writes them straight into the files and syncs
// those before its commit frame instead. A change too large for memory puts
// its other writes into the log early, uncommitted, and reads find them
// there. A log found at an open, with the lock held, belongs to a program
// that ended: its committed frames and lengths give the last committed state.
// Private to engine/.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/fileio.h"

namespace kiv {

// When a change's writes leave memory and when the log starts again; tests
// make them small, to reach every path with little data.
struct JournalLimits {
  // Writes waiting beyond this go into the log early, uncommitted: a large
  // change needs no large memory.
  size_t spill_bytes = size_t{4} << 20;
  // Past this much waiting beyond the bases a change writes those bytes into
  // the files (synced before its commit frame) rather than twice.
  size_t past_base_bytes = size_t{1} << 20;
  // A reset costs three syncs; past this the log is reset after a commit.
  uint32_t checkpoint_bytes = uint32_t{16} << 20;
};

class Journal : public FileHook {
 public:
  Journal(std::string path, const JournalLimits& limits) : path_(std::move(path)), limits_(limits) {}
  ~Journal() override;
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  enum Target { kData = 0, kIndex = 1 };
  // Hooks the handle; an open change is committed first, and the log starts
  // again, so that no frame of one file is ever put into another. -1 takes
  // it off.
  void attach(Target target, int handle);
  // Off every file; the log goes unless it holds a change never committed.
  void detach_all();
  // While set, writes to the hooked files are dropped: what the buffers
  // still hold after a failed commit must not reach the files.
  void set_discarding(bool on) { discarding_ = on; }
  bool discarding() const { return discarding_; }
  bool changing() const { return started_; }
  // The files are closed after the next commit: it syncs them and takes the
  // log's header off.
  void closing() { closing_ = true; }
  // The durable point: false leaves everything in place for another try.
  [[nodiscard]] bool commit();
  // Back to the last commit; false leaves the log for the next open.
  [[nodiscard]] bool abort();
  const std::string& path() const { return path_; }

  int32_t hooked_write(int handle, const uint8_t* bytes, uint32_t count, uint32_t offset) override;
  bool hooked_read(int handle, uint8_t* bytes, uint32_t count, uint32_t offset) override;
  int hooked_set_length(int handle, uint32_t length) override;
  void hooked_close(int handle) override;

 private:
  using Waiting = std::map<uint32_t, std::vector<uint8_t>>;
  struct Logged {
    uint32_t at = 0;  // of the bytes in the log
    uint32_t count = 0;
  };
  struct File {
    int handle = -1;
    uint32_t base = 0;  // the length at the change's start
    // Writes inside the file's host length, overlapping ones joined.
    Waiting waiting;
    // Older writes of the change in uncommitted frames, below the base; the
    // waiting ones are newer.
    std::map<uint32_t, Logged> logged;
    bool direct = false;  // written past the base since the change began: synced before the commit
    bool dirty = false;   // written since the last checkpoint
    bool closed = false;  // beneath the journal, before it was taken off
  };
  File* file_of(int handle);
  bool start();
  bool open_log();
  bool write_header();
  bool sync_files();
  bool spill();
  bool write_runs(File& f, uint32_t from);
  bool apply();
  bool checkpoint();
  bool commit_frames(std::vector<uint8_t>& out, uint32_t& check);
  bool restart_for_room();
  bool retire();
  void keep_waiting(File& f, const uint8_t* bytes, uint32_t count, uint32_t offset);
  void keep_logged(File& f, uint32_t offset, uint32_t count, uint32_t at);
  Waiting::node_type new_waiting(uint32_t offset, size_t count);
  Waiting::iterator drop_waiting(Waiting& waiting, Waiting::iterator first, Waiting::iterator last);
  void reset();

  std::string path_;
  JournalLimits limits_;
  File files_[2];
  bool started_ = false;
  bool discarding_ = false;
  bool closing_ = false;
  // The header on stable storage is the one this run wrote last (false
  // after a failed write of it: the next change writes it again).
  bool header_ok_ = false;
  bool retired_ = false;    // the header is off: the log holds nothing
  bool unapplied_ = false;  // a commit on stable storage not yet in the files
  bool commit_written_ = false;  // a commit frame written whose sync failed
  bool stuck_ = false;      // no more changes: the log must wait for the next open
  int handle_ = -1;         // the log, kept open between changes
  uint32_t size_ = 0;       // bytes of the log that count, committed or not
  uint32_t check_ = 0;      // the check of the frame at size_'s end (the salt at the start)
  uint32_t committed_size_ = 0, committed_check_ = 0;  // the same at the last commit
  size_t waiting_bytes_ = 0;
  size_t past_base_bytes_ = 0;  // waiting past the bases
  std::vector<uint8_t> scratch_;
  // Waiting writes gone to a file or the log, kept with their buffers for
  // the next ones (up to spill_bytes of them): a long change does not
  // allocate for every write.
  std::vector<Waiting::node_type> spare_;
  size_t spare_bytes_ = 0;
};

// Renames that must all happen, also across a crash: the list goes into
// the journal and is synced first, so that the next open finishes it. The
// files lie in the journal's directory.
[[nodiscard]] bool journal_rename_all(const std::string& journal_path,
                                      const std::vector<std::pair<std::string, std::string>>& renames);
// Finishes the renames a journal lists, before the files are opened. True
// when there was no such journal or it is finished.
[[nodiscard]] bool journal_finish_renames(const std::string& journal_path);

// The journal's name for a data file's name ("C:\X\KIVDAT.DB" -> "...\KIVDAT.JNL").
std::string journal_file_name(const std::string& data_file_name);
// Brings the files to what an ended program's log committed last and
// deletes it. The data file is open for writing under the caller's lock;
// the index file is named. True when no journal is left.
[[nodiscard]] bool journal_recover(const std::string& journal_path, int data_handle, const std::string& index_path);

}  // namespace kiv
