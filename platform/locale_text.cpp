#include "platform/locale_text.h"

#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/cp437.h"

namespace kiv {

namespace {

std::string byte_text(unsigned char b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02x", b);
  return buf;
}

bool append_cp437(char32_t cp, std::string& out) {
  const int c = cp < 0x80 ? static_cast<int>(cp) : unicode_to_cp437(cp);
  if (c < 0) return false;
  out += static_cast<char>(c);
  return true;
}

bool from_utf8(std::string_view text, std::string& out, std::string& missing) {
  while (!text.empty()) {
    size_t len = 0;
    bool valid = false;
    const char32_t cp = utf8_decode(text, len, valid);
    if (!valid) {
      missing = byte_text(static_cast<unsigned char>(text[0]));
      return false;
    }
    if (!append_cp437(cp, out)) {
      missing = std::string(text.substr(0, len));
      return false;
    }
    text.remove_prefix(len);
  }
  return true;
}

// Any other multibyte encoding, through the C library's own decoder; glibc's
// wide characters are Unicode code points.
bool from_locale(std::string_view text, std::string& out, std::string& missing) {
  std::mbstate_t state{};
  while (!text.empty()) {
    wchar_t wc = 0;
    const size_t len = std::mbrtowc(&wc, text.data(), text.size(), &state);
    if (len == static_cast<size_t>(-1) || len == static_cast<size_t>(-2)) {
      missing = byte_text(static_cast<unsigned char>(text[0]));
      return false;
    }
    const size_t used = len == 0 ? 1 : len;
    if (!append_cp437(static_cast<char32_t>(wc), out)) {
      std::string shown;
      utf8_append(shown, static_cast<char32_t>(wc));
      missing = shown;
      return false;
    }
    text.remove_prefix(used);
  }
  return true;
}

}  // namespace

bool locale_to_cp437(std::string_view text, std::string& out, std::string& missing) {
  out.clear();
  missing.clear();
  // The locale's character type only for this call: the tools keep the C
  // locale for everything else.
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = previous ? previous : "C";
  std::setlocale(LC_CTYPE, "");
  const std::string codeset = nl_langinfo(CODESET);
  bool ok;
  // A plain-ASCII locale (C, POSIX) is taken as UTF-8, as terminals send it.
  if (codeset == "UTF-8" || codeset == "ANSI_X3.4-1968")
    ok = from_utf8(text, out, missing);
  else
    ok = from_locale(text, out, missing);
  std::setlocale(LC_CTYPE, saved.c_str());
  return ok;
}

}  // namespace kiv
