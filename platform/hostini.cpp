#include "platform/hostini.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/dos.h"
#include "platform/printer.h"

namespace kiv {
namespace {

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
  std::string word = upper(line.substr(0, space));
  std::string rest = space == std::string::npos ? "" : trim(line.substr(space));
  if (is_drive(word)) {
    if (rest.empty()) return "a drive needs a host directory";
    dos_map_drive(word[0], host_path(rest, base_dir));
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
  std::ifstream in(path);
  if (!in) return problems;
  size_t slash = path.rfind('/');
  std::string base_dir = slash == std::string::npos ? dos_start_dir() : path.substr(0, slash ? slash : 1);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    std::string why = apply_line(line, base_dir);
    if (!why.empty()) problems.push_back(path + " line " + std::to_string(number) + ": " + why + ": " + line);
  }
  if (report)
    for (const auto& p : problems) std::fprintf(stderr, "%s (ignored)\n", p.c_str());
  dos_take_host_cwd();
  return problems;
}

}  // namespace kiv
