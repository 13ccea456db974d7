/*
 * Loads the host's settings file and applies it line by line. The whole file is read first, so a
 * file that cannot be read changes no setting; after that each setting line is split into a word
 * and its value and takes effect at once, in file order, through the drive and printer calls. A
 * bad line yields a reason text instead and does not stop the ones after it. Text from the file is
 * escaped before it goes into a message, since messages may be printed on a terminal.
 */
#include "platform/hostini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/dos.h"
#include "platform/printer.h"

namespace kiv {
namespace {

constexpr size_t kMaxFileBytes = 64 * 1024;
constexpr size_t kMaxLineBytes = 1024;
constexpr size_t kMaxReported = 10;   // bad lines told one by one; the rest are counted
constexpr size_t kShownLineBytes = 80;  // of a bad line, in its message

std::string hex_byte(unsigned char c) {
  static const char kDigits[] = "0123456789abcdef";
  return std::string("\\x") + kDigits[c >> 4] + kDigits[c & 15];
}

// Bytes of the file as a terminal may safely be given them: control
// characters (C0, DEL, C1) and bytes that are no UTF-8 are written \x1b.
std::string escape_controls(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length, 0 for a byte that cannot start a character. A sequence cut
    // off by the end of the text is not whole.
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    bool whole = n > 0 && i + n <= text.size();
    for (size_t k = 1; whole && k < n; ++k) whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    uint32_t code = c;
    if (whole && n > 1) {
      // The mask drops the marker bits of the lead byte. For C2 9B, n is 2, the mask 0x1F leaves
      // 2, and 2 << 6 | 0x1B gives 0x9B, a C1 control that is written \xc2\x9b.
      code = c & (0x7F >> n);
      for (size_t k = 1; k < n; ++k) code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
    if (!whole || control) {
      // Only one byte is given up when the sequence is broken, so a good character right after it
      // still comes through.
      size_t bad = whole ? n : 1;
      for (size_t k = 0; k < bad; ++k) out += hex_byte(static_cast<unsigned char>(text[i + k]));
      i += bad;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

// The file's bytes, or why it is not read. A FIFO or a device could block
// the start or never end, so only a regular file of bounded size is read.
bool read_settings_file(const std::string& path, std::string& bytes, std::string& why, bool& missing) {
  missing = false;
  // O_NONBLOCK lets the open of a FIFO return at once; the type is then checked on the open
  // descriptor, so the file checked is the file read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    missing = errno == ENOENT;
    why = std::strerror(errno);
    return false;
  }
  struct stat st;
  bool ok = false;
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
    why = "larger than 64 KiB";
  } else {
    // One byte more than the limit, so that a file that grew past it shows up as too long.
    bytes.resize(kMaxFileBytes + 1);
    size_t have = 0;
    ok = true;
    while (have < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        why = std::strerror(errno);
        ok = false;
        break;
      }
      if (n == 0) break;
      have += static_cast<size_t>(n);
    }
    bytes.resize(have);
    // It may have grown since it was measured.
    if (ok && have > kMaxFileBytes) {
      why = "larger than 64 KiB";
      ok = false;
    }
  }
  ::close(fd);
  return ok;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool is_drive(const std::string& word) {
  return word.size() == 2 && word[1] == ':' && std::isalpha(static_cast<unsigned char>(word[0]));
}

std::string host_path(const std::string& given, const std::string& base_dir) {
  if (given.rfind("~/", 0) == 0) {
    const char* home = std::getenv("HOME");
    // Only the ~ is dropped: with HOME set to /h, ~/a gives /h/a. A form such as ~name/a is not
    // expanded and counts as relative.
    return std::string(home ? home : "") + given.substr(1);
  }
  if (!given.empty() && given[0] == '/') return given;
  return base_dir + "/" + given;
}

bool valid_label(const std::string& label) {
  if (label.empty() || label.size() > 11) return false;
  for (char c : label) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u >= 128 || std::string("\"*+,./:;<=>?[\\]|").find(c) != std::string::npos) return false;
  }
  return true;
}

// "PRN pdf DIR" and "PRN lp QUEUE" print jobs as pages; anything else names
// the file or device that takes the bytes.
std::string apply_printer(const std::string& rest, const std::string& base_dir) {
  const size_t blank = rest.find_first_of(" \t");
  const std::string kind = rest.substr(0, blank);
  const std::string arg = blank == std::string::npos ? "" : trim(rest.substr(blank));
  // The kind must be the first word and in lower case. A device file that is itself called pdf can
  // still be named as ./pdf.
  if (kind == "pdf" || kind == "lp") {
    if (arg.empty()) return "PRN " + kind + (kind == "pdf" ? " needs a directory" : " needs a print queue");
    if (kind == "pdf") printer_set_pdf_target(host_path(arg, base_dir));
    else printer_set_lp_target(arg);
    return "";
  }
  printer_set_device(host_path(rest, base_dir));
  return "";
}

// "" when the line was applied, else why not.
std::string apply_line(const std::string& line, const std::string& base_dir) {
  size_t space = line.find_first_of(" \t");
  // Raised to upper case, so a: and prn work as A: and PRN; the value keeps its case because host
  // paths may depend on it.
  std::string word = upper(line.substr(0, space));
  std::string rest = space == std::string::npos ? "" : trim(line.substr(space));
  if (is_drive(word)) {
    if (rest.empty()) return "a drive needs a host directory";
    std::string host = host_path(rest, base_dir);
    // With ec a path that does not exist is just not a regular file, instead of an exception, and
    // is mapped as a directory.
    std::error_code ec;
    // A file, or a pattern of files, is a diskette image in the drive.
    if (host.find_first_of("*?[") != std::string::npos || std::filesystem::is_regular_file(host, ec))
      dos_map_image(word[0], host);
    else
      dos_map_drive(word[0], host);
    return "";
  }
  if (word == "PRN" || word == "PRN:") {
    if (rest.empty()) return "PRN needs a file or device";
    return apply_printer(rest, base_dir);
  }
  if (word == "LABEL") {
    size_t sp = rest.find_first_of(" \t");
    std::string drive = upper(rest.substr(0, sp));
    std::string label = sp == std::string::npos ? "" : upper(trim(rest.substr(sp)));
    if (!is_drive(drive)) return "LABEL needs a drive letter";
    if (!valid_label(label)) return "a label is 1 to 11 characters without \"*+,./:;<=>?[\\]|";
    dos_set_drive_label(drive[0], label);
    return "";
  }
  return "unknown setting";
}

}  // namespace

