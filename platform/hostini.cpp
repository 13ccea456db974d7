#include "platform/hostini.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// "" when the line was applied, else why not.
std::string apply_line(const std::string& line, const std::string& base_dir) {
  size_t space = line.find_first_of(" \t");
  std::string word = upper(line.substr(0, space));
  std::string rest = space == std::string::npos ? "" : trim(line.substr(space));
  if (is_drive(word)) {
    if (rest.empty()) return "a drive needs a host directory";
    std::string host = host_path(rest, base_dir);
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
    printer_set_device(host_path(rest, base_dir));
    return "";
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
