// Index keys: the index number, then each key field's value with its NUL.
#pragma once

#include "engine/database.h"

#include <cstddef>
#include <cstdint>

namespace kiv {

// Key of the given values (one per key field, in key order; a null value
// ends the key) into out; false with error 11 when it exceeds capacity.
bool build_search_key(const Index& ix, const char* const* key_values, uint8_t* out,
                      size_t capacity, size_t& length);
// Key of a record whose field strings are fields (null = the record lacks
// that field, which ends the key).
bool build_record_key(const Index& ix, const char* const* fields, uint8_t* out, size_t capacity,
                      size_t& length);

// The same key built into the engine's key buffer.
bool key_of_record(const Index& ix, const char* const* fields);
bool key_of_values(const Index& ix, const char* const* key_values);

// Case-blind comparison of the stored key's fields with the given values.
bool key_fields_equal(const uint8_t* key, size_t length, const Index& ix,
                      const char* const* key_values);

}  // namespace kiv
