// State and helpers shared by the dos_*.cpp files; not for use outside
// platform/.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <cerrno>

#include "platform/critical.h"
#include "platform/dos.h"
#include "platform/medium.h"
#include "platform/names83.h"

namespace kiv {

struct DosDrive {
  std::string host;               // "" = not mapped
  std::vector<std::string> cwd;   // DOS names below the root
  std::string label;              // set by kivhost.ini or a test
  // An image drive reads diskette images instead of host's directories.
  bool image = false;
  std::vector<std::string> images;  // the stack, in the order it is changed
  size_t medium = 0;                // the one in the drive; images.size() = empty
  bool changed = false;             // the first change keeps the first image
  std::shared_ptr<const Medium> mounted;
  std::string mounted_stamp;        // which file, size and time it was read from
};

struct DosImageFile {
  std::shared_ptr<const Medium> image;
  MediumFile file;
  uint32_t pos = 0;
};

// A name a search matched whose attributes are looked up only when the
// search reaches it, so a large directory costs what is read of it.
struct DosPendingName {
  std::string dos, host;
};

struct DosSearch {
  uint32_t serial = 0;            // 0 = slot free
  uint64_t last_use = 0;          // use_clock when it last gave an entry
  std::vector<DosFindRecord> entries;  // given first: the label, "." and ".."
  std::vector<DosPendingName> pending;
  int mask = 0;
  bool on_fat = false;
  size_t size() const { return entries.size() + pending.size(); }
};

struct DosState {
  std::array<DosDrive, 26> drives;
  int current = 2;
  std::string start_dir;
  std::string cwd_problem;        // why the host start directory is no DOS one
  int last_error = 0;
  std::string error_text;
  std::map<int, int> handle_drive;
  std::map<int, DosImageFile> image_files;
  int next_image_handle = 0;
  std::vector<void*> views;       // read-only mappings by handle (dos_map_file)
  std::array<DosSearch, 16> searches;
  uint32_t next_serial = 1;
  uint64_t use_clock = 0;
  // Mount points the host's file-system table names: such a directory
  // holds a medium only while something is mounted on it.
  std::set<std::string> mount_points;
  // Aliases handed out, by host directory and host name: a name once given
  // keeps leading to the same file while siblings come and go (a busy /tmp).
  std::map<std::string, std::map<std::string, std::string>> aliases;
  void reset();
};

DosState& dos_state();
// Gives back the mappings of dos_map_file: of one handle at its close, of all at a reset.
void dos_unmap_file(int handle);
void dos_unmap_all(std::vector<void*>& views);

// Records a failure: a DOS error code and its sentence.
void dos_fail(int code, const std::string& text);
// Records a failure from a host errno.
void dos_fail_errno(int err);

// A DOS path split into its drive and its absolute DOS components.
struct DosPath {
  int drive = -1;
  std::vector<std::string> parts;
};

// Parses a DOS path; the last component may hold wildcards when allowed.
// false (with the error recorded) when it is not a valid path of a mapped
// drive.
bool dos_parse_path(const char* path, DosPath& out, bool wildcard_last = false);

// True when the drive's directory exists; otherwise offers "not ready" to the
// critical-error handler until it exists or the handler gives up.
bool dos_drive_ready(int drive);

// Host path of parsed components. found is false when a component is missing
// (its name is then kept in upper case).
std::string dos_resolve(const DosPath& path, bool& found);
std::string dos_resolve_parent(const DosPath& path, bool& parent_found);

// The drive whose mapping is the longest one containing a host path, with
// the DOS components of the rest; -1 when none does, kDosUnnamed when a
// component has no DOS name (it lies in a directory that cannot be read).
constexpr int kDosUnnamed = -2;
int dos_locate_host(const std::string& host, std::vector<std::string>& parts);
int dos_locate_host(DosState& s, const std::string& host, std::vector<std::string>& parts);

// Host names of a directory with their DOS names; empty, with *readable set
// false, when the directory cannot be read. On FAT mounts these are the file
// system's own short names.
std::vector<NameEntry> dos_list_names(const std::string& host_dir, bool* readable = nullptr);
std::vector<NameEntry> dos_list_names(DosState& s, const std::string& host_dir, bool* readable = nullptr);

// Repeats a host call while it fails with a critical error the handler asks
// to retry. op returns a negative value on failure with errno set.
template <class Op>
auto dos_with_retry(int drive, Op op) {
  for (;;) {
    auto result = op();
    if (result >= 0) return result;
    int err = errno;
    int code = dos_critical_code_for_errno(err);
    if (code < 0 || !dos_critical_error(drive & 0xFF, code)) {
      dos_fail_errno(err);
      return result;
    }
  }
}

// The volume label as a search lists it ("LABELNAM.EXT").
std::string dos_label_entry_name(const std::string& label);
// Whether a search with this mask lists an entry with these attributes.
bool dos_attr_admitted(uint8_t attr, int mask);

// ---- Image drives (dos_image.cpp) ----
bool dos_is_image(int drive);
// The image in a ready drive, offering "not ready" and a damaged image's
// error to the critical-error handler; null with the error recorded.
std::shared_ptr<const Medium> dos_image_ready(int drive);
// Offers a critical error of an image drive; true when the handler asked for
// a retry, else the DOS error is recorded.
bool dos_image_critical(int drive, int crit_code);
// Every write to an image drive: "Write protect error". Always -1.
int dos_image_write_protect(int drive);
bool dos_image_collect(const DosPath& dir, const std::string& pattern, int mask, std::vector<DosFindRecord>& out);
int dos_image_chdir(const DosPath& p);
int dos_image_open(const DosPath& p, int mode);
DosImageFile* dos_image_file(int handle);
int32_t dos_image_read(DosImageFile& f, int drive, void* buffer, uint32_t count, const uint32_t* at);
int dos_image_attributes(const DosPath& p, uint8_t& attributes);
bool dos_image_exists(const DosPath& p);
int dos_image_label(int drive, std::string& label);
int dos_image_free_space(int drive, DosFreeSpace& space);

}  // namespace kiv
