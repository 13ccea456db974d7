// DOS services over host directories: drive letters, DOS paths, file handles,
// directory searches, attributes, dates and free space. Everything above
// platform/ reaches files only through these calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

// ---- Drives and directories -------------------------------------------------
// Drives are numbered 0 = A: ... 25 = Z:.

// Forgets every mapping, handle, search, label, printer and critical-error
// handler and puts the defaults back: C: is "/", A: /media/floppy, B:
// /media/floppy1, current drive and directory from the host's current
// directory. No kivhost.ini is read (see dos_load_host_ini).
void dos_reset();
// Maps a drive letter to a host directory, replacing any mapping it had; its
// current directory becomes its root. A directory that does not exist makes
// the drive "not ready" until it does.
void dos_map_drive(char letter, const std::string& host_dir);
// Host directory of a drive (0 = A:), "" when unmapped.
std::string dos_drive_host(int drive);
int dos_get_drive();                        // current drive number
char dos_drive_letter();                    // the current drive's letter
int dos_set_drive(int drive);               // 0, or -1 when the drive is not mapped
int dos_drive_count();                      // highest mapped drive number + 1
// Current directory of a drive (0 = current drive, 1 = A: ...), without drive
// and without leading or trailing backslash ("" at the root). 0 or -1; -1 also
// when the host's starting directory lies outside every mapped drive, with
// dos_error_text() saying so.
int dos_get_cwd(int drive, std::string& out);
int dos_chdir(const char* dos_path);        // also accepts a drive prefix
int dos_mkdir(const char* dos_path);
int dos_rmdir(const char* dos_path);

// Host path for a DOS path (existing components found case-insensitively or
// by their 8.3 alias, a missing component kept as given in upper case); ""
// when unresolvable.
std::string dos_host_path(const char* dos_path);
// DOS path ("C:\HOME\USER") of a host path under the longest mapping that
// contains it; "" when it lies outside every mapping.
std::string dos_path_of_host(const std::string& host_path);
// Takes the host's current directory as the current drive and directory
// (dos_reset and dos_load_host_ini do so). 0, or -1 when it lies outside
// every mapped drive: it then cannot be a current directory, dos_get_cwd(0)
// fails until a drive or directory is chosen, and dos_error_text() says why.
int dos_take_host_cwd();
// Host directory the program started in (where kivhost.ini and the default
// printer file live).
std::string dos_start_dir();

// ---- Diskette images ------------------------------------------------------
// A drive may hold FAT12 or FAT16 images instead of a host directory: one
// image file, or with wildcards in the file name a stack of them sorted by
// name, changed like diskettes. Image drives are write-protected.

// An image is a raw FAT image, an ImageDisk, TeleDisk, CopyQM or other
// imaging program's file, a CD-ROM image, or an archive (ZIP, 7z, tar): one
// of diskette images is a stack of them in member name order, one of plain
// files a medium of its own. A member is named by the archive's path and its
// own ("disks/set.zip/DISK1.IMG").
void dos_map_image(char letter, const std::string& host_path);
// Whether a host path names a file that can be an image: a regular file or
// a member of an archive.
bool dos_is_medium_file(const std::string& host_path);
// The media a host file holds, in the order a drive is changed through them
// (an archive of diskette images, each image; else the file itself).
std::vector<std::string> dos_media_in(const std::string& host_path);
bool dos_drive_is_image(int drive);         // 0 = A:
// Changes the diskette of an image drive: the first change leaves the first
// image of a stack in, each later one puts in the next, after the last the
// drive is empty. A single image stays in. false when the drive is then empty
// or holds no images.
bool dos_next_medium(int drive);
// File name of the image in the drive, and of the one the next change puts
// in; "" when none.
std::string dos_medium_name(int drive);
std::string dos_coming_medium_name(int drive);

// ---- Files ------------------------------------------------------------------
// Handles are small non-negative integers; -1 is failure. Only handles that
// dos_open, dos_create and dos_create_new gave, and not yet closed, are used.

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
// Renames a file over another of the same drive in one step (the host's
// rename, which DOS lacks): at every moment new_path names the old file or
// the new one. 0 or -1.
int dos_replace(const char* old_path, const char* new_path);
// As dos_replace, but a new_path that is not there yet is named on the host
// as its last name is spelt in new_path (in lower case, say) instead of in
// DOS's capitals; one that is there keeps its host name.
int dos_replace_as_spelt(const char* old_path, const char* new_path);
bool dos_exists(const char* dos_path);
// Advisory lock over the whole of an open file, held until the handle is
// closed or the process ends, however it ends: exclusive for a writer (the
// handle open for writing), shared for readers. Never waits: 0, or -1 with
// dos_last_error() 33 and dos_error_text() "in use by another program
// (process N)" when another program holds a lock that conflicts. A file
// system without locks lets the handle go unlocked.
int dos_lock(int handle, bool exclusive);
// Cuts (or extends with zeros) an open file to length bytes. 0 or -1.
int dos_set_length(int handle, uint32_t length);
// Reads through a read-only mapping of the file instead of a system call
// each: dos_map_file maps an open handle's file (0, or -1 where it cannot
// be, as on an image drive); the mapping goes with the close. The caller of
// dos_mapped_read knows the bytes lie inside the file; false when the handle
// has no mapping or the medium failed under the copy (dos_read_at then
// reports the failure).
int dos_map_file(int handle);
bool dos_mapped_read(int handle, void* buffer, uint32_t count, uint32_t offset);
// Takes room on the disk for [offset, offset + count) of the file without
// changing its bytes or its length, so that writes there do not meet a full
// disk. 0; -1 when the disk has no room; kDosCannotReserve where the host
// cannot (an image drive, a file system without it), when writes must take
// their own room.
enum : int { kDosCannotReserve = -2 };
int dos_reserve(int handle, uint32_t offset, uint32_t count);
// Puts what was written through the handle on stable storage. 0 or -1.
int dos_sync(int handle);
// The same for the directory holding a file, so that a file created,
// renamed or deleted there stays so after a power cut. 0 or -1.
int dos_sync_directory_of(const char* dos_path);
// True when both paths reach one existing host file (same device and inode).
bool dos_same_file(const char* a, const char* b);

