// kivhost.ini: drive mappings, volume labels and the printer device of this
// host, one setting a line:
//   A: /media/floppy        drive letter and host directory
//   LABEL A: WORKDISK       label of a drive that is no FAT mount
//   PRN /dev/usb/lp0        printer file or device
//   # comment
// Relative paths are taken from the file's own directory; "~/" is $HOME.
#pragma once

#include <string>
#include <vector>

namespace kiv {

// Applies the settings of the file at path, by default kivhost.ini in the
// start directory (a missing file changes nothing), and takes the host's
// current directory as the current DOS directory again. Only a regular file
// of at most 64 KiB is read, and lines of at most 1,024 bytes are applied.
// Returns one message per bad line for the first ten, then one counting the
// rest, with control characters written \x1b; with report they are also
// written to standard error.
std::vector<std::string> dos_load_host_ini(const std::string& path = "", bool report = true);

}  // namespace kiv
