/*
 * Turns a database name as given into one full upper-case path, so that different spellings can be
 * compared as strings. canonical_name splits off drive, directory and last component, fills in the
 * current drive and directory where the name leaves them out, and checks the lengths.
 * with_extension then swaps the extension; the string and buffer forms both go through it.
 */
#include "engine/names.h"

#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "platform/dos.h"

namespace kiv {
namespace {

constexpr size_t kDirLimit = 63;       // directory as given
// Drive 2, directory 64, base 8 and extension 4 add up to 78, exactly kFileNameLimit.
constexpr size_t kAbsDirLimit = 64;    // absolute directory with both backslashes
constexpr size_t kBaseLimit = 8;
constexpr size_t kExtLimit = 4;        // with the dot

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Appends the components of `dir` (backslash separated) to `parts`, dropping
// "." and resolving ".."; false when ".." climbs above the root.
bool add_components(const std::string& dir, std::vector<std::string>& parts) {
  size_t i = 0;
  while (i < dir.size()) {
    size_t j = dir.find('\\', i);
    if (j == std::string::npos) j = dir.size();
    std::string part = dir.substr(i, j - i);
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  return true;
}

bool with_extension(const std::string& name, const char* ext, std::string& out, int limit) {
  std::string base;
  if (!canonical_name(name, base, limit)) return false;
  // The backslash is searched for too, so that a dot in a directory is left alone: C:\A.B\FILE
  // becomes C:\A.B\FILE.DB, while C:\FILE.TXT loses .TXT first. The dropped extension has still
  // had to pass canonical_name's length check.
  size_t dot = base.find_last_of(".\\/");
  if (dot != std::string::npos && base[dot] == '.') base.erase(dot);
  base += ext;
  if (base.size() > static_cast<size_t>(limit)) return false;
  out = base;
  return true;
}

int to_buffer(char* name, char* buffer, int size, const char* ext) {
  if (!name || !buffer || size <= 0) return kDbFailure;
  // This comes before the name is checked, so the caller's string stays changed even when the call
  // fails; buffer is written only on success.
  for (char* p = name; *p; ++p)
    if (*p == '/') *p = '\\';
  std::string out;
  if (!with_extension(name, ext, out, kFileNameLimit)) return kDbFailure;
  if (out.size() + 1 > static_cast<size_t>(size)) return kDbFailure;
  std::memcpy(buffer, out.c_str(), out.size() + 1);
  return kDbSuccess;
}

}  // namespace

bool canonical_name(const std::string& given, std::string& out, int limit) {
  std::string name = given;
  for (char& c : name)
    if (c == '/') c = '\\';

  std::string drive;
  std::string rest = name;
  size_t colon = name.find(':');
  if (colon != std::string::npos) {
    if (colon != 1) return false;
    char letter = name[0];
    if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z'))) return false;
    drive = upper(name.substr(0, 2));
    rest = name.substr(2);
    if (rest.find(':') != std::string::npos) return false;
  } else {
    drive = std::string(1, static_cast<char>('A' + dos_get_drive())) + ":";
  }

  std::string dir;
  std::string last = rest;
  size_t slash = rest.rfind('\\');
  if (slash != std::string::npos) {
    dir = rest.substr(0, slash + 1);
    last = rest.substr(slash + 1);
  }
  // A final "." or ".." is a directory, so it moves to dir to be resolved below and leaves the
  // file name empty.
  if (last == "." || last == "..") {
    dir += last + "\\";
    last.clear();
  }
  if (dir.size() > kDirLimit) return false;
  dir = upper(dir);

  // Every "." and ".." is resolved, not just leading ones, so that all
  // spellings of one directory give one name.
  std::vector<std::string> parts;
  if (dir.empty() || dir[0] != '\\') {
    std::string cwd;
    // Drives count from 1 here but from 0 in dos_get_drive: C is 3 here and 2 there. C:FILE is
    // thus taken from drive C's own current directory, whichever drive is current.
    if (dos_get_cwd(drive[0] - 'A' + 1, cwd) != 0) return false;
    add_components(upper(cwd), parts);
  }
  if (!add_components(dir, parts)) return false;
  std::string absolute = "\\";
  for (const std::string& part : parts) absolute += part + "\\";
  if (absolute.size() > kAbsDirLimit) return false;

  std::string base = last;
  std::string ext;
  size_t dot = last.rfind('.');
  if (dot != std::string::npos) {
    base = last.substr(0, dot);
    // A lone trailing dot is no extension, so "FILE." and "FILE" give the same name.
    if (last.size() - dot > 1) ext = last.substr(dot);
  }
  if (base.size() > kBaseLimit || ext.size() > kExtLimit) return false;

  std::string joined = drive + absolute + upper(base) + upper(ext);
  if (joined.size() > static_cast<size_t>(limit)) return false;
  // Set only after the last check, so a failed call leaves out unchanged.
  out = joined;
  return true;
}

bool data_file_name(const std::string& name, std::string& out, int limit) {
  return with_extension(name, ".DB", out, limit);
}

bool index_file_name(const std::string& name, std::string& out, int limit) {
  return with_extension(name, ".IDX", out, limit);
}

int data_file_name(char* name, char* buffer, int size) { return to_buffer(name, buffer, size, ".DB"); }
int index_file_name(char* name, char* buffer, int size) { return to_buffer(name, buffer, size, ".IDX"); }

}  // namespace kiv
