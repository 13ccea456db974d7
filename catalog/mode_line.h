// The mode line in screen row 0 while a command has the catalogue open.
#pragma once

#include <cstdint>

namespace kiv {

// "Current mode=ADD  │" and the catalogue's name with its record count; answers
// the count.
int32_t show_mode_line(int32_t count, const char* mode);
// Counts the open catalogue's records through Idex1 with a spinner on the
// message line; after an engine error (shown) the count so far.
int32_t count_records();
// The same, stopped by an Esc typed meanwhile: -1 then.
int32_t count_records_until_esc();

}  // namespace kiv
