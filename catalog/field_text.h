// Copying text into a field buffer, cut to the buffer's room; key letters.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstring>

namespace kiv {

template <std::size_t N>
void set_field(char (&field)[N], const char* value) {
  const std::size_t n = value ? std::min(std::strlen(value), N - 1) : 0;
  std::memmove(field, value ? value : "", n);
  field[n] = '\0';
}

// A key's letter in upper case; keys without a character stay as they are.
inline int upper_key(int key) {
  return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
}

}  // namespace kiv
