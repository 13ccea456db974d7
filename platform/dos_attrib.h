// Attribute bytes of host files (platform-internal).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace kiv {

bool dos_on_fat(const std::string& host_dir);
// Hidden and system bits of a "0x.." DOSATTRIB extended attribute.
uint8_t dos_xattr_bits(const std::string& host);
// Upper case, trailing blanks dropped, at most eleven characters.
std::string dos_clean_label(const std::string& text);
uint8_t dos_host_attributes(const std::string& host, const std::string& host_name, const struct stat& st,
                            bool on_fat);

}  // namespace kiv
