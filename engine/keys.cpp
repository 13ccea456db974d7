/*
 * Builds index keys from record fields or search values and compares a stored key with given
 * values. Both builders append value after value until a null or the last key field, so fewer
 * values give a prefix of the full key. The key_of_ forms share the engine's one key buffer, so
 * each call overwrites the key before it.
 */
#include "engine/keys.h"

#include <cstring>

#include "engine/btree.h"

namespace kiv {
namespace {

// The NUL counts towards capacity: "AB" takes 3 bytes, so at length 1 it needs capacity 4. A value
// that does not fit leaves length as it was.
bool append_value(const char* value, uint8_t* out, size_t capacity, size_t& length) {
  size_t n = std::strlen(value) + 1;
  if (length + n > capacity) return false;
  std::memcpy(out + length, value, n);
  length += n;
  return true;
}


}  // namespace

bool build_search_key(const Index& ix, const char* const* key_values, uint8_t* out,
                      size_t capacity, size_t& length) {
  length = 0;
  if (capacity < 1) {
    set_error(kDbKeyTooLong);
    return false;
  }
  out[length++] = static_cast<uint8_t>(ix.number);
  for (size_t i = 0; i < ix.key_fields.size() && key_values && key_values[i]; ++i) {
    if (!append_value(key_values[i], out, capacity, length)) {
      set_error(kDbKeyTooLong);
      return false;
    }
  }
  return true;
}

bool build_record_key(const Index& ix, const char* const* fields, uint8_t* out, size_t capacity,
                      size_t& length) {
  length = 0;
  if (capacity < 1) {
    set_error(kDbKeyTooLong);
    return false;
  }
  out[length++] = static_cast<uint8_t>(ix.number);
  // Here fields is indexed by field number; key_values above goes by position in the key.
  for (int field : ix.key_fields) {
    const char* value = fields[field];
    if (!value) break;
    if (!append_value(value, out, capacity, length)) {
      set_error(kDbKeyTooLong);
      return false;
    }
  }
  return true;
}

bool key_of_record(const Index& ix, const char* const* fields) {
  EngineState& e = engine();
  return build_record_key(ix, fields, e.key_buffer.data(), e.key_buffer.size(), e.key_length);
}

bool key_of_values(const Index& ix, const char* const* key_values) {
  EngineState& e = engine();
  return build_search_key(ix, key_values, e.key_buffer.data(), e.key_buffer.size(), e.key_length);
}

bool key_fields_equal(const uint8_t* key, size_t length, const Index& ix,
                      const char* const* key_values) {
  size_t at = 1;
  for (size_t i = 0; i < ix.key_fields.size(); ++i) {
    const char* value = key_values ? key_values[i] : nullptr;
    // Unlike in the builders, a null value does not end the key but makes the comparison fail.
    if (!value) return false;
    for (;; ++at, ++value) {
      // A stored key cut short by a missing field ends like an empty value.
      int stored = at < length ? key[at] : 0;
      if (bt_fold(stored) != bt_fold(static_cast<unsigned char>(*value))) return false;
      if (stored == 0) break;
    }
    ++at;
  }
  return true;
}

}  // namespace kiv