// ---- Errors -----------------------------------------------------------------
// The DOS error code of the last failed call and a sentence for it.

enum : int {
  kDosErrFileNotFound = 2,
  kDosErrPathNotFound = 3,
  kDosErrTooManyFiles = 4,
  kDosErrAccessDenied = 5,
  kDosErrBadHandle = 6,
  kDosErrBadDrive = 15,
  kDosErrCurrentDirectory = 16,
  kDosErrNotSameDevice = 17,
  kDosErrNoMoreFiles = 18,
  kDosErrWriteProtect = 19,
  kDosErrNotReady = 21,
  kDosErrLockViolation = 33,
  kDosErrGeneral = 31,
  kDosErrFileExists = 80,
};
int dos_last_error();
std::string dos_error_text();

// ---- Dates and times --------------------------------------------------------
// Packed forms: date = (year - 1980) << 9 | month << 5 | day,
// time = hour << 11 | minute << 5 | second / 2.

// Years before 1980 give 1980-01-01, after 2107 2107-12-31.
uint16_t dos_pack_date(int year, int month, int day);
uint16_t dos_pack_time(int hour, int minute, int second);
// Local time of a host time stamp; before 1980 gives 1980-01-01 00:00:00,
// after 2107 the last date DOS can hold.
void dos_pack_host_time(int64_t unix_seconds, uint16_t& date, uint16_t& time);
int64_t dos_unpack_host_time(uint16_t date, uint16_t time);
// Last-write date and time of an open file. 0 or -1.
int dos_get_file_time(int handle, uint16_t& date, uint16_t& time);
int dos_set_file_time(int handle, uint16_t date, uint16_t time);
// Today as DOS gives it, and as "MM/DD/YY".
void dos_get_date(int& year, int& month, int& day);
std::string dos_date_text();

// ---- Attributes and searches ------------------------------------------------

enum : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrAll = 0x3F,
};

// Attribute byte of a file or directory. 0 or -1.
int dos_get_attributes(const char* dos_path, uint8_t& attributes);

// The search record as DOS lays it out (43 bytes); the first 21 bytes belong
// to the search and must be handed back unchanged to dos_find_next. The
// members are unaligned: copy them out rather than binding references.
#pragma pack(push, 1)
struct DosFindRecord {
  uint8_t reserved[21];
  uint8_t attrib;
  uint16_t time;
  uint16_t date;
  uint32_t size;
  char name[13];
};
#pragma pack(pop)
static_assert(sizeof(DosFindRecord) == 43);

// First entry matching a path with wildcards in its last component. Normal
// files always match; hidden, system and directory entries only when their
// bits are in the mask; the volume label (root only) when bit 8 is, and a mask
// of exactly 8 finds nothing else. 0, or -1 with dos_last_error() 18 when
// nothing matches, 3 when the directory is missing, 5 when it cannot be read.
int dos_find_first(const char* dos_path, int attr_mask, DosFindRecord& record);
int dos_find_next(DosFindRecord& record);

// ---- Volumes ----------------------------------------------------------------

// Label of a drive (0 = current, 1 = A:): the file-system label of a FAT
// mount (perhaps none), elsewhere the one set for the drive, else "". 0 or -1.
int dos_get_volume_label(int drive, std::string& label);
void dos_set_drive_label(char letter, const std::string& label);

struct DosFreeSpace {
  uint16_t avail_clusters;
  uint16_t total_clusters;
  uint16_t bytes_per_sector;
  uint16_t sectors_per_cluster;
};
// Free space of a drive (0 = current, 1 = A:), as DOS reported it: never more
// than 65,535 clusters of at most 64 sectors of 512 bytes. 0 or -1.
int dos_get_free_space(int drive, DosFreeSpace& space);
DosFreeSpace dos_clamp_free_space(uint64_t free_bytes, uint64_t total_bytes);

}  // namespace kiv
