/*
 * Splits file patterns into parts and joins them again, so that callers can replace one part, such
 * as the name, without searching for separators themselves. absolute_pattern also asks DOS for the
 * current drive and directory.
 */
#include "dirbrowse/pattern_parts.h"

#include "platform/dos.h"

namespace kiv {

PatternParts split_pattern(const std::string& pattern) {
  PatternParts p;
  std::string rest = pattern;
  if (rest.size() >= 2 && rest[1] == ':') {
    p.drive = rest.substr(0, 2);
    rest = rest.substr(2);
  }
  const size_t slash = rest.find_last_of("\\/");
  if (slash != std::string::npos) {
    p.dir = rest.substr(0, slash + 1);
    rest = rest.substr(slash + 1);
  }
  // The last dot counts: "A.B.TXT" gives "A.B" and ".TXT". "." and ".." stay whole as names.
  const size_t dot = rest.rfind('.');
  if (dot != std::string::npos && rest != "." && rest != "..") {
    p.ext = rest.substr(dot);
    rest = rest.substr(0, dot);
  }
  p.name = rest;
  return p;
}

std::string join_pattern(const PatternParts& p) {
  std::string dir = p.dir;
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return p.drive + dir + p.name + p.ext;
}

std::string path_in_pattern_dir(const std::string& pattern, const std::string& name) {
  PatternParts p = split_pattern(pattern);
  p.name = name;
  p.ext.clear();
  return join_pattern(p);
}

std::string absolute_pattern(const std::string& pattern, size_t limit) {
  PatternParts p = split_pattern(pattern);
  int drive = dos_get_drive();
  if (!p.drive.empty()) {
    const char letter = static_cast<char>(p.drive[0] & ~0x20);
    if (letter < 'A' || letter > 'Z') return pattern;
    drive = letter - 'A';
  }
  if (p.dir.empty() || (p.dir[0] != '\\' && p.dir[0] != '/')) {
    std::string cwd;
    // Drives count from 0 here but from 1 in this call, so A is passed as 1.
    if (dos_get_cwd(drive + 1, cwd) != 0) return pattern;
    // With "SUB" current, "C:X\*.*" becomes "C:\SUB\X\*.*"; an empty cwd is the root and adds no
    // second backslash.
    p.dir = "\\" + cwd + (cwd.empty() ? "" : "\\") + p.dir;
  }
  p.drive = std::string(1, static_cast<char>('A' + drive)) + ":";
  const std::string out = join_pattern(p);
  return out.size() <= limit ? out : pattern;
}

}  // namespace kiv
