// State and helpers shared by the dos_*.cpp files; not for use outside
// platform/.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <cerrno>

#include "platform/critical.h"
#include "platform/dos.h"
#include "platform/names83.h"

namespace kiv {

struct DosDrive {
  std::string host;               // "" = not mapped
  std::vector<std::string> cwd;   // DOS names below the root
  std::string label;              // set by kivhost.ini or a test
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
  std::array<DosSearch, 16> searches;
  uint32_t next_serial = 1;
  uint64_t use_clock = 0;
  // Mount points the host's file-system table names: such a directory
  // holds a medium only while something is mounted on it.
  std::set<std::string> mount_points;
  void reset();
};

DosState& dos_state();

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
int dos_locate_host(const DosState& s, const std::string& host, std::vector<std::string>& parts);

// Host names of a directory with their DOS names; empty, with *readable set
// false, when the directory cannot be read. On FAT mounts these are the file
// system's own short names.
std::vector<NameEntry> dos_list_names(const std::string& host_dir, bool* readable = nullptr);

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

}  // namespace kiv
