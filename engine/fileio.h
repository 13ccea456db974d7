// The engine's plain file operations, over the DOS file services. Every read
// and write of the engine (data files and the buffer pool) passes through
// here, so tests can make the Nth one fail.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kiv {

enum : int { kFileSeekSet = 0, kFileSeekCur = 1, kFileSeekEnd = 2 };

[[nodiscard]] int file_open(const char* path);             // read and write, binary; handle or -1
// For reading only: the handle's writes are dropped (see FileState).
[[nodiscard]] int file_open_read(const char* path);
[[nodiscard]] int file_create(const char* path);           // create or truncate, mode 0666; handle or -1
[[nodiscard]] int file_close(int handle);                  // 0 or -1
[[nodiscard]] int32_t file_seek(int handle, int32_t offset, int whence);  // new offset or -1
// Byte counts or -1. A short count comes back as it is; the engine's callers
// treat anything but the full count as a failure.
[[nodiscard]] int32_t file_read(int handle, void* buffer, uint32_t count);
[[nodiscard]] int32_t file_write(int handle, const void* buffer, uint32_t count);
[[nodiscard]] int32_t file_read_at(int handle, void* buffer, uint32_t count, uint32_t offset);
[[nodiscard]] int32_t file_write_at(int handle, const void* buffer, uint32_t count, uint32_t offset);
[[nodiscard]] int32_t file_length(int handle);             // bytes or -1
// For a handle whose file no other program can change (the caller holds its
// lock): its length is asked of the host once and then kept up by this
// layer's own writes, so that file_length needs no host call. Until the close.
void file_keep_length(int handle);
// As file_keep_length, and reads inside the length are copied from a
// read-only mapping of the file where the host has one. Writes stay calls
// of their own, so a full disk is seen at the write that meets it.
void file_map_reads(int handle);
// As file_keep_length, and what lengthens the file takes its room on the
// host at once, reserved ahead in large steps, while its bytes wait here:
// they reach the file in one write per step, before every sync of it and at
// the close. Reads and file_length see them. Where the host cannot reserve
// room, such writes reach the file at once, as without this. A close that
// cannot write them does not say so: only for a file whose log holds every
// change not yet synced (the journal's data file).
void file_hold_appends(int handle);
// The held bytes into the file now, without a sync; 0 or -1.
[[nodiscard]] int file_flush(int handle);
// A stamp that changes whenever this layer writes to the handle or cuts its
// file (0 for a handle it does not know): equal stamps, unchanged bytes.
uint64_t file_write_stamp(int handle);
[[nodiscard]] int file_delete(const char* path);           // 0 or -1
[[nodiscard]] int file_rename(const char* old_path, const char* new_path);  // 0 or -1
bool file_exists(const char* path);
// Puts what the handle wrote on stable storage; 0 or -1.
[[nodiscard]] int file_sync(int handle);
// The same for the directory entry of a file just created, renamed or deleted.
[[nodiscard]] int file_sync_directory_of(const char* path);
// Renames over an existing file in one step: a kill at any moment leaves
// either the old file or the new one under new_path. 0 or -1.
[[nodiscard]] int file_replace(const char* old_path, const char* new_path);
[[nodiscard]] int file_lock(int handle, bool exclusive);   // 0 or -1 (another program holds it)
[[nodiscard]] int file_set_length(int handle, uint32_t length);  // 0 or -1
int file_current_drive();                    // 0 = A:
[[nodiscard]] int file_current_dir(int drive, char* buffer, int size);  // drive 0 = current, 1 = A:; 0 or -1

