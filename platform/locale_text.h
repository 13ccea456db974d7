// Text typed on the host's command line, in the encoding of the user's
// locale, taken into the code page the catalogue holds.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

// `text` in code page 437. False when it has no such form: `missing` is then
// the first character the code page lacks (as UTF-8), or the first byte the
// locale cannot decode, written \xNN.
bool locale_to_cp437(std::string_view text, std::string& out, std::string& missing);

}  // namespace kiv