std::vector<std::string> dos_load_host_ini(const std::string& given, bool report) {
  std::string path = given.empty() ? dos_start_dir() + "/kivhost.ini" : given;
  std::vector<std::string> problems;
  std::string bytes, why;
  bool missing = false;
  if (!read_settings_file(path, bytes, why, missing)) {
    if (!missing) problems.push_back(escape_controls(path) + ": " + why + "; its settings are not used");
  } else {
    size_t slash = path.rfind('/');
    // For a file directly under the root the slash is at 0 and one character is kept, giving /
    // rather than an empty directory.
    std::string base_dir = slash == std::string::npos ? dos_start_dir() : path.substr(0, slash ? slash : 1);
    size_t bad = 0;
    size_t at = 0;
    for (int number = 1; at < bytes.size(); ++number) {
      size_t end = bytes.find('\n', at);
      if (end == std::string::npos) end = bytes.size();
      std::string raw = bytes.substr(at, end - at);
      at = end + 1;
      std::string line = trim(raw);
      std::string reason;
      // Checked before the comment test, so an overlong comment is reported as well.
      if (raw.size() > kMaxLineBytes) {
        reason = "longer than 1,024 bytes";
      } else if (line.empty() || line[0] == '#') {
        continue;
      } else {
        reason = apply_line(line, base_dir);
        if (reason.empty()) continue;
      }
      // Still counted past ten: 13 bad lines give ten messages and one that says 3 more bad lines.
      if (++bad > kMaxReported) continue;
      std::string shown = line.size() > kShownLineBytes ? line.substr(0, kShownLineBytes) + "..." : line;
      problems.push_back(escape_controls(path) + " line " + std::to_string(number) + ": " + reason + ": " +
                         escape_controls(shown));
    }
    if (bad > kMaxReported)
      problems.push_back(escape_controls(path) + ": " + std::to_string(bad - kMaxReported) +
                         (bad - kMaxReported == 1 ? " more bad line" : " more bad lines"));
  }
  if (report)
    for (const auto& p : problems) std::fprintf(stderr, "%s (ignored)\n", p.c_str());
  // Done even when no file was read, and last, so that the drives the file maps are already in
  // place.
  dos_take_host_cwd();
  return problems;
}

}  // namespace kiv
