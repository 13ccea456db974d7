// DOS 8.3 names for host file names: validity, aliases and wildcard matching.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kiv {

// The upper-case DOS name of a host name that already is a valid 8.3 name
// ("readme.txt" -> "README.TXT"), or "" when it needs an alias.
std::string n83_exact(const std::string& host_name);

// A component typed in a DOS path, made canonical the way DOS reads it: upper
// case, base cut to 8 characters and extension to 3. "" when it cannot be a
// DOS name; wildcards are kept only when allowed.
std::string n83_normalize(const std::string& component, bool allow_wildcards);

struct NameEntry {
  std::string dos;   // 8.3 name shown to the program
  std::string host;  // name on the host
};

// DOS names for the entries of one host directory ("." and ".." excluded).
// Names are handled in sorted order so that aliases stay stable while the
// directory does not change; valid 8.3 names are claimed before any alias so
// that an alias never hides a real file. An alias in `given` (host name ->
// alias, handed out earlier) is kept while no real name claims it, so that
// entries made or removed beside a name do not move it to another file. The
// result is in that sorted order.
std::vector<NameEntry> n83_assign(std::vector<std::string> host_names,
                                  const std::map<std::string, std::string>& given = {});

// Eleven-character blank-padded form (8 + 3) used to match wildcards; "*" in
// a pattern fills the rest of its field with "?".
std::string n83_fcb(const std::string& dos_name);
std::string n83_fcb_pattern(const std::string& pattern);
bool n83_match(const std::string& fcb_pattern, const std::string& fcb_name);

}  // namespace kiv
