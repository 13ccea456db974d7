// Copying text into a field buffer, cut to the buffer's room.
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

}  // namespace kiv
