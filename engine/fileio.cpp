#include "engine/fileio.h"

#include <cstring>
#include <string>

#include "platform/dos.h"

namespace kiv {

FileFaults& file_faults() {
  static FileFaults faults;
  return faults;
}

void file_faults_reset() { file_faults().reset(); }

void file_fail_nth(FileOp op, int64_t nth, bool sticky) {
  FileFaults::Arm& arm = file_faults().arms[static_cast<int>(op)];
  arm.nth = nth > 0 ? arm.calls + nth : 0;
  arm.sticky = sticky;
}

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

}  // namespace

int file_open(const char* path) {
  if (faulted(FileOp::kOpen)) return -1;
  return dos_open(path, kDosReadWrite);
}

int file_create(const char* path) {
  if (faulted(FileOp::kCreate)) return -1;
  return dos_create(path);
}

int file_close(int handle) { return dos_close(handle); }

int32_t file_seek(int handle, int32_t offset, int whence) {
  return dos_seek(handle, offset, whence == kFileSeekEnd ? kSeekEnd : whence == kFileSeekCur ? kSeekCur : kSeekSet);
}

int32_t file_read(int handle, void* buffer, uint32_t count) {
  if (faulted(FileOp::kRead)) return -1;
  return dos_read(handle, buffer, count);
}

int32_t file_write(int handle, const void* buffer, uint32_t count) {
  if (faulted(FileOp::kWrite)) return -1;
  return dos_write(handle, buffer, count);
}

int32_t file_read_at(int handle, void* buffer, uint32_t count, uint32_t offset) {
  if (faulted(FileOp::kRead)) return -1;
  return dos_read_at(handle, buffer, count, offset);
}

int32_t file_write_at(int handle, const void* buffer, uint32_t count, uint32_t offset) {
  if (faulted(FileOp::kWrite)) return -1;
  return dos_write_at(handle, buffer, count, offset);
}

int32_t file_length(int handle) { return dos_file_length(handle); }
int file_delete(const char* path) { return dos_delete(path); }
int file_rename(const char* old_path, const char* new_path) { return dos_rename(old_path, new_path); }
bool file_exists(const char* path) { return dos_exists(path); }
int file_current_drive() { return dos_get_drive(); }

int file_current_dir(int drive, char* buffer, int size) {
  std::string dir;
  if (dos_get_cwd(drive, dir) != 0 || size <= 0 || dir.size() >= static_cast<size_t>(size)) return -1;
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return 0;
}

}  // namespace kiv
