// Alias rules follow what DOS emulators on Unix do, so a user who knows them
// from there finds the same names here.
#include "platform/names83.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace kiv {
namespace {

constexpr size_t kBaseLen = 8;
constexpr size_t kExtLen = 3;

// Dots and spaces pass this test, so callers deal with them separately.
bool is_bad_char(unsigned char c) {
  return c < 32 || c == 127 || c >= 128 || std::strchr("\"+=,;:<>[]|?*/\\", c) != nullptr;
}

char up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The length of the UTF-8 sequence that starts with lead, or 1 for a byte
// that starts none.
size_t utf8_length(const std::string& s, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(s[at]);
  const size_t n = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // Leads of 0xF8 and up were given 3 by the line above and fall back to 1 here, as does a
  // sequence cut off by the end of the string.
  if (n == 1 || lead >= 0xF8 || at + n > s.size()) return 1;
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80) return 1;
  return n;
}

// Upper case, spaces dropped, characters DOS refuses turned into "_": one
// for each character, however many bytes it takes in UTF-8.
std::string clean(const std::string& s) {
  std::string out;
  // Only the lead byte is looked at: a two-byte "é" gives one "_", while stray bytes give one
  // each.
  for (size_t i = 0; i < s.size(); i += utf8_length(s, i)) {
    const char c = s[i];
    if (c == ' ') continue;
    out += is_bad_char(static_cast<unsigned char>(c)) ? '_' : up(c);
  }
  return out;
}

// Splits at the first dot, the way DOS reads a name; false for a second dot.
bool split_name(const std::string& name, std::string& base, std::string& ext) {
  size_t dot = name.find('.');
  base = name.substr(0, dot);
  ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  return ext.find('.') == std::string::npos;
}

// "Long File Name.html" becomes base "LONGFILENAME" and extension "HTM"; its counter key is
// "LONGFI", and the first free candidate is "LONGFI~1.HTM".
std::string alias_for(const std::string& host, std::map<std::string, int>& counters,
                      const std::set<std::string>& taken) {
  // Leading dots go first, so ".bashrc" has a base and no extension. A name of dots alone becomes
  // empty and gets "_" below.
  std::string name = host.substr(std::min(host.find_first_not_of('.'), host.size()));
  size_t dot = name.rfind('.');
  std::string base = name.substr(0, dot);
  // The last dot counts here, unlike in split_name: "archive.tar.gz" gives "ARCHIV~1.GZ".
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  base.erase(std::remove(base.begin(), base.end(), '.'), base.end());
  base = clean(base);
  ext = clean(ext).substr(0, kExtLen);
  if (base.empty()) base = "_";
  // A reference, so names sharing six leading characters go on from the last number used.
  int& n = counters[base.substr(0, kBaseLen - 2)];
  for (;;) {
    std::string tail = "~" + std::to_string(++n);
    // A longer tail takes room from the base, as in "LONGF~10". Such a name can meet one from
    // another counter, hence the check against taken.
    std::string candidate = base.substr(0, kBaseLen - tail.size()) + tail;
    if (!ext.empty()) candidate += "." + ext;
    if (!taken.count(candidate)) return candidate;
  }
}

std::string fcb_field(const std::string& part, size_t len) {
  std::string out;
  for (char c : part) {
    if (out.size() == len) break;
    if (c == '*') {
      out.append(len - out.size(), '?');
      break;
    }
    out += up(c);
  }
  out.append(len - out.size(), ' ');
  return out;
}

}  // namespace

std::string n83_exact(const std::string& host_name) {
  std::string base, ext;
  if (host_name.empty() || host_name[0] == '.' || !split_name(host_name, base, ext)) return "";
  if (base.empty() || base.size() > kBaseLen || ext.size() > kExtLen) return "";
  // "name." has an empty extension and passes the length tests, so it is turned away here.
  if (host_name.back() == '.') return "";
  for (char c : host_name)
    if (c == ' ' || (c != '.' && is_bad_char(static_cast<unsigned char>(c)))) return "";
  std::string out;
  for (char c : host_name) out += up(c);
  return out;
}

std::string n83_normalize(const std::string& component, bool allow_wildcards) {
  std::string base, ext;
  if (!split_name(component, base, ext)) return "";
  for (char c : component) {
    if (allow_wildcards && (c == '*' || c == '?')) continue;
    if (c == ' ' || (c != '.' && is_bad_char(static_cast<unsigned char>(c)))) return "";
  }
  // Cutting follows the character check, so a refused character beyond the cut still rejects the
  // name. "longfilename.text" becomes "LONGFILE.TEX".
  base = base.substr(0, kBaseLen);
  ext = ext.substr(0, kExtLen);
  // "." and ".profile" end here, while ".." already failed in split_name.
  if (base.empty()) return "";
  std::string out;
  for (char c : base) out += up(c);
  if (!ext.empty()) {
    out += '.';
    for (char c : ext) out += up(c);
  }
  return out;
}

std::vector<NameEntry> n83_assign(std::vector<std::string> host_names,
                                  const std::map<std::string, std::string>& given) {
  std::sort(host_names.begin(), host_names.end());
  std::vector<NameEntry> out(host_names.size());
  std::set<std::string> taken;
  for (size_t i = 0; i < host_names.size(); ++i) {
    out[i].host = host_names[i];
    std::string exact = n83_exact(host_names[i]);
    // With "README" and "readme" in one directory, the first in sorted order claims the name and
    // the other waits for an alias.
    if (!exact.empty() && taken.insert(exact).second) out[i].dos = exact;
  }
  for (auto& e : out) {
    auto kept = given.find(e.host);
    // Runs after all exact names are claimed; an earlier alias that is now taken leaves dos empty
    // for the last pass.
    if (e.dos.empty() && kept != given.end() && taken.insert(kept->second).second) e.dos = kept->second;
  }
  std::map<std::string, int> counters;
  for (auto& e : out) {
    if (!e.dos.empty()) continue;
    e.dos = alias_for(e.host, counters, taken);
    taken.insert(e.dos);
  }
  return out;
}

std::string n83_fcb(const std::string& dos_name) {
  // Split at its dot, "." would leave two blank fields, so both names go whole into the base
  // field.
  if (dos_name == "." || dos_name == "..") return fcb_field(dos_name, kBaseLen) + std::string(kExtLen, ' ');
  size_t dot = dos_name.find('.');
  std::string ext = dot == std::string::npos ? "" : dos_name.substr(dot + 1);
  return fcb_field(dos_name.substr(0, dot), kBaseLen) + fcb_field(ext, kExtLen);
}

std::string n83_fcb_pattern(const std::string& pattern) { return n83_fcb(pattern); }

bool n83_match(const std::string& fcb_pattern, const std::string& fcb_name) {
  if (fcb_pattern.size() != fcb_name.size()) return false;
  // "?" also matches padding blanks, so "*" finds short names. The comparison is case-sensitive
  // and relies on n83_fcb having raised both sides.
  for (size_t i = 0; i < fcb_name.size(); ++i)
    if (fcb_pattern[i] != '?' && fcb_pattern[i] != fcb_name[i]) return false;
  return true;
}

}  // namespace kiv