// ---- Write-behind hooks ------------------------------------------------------------
// A hook on a handle takes its writes and length changes and patches what
// is read through it (the journal keeps overwrites in memory until they may
// reach the file). The direct calls pass by any hook; faults still apply.
struct FileHook {
  virtual ~FileHook() = default;
  virtual int32_t hooked_write(int handle, const uint8_t* bytes, uint32_t count, uint32_t offset) = 0;
  // False when what it patches in could not be read: the read fails.
  virtual bool hooked_read(int handle, uint8_t* bytes, uint32_t count, uint32_t offset) = 0;
  virtual int hooked_set_length(int handle, uint32_t length) = 0;
  // Just before the handle is closed, while it can still be synced.
  virtual void hooked_close(int handle) = 0;
};
void file_set_hook(int handle, FileHook* hook);  // null takes it off
[[nodiscard]] int32_t file_write_direct(int handle, const void* buffer, uint32_t count, uint32_t offset);
[[nodiscard]] int32_t file_read_direct(int handle, void* buffer, uint32_t count, uint32_t offset);
[[nodiscard]] int file_set_length_direct(int handle, uint32_t length);

// ---- Trace (crash tests) -----------------------------------------------------------
// Every change the file layer makes to the host, in order, with the path it
// went to, so that a test can rebuild the files as a crash after any of them
// would leave them.
struct FileTraceOp {
  enum Kind { kCreate, kWrite, kSetLength, kDelete, kRename, kSync, kSyncDirectory };
  Kind kind = kWrite;
  std::string path;
  std::string to;  // kRename
  uint32_t offset = 0;  // kWrite; the length for kSetLength
  std::vector<uint8_t> bytes;
};

// ---- Read-only handles and host reasons ----------------------------------------
struct FileState {
  // Handles open for reading only. The tree writes its unchanged header back
  // at every close; the engine refuses every change to a database open for
  // reading, so whatever write reaches such a handle is that, and is dropped.
  std::set<int> read_only;
  // While set, file_open opens for reading only (the tree's own opens of a
  // read-only database's index file).
  bool open_read_only = false;
  // Calls that reached the host's file functions (counted for the benchmark).
  int64_t host_calls = 0;
  int64_t host_syncs = 0;  // of them, syncs of files and directories
  // file_write_stamp's stamps by handle, from one clock.
  std::vector<uint64_t> stamps;
  uint64_t stamp_clock = 0;
  // Lengths kept for file_keep_length, by handle; -1 = not kept.
  std::vector<int64_t> lengths;
  // Appends held back for file_hold_appends, by handle.
  struct Tail {
    bool on = false;
    bool cannot_reserve = false;  // the host said so: writes take their own room
    uint32_t host_end = 0;        // the host's length; the held bytes follow it
    uint32_t reserved = 0;        // room on the host up to here (at least host_end)
    std::vector<uint8_t> bytes;
  };
  std::vector<Tail> tails;
  // Why the first failing host call of the current operation failed, as the
  // DOS layer put it; "" when none failed.
  std::string host_reason;
  std::map<int, FileHook*> hooks;
  std::map<int, std::string> paths;         // of open handles, for the trace
  std::vector<FileTraceOp>* trace = nullptr;  // recording while set
  void reset() { *this = FileState{}; }
};

FileState& file_state();
void file_clear_reason();

// ---- Fault injection (tests) -------------------------------------------------
// Arming an operation makes its nth call from now fail (1 = the next one);
// with sticky set, that call and every later one fail. Reads are file_read and
// file_read_at, writes file_write and file_write_at.
enum class FileOp { kOpen, kCreate, kRead, kWrite };

struct FileFaults {
  struct Arm {
    int64_t nth = 0;      // 0 = disarmed
    bool sticky = false;
    int64_t calls = 0;    // calls seen since the last reset
  };
  Arm arms[4];
  int64_t injected = 0;   // failures made so far
  // A full disk: while not negative, the bytes files may still grow by. A
  // write past it puts what fits and then fails as the host does; a
  // reservation past it fails whole; cutting a file gives room back, its
  // reserved room too.
  int64_t space_left = -1;
  void reset() { *this = FileFaults{}; }
};

FileFaults& file_faults();
void file_fail_nth(FileOp op, int64_t nth, bool sticky = false);
void file_faults_reset();
int64_t file_calls(FileOp op);               // calls since the last reset
void file_limit_space(int64_t bytes);        // -1 lifts the limit

}  // namespace kiv
