// Code page 437 <-> Unicode: every one of the 256 codes has its own glyph,
// including the control range (0x01 is a smiling face, 0x7F a house).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

char32_t cp437_to_unicode(uint8_t code);
// The code page character for a Unicode code point, or -1 when it has none.
int unicode_to_cp437(char32_t cp);
// Appends the UTF-8 form of a code point.
void utf8_append(std::string& out, char32_t cp);
// Decodes one UTF-8 character from the front of `s`, setting `len` to the
// bytes used; a malformed byte is returned by itself with len 1 and
// `valid` false.
char32_t utf8_decode(std::string_view s, size_t& len, bool& valid);
// UTF-8 text -> code page 437 bytes. A byte that does not start a valid UTF-8
// character is taken as a code page byte already; a character the code page
// lacks becomes '?'.
std::string utf8_to_cp437(std::string_view text);
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace kiv
