// The rollback journal of a database open for writing: the side file
// KIVDAT.JNL beside KIVDAT.DB. Its header holds the files' lengths at the
// last commit and is on stable storage before anything is appended to them;
// the original bytes of everything a change overwrites follow it, on stable
// storage before the first overwrite reaches a file; until then overwrites
// wait in memory and reads see them. A commit puts them in place, syncs the
// files and writes the next change's header over the journal, so a commit
// costs no file creation and no directory sync. A journal found at an open,
// with the lock held, belongs to a program that ended before its commit:
// putting its bytes back and cutting the files to its lengths gives the last
// committed state. Private to engine/.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/fileio.h"

namespace kiv {

class Journal : public FileHook {
 public:
  explicit Journal(std::string path) : path_(std::move(path)) {}
  ~Journal() override;
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  enum Target { kData = 0, kIndex = 1 };
  // Hooks the handle; an open change is committed first. -1 takes it off.
  void attach(Target target, int handle);
  // Off every file; the journal goes unless it holds a change never committed.
  void detach_all();
  // While set, writes to the hooked files are dropped: what the buffers
  // still hold after a failed commit must not reach the files.
  void set_discarding(bool on) { discarding_ = on; }
  bool discarding() const { return discarding_; }
  bool changing() const { return started_; }
  // The files are closed after the next commit: it takes the header off
  // instead of arming it for another change, in the one write and sync.
  void closing() { closing_ = true; }
  // The durable point: false leaves everything in place for another try.
  [[nodiscard]] bool commit();
  // Back to the last commit; false leaves the journal for the next open.
  [[nodiscard]] bool abort();
  const std::string& path() const { return path_; }

  int32_t hooked_write(int handle, const uint8_t* bytes, uint32_t count, uint32_t offset) override;
  void hooked_read(int handle, uint8_t* bytes, uint32_t count, uint32_t offset) override;
  int hooked_set_length(int handle, uint32_t length) override;

 private:
  struct File {
    int handle = -1;
    uint32_t base = 0;  // the length at the change's start
    // Writes inside the file's host length, touching ones joined.
    std::map<uint32_t, std::vector<uint8_t>> waiting;
    std::map<uint32_t, uint32_t> saved;  // start -> end of ranges in the journal
    bool written = false;                // since the last commit: needs its sync
  };
  File* file_of(int handle);
  bool start();
  bool arm();
  bool clear_header();
  void disarm();
  bool save_range(Target target, uint32_t from, uint32_t to, std::vector<uint8_t>& out);
  bool spill();
  bool write_runs(File& f, uint32_t from);
  void keep_waiting(File& f, const uint8_t* bytes, uint32_t count, uint32_t offset);
  void reset();

  std::string path_;
  File files_[2];
  bool started_ = false;
  bool discarding_ = false;
  // The header on stable storage holds salt_ and the files' present lengths.
  bool armed_ = false;
  bool lost_ = false;
  bool closing_ = false;  // a failed arm left a header not known
  int handle_ = -1;       // the journal file, kept open between changes
  uint32_t size_ = 0;     // bytes of it written and synced
  uint32_t salt_ = 0;
  uint8_t header_[32] = {};  // as on stable storage while armed
  size_t waiting_bytes_ = 0;
  size_t past_base_bytes_ = 0;  // written past the bases since the last write of them
  std::vector<uint8_t> scratch_;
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
// Puts back what an ended program's journal holds and deletes it. The data
// file is open for writing under the caller's lock; the index file is named.
// True when no journal is left.
[[nodiscard]] bool journal_recover(const std::string& journal_path, int data_handle, const std::string& index_path);

}  // namespace kiv
