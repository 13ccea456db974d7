/*
 * Reads the settings file through the DOS layer and picks the path and the one-digit numbers out
 * of its text. The two steps are separate: the parser works on any string and opens no file.
 */
#include "catalog/settings_file.h"

#include <cctype>

#include "platform/dos.h"

namespace kiv {

namespace {

constexpr int kReadLimit = 512;  // the file is one short line

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

bool read_settings_text(const char* dos_path, std::string& text) {
  const int h = dos_open(dos_path, kDosRead);
  if (h < 0) return false;
  char buf[kReadLimit];
  const int32_t n = dos_read(h, buf, sizeof buf);
  (void)dos_close(h);
  // text is assigned after this test, so a failed read leaves the caller's string as it was.
  if (n < 0) return false;
  text.assign(buf, static_cast<std::size_t>(n));
  return true;
}

int parse_settings_line(const std::string& text, std::string& path, int* numbers, int wanted,
                        std::size_t max_path) {
  std::size_t i = 0;
  while (i < text.size() && blank(text[i])) ++i;
  const std::size_t start = i;
  while (i < text.size() && !blank(text[i])) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x21 || c > 0x7E) return 0;
    ++i;
  }
  // The shortest path accepted is a letter and a colon. Until here nothing has been stored, so a
  // refused line leaves path and numbers untouched.
  if (i - start < 2 || !std::isalpha(static_cast<unsigned char>(text[start])) ||
      text[start + 1] != ':')
    return 0;
  path = text.substr(start, i - start);
  if (path.size() > max_path) path.resize(max_path);
  int read = 1;
  // Takes one digit at a time, with or without blanks between: after the path, "12 0" gives 1, 2
  // and 0, and the answer is 4 with the path counted. The first character that is no digit ends
  // the reading.
  for (int n = 0; n < wanted; ++n) {
    while (i < text.size() && blank(text[i])) ++i;
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) break;
    numbers[n] = text[i] - '0';
    ++i;
    ++read;
  }
  return read;
}

}  // namespace kiv
