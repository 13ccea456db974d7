/*
 * Turns text into a form fit for showing: control and malformed bytes become \x escapes, code page
 * text becomes UTF-8, and DOS paths inside a message become host paths. The functions share no
 * state, and each builds or edits its own copy of the string.
 */
#include <cctype>
#include <cstdio>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/command_line.h"

namespace kiv {

namespace {

void escape_byte(std::string& out, unsigned char b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02x", b);
  out += buf;
}

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

}  // namespace

std::string shown(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    size_t len = 0;
    bool valid = false;
    const char32_t cp = utf8_decode(text, len, valid);
    if (!valid) {
      // A malformed byte comes back with len 1, so the loop still moves on; 0xFF shows as \xff.
      escape_byte(out, static_cast<unsigned char>(text[0]));
    } else if (is_control(cp)) {
      // A C1 control arrives as two bytes; both are shown.
      for (size_t i = 0; i < len; ++i) escape_byte(out, static_cast<unsigned char>(text[i]));
    } else {
      out.append(text.substr(0, len));
    }
    text.remove_prefix(len);
  }
  return out;
}

std::string shown_cp437(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are glyphs here, not C1 controls, so only these are escaped.
    if (b < 0x20 || b == 0x7F)
      escape_byte(out, b);
    else
      utf8_append(out, cp437_to_unicode(b));
  }
  return out;
}

std::string host_paths(std::string text) {
  for (size_t at = 0; (at = text.find(":\\", at)) != std::string::npos;) {
    // A drive letter stands alone: "C:\X" and "(C:\X" qualify, "ABC:\X" does not.
    if (at == 0 || !std::isalpha(static_cast<unsigned char>(text[at - 1])) ||
        (at >= 2 && std::isalnum(static_cast<unsigned char>(text[at - 2])))) {
      at += 2;
      continue;
    }
    const size_t begin = at - 1;
    size_t end = at + 2;
    // DOS names hold no blanks; a path ends where a sentence goes on.
    while (end < text.size() && text[end] != ' ' && text[end] != ')' && text[end] != ',' &&
           !(text[end] == ':' && end + 1 < text.size() && text[end + 1] == ' '))
      ++end;
    const std::string dos = text.substr(begin, end - begin);
    const std::string host = dos_host_path(dos.c_str());
    if (host.empty()) {
      at = end;
      continue;
    }
    text.replace(begin, end - begin, host);
    // Goes on behind the inserted path so that it is not searched again.
    at = begin + host.size();
  }
  return text;
}

}  // namespace kiv
