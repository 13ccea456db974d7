// DOS services over host directories: drive letters, DOS paths, file handles.
// Everything above platform/ reaches files only through these calls.
#pragma once

#include <cstdint>
#include <string>

namespace kiv {

// ---- Drives and directories -------------------------------------------------
// Drives are numbered 0 = A: ... 25 = Z:.

// Forgets every mapping, handle and current directory and reads the defaults
// again (tests call it between cases).
void dos_reset();
// Maps a drive letter to a host directory, replacing any mapping it had; its
// current directory becomes its root.
void dos_map_drive(char letter, const std::string& host_dir);
int dos_get_drive();                        // current drive number
int dos_set_drive(int drive);               // 0, or -1 when the drive is not mapped
int dos_drive_count();                      // highest mapped drive number + 1
// Current directory of a drive (0 = current drive, 1 = A: ...), without drive
// and without leading or trailing backslash ("" at the root). 0 or -1.
int dos_get_cwd(int drive, std::string& out);
int dos_chdir(const char* dos_path);        // also accepts a drive prefix
int dos_mkdir(const char* dos_path);
int dos_rmdir(const char* dos_path);

// Host path for a DOS path (existing components found case-insensitively, a
// missing last component kept as given in upper case); "" when unresolvable.
std::string dos_host_path(const char* dos_path);

// ---- Files ------------------------------------------------------------------
// Handles are small non-negative integers; -1 is failure.

enum : int { kDosRead = 0, kDosWrite = 1, kDosReadWrite = 2 };

int dos_open(const char* dos_path, int mode);
int dos_create(const char* dos_path);       // create or truncate, mode 0666
int dos_create_new(const char* dos_path);   // fails when the file exists
int dos_close(int handle);
// Byte counts or -1; a short count is reported as such.
int32_t dos_read(int handle, void* buffer, uint32_t count);
int32_t dos_write(int handle, const void* buffer, uint32_t count);
int32_t dos_read_at(int handle, void* buffer, uint32_t count, uint32_t offset);
int32_t dos_write_at(int handle, const void* buffer, uint32_t count, uint32_t offset);
enum : int { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };
int32_t dos_seek(int handle, int32_t offset, int whence);  // new offset or -1
int32_t dos_file_length(int handle);
int dos_delete(const char* dos_path);
int dos_rename(const char* old_path, const char* new_path);
bool dos_exists(const char* dos_path);

}  // namespace kiv
