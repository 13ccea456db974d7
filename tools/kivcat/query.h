// kivcat's read-only questions to the catalogue: which diskette holds a file,
// which diskettes there are, and the whole catalogue for other tools. Each
// takes the arguments after its subcommand and returns the exit status.
#pragma once

#include <iostream>
#include <string>
#include <vector>

namespace kiv {

// 0 when something matched, 1 when nothing did, 2 on errors.
int kivcat_find(const std::vector<std::string>& args, std::ostream& out = std::cout,
                std::ostream& err = std::cerr);
// 0, or 2 on errors.
int kivcat_disks(const std::vector<std::string>& args, std::ostream& out = std::cout,
                 std::ostream& err = std::cerr);
// 0, or 2 on errors; a failed export leaves no output file behind.
int kivcat_export(const std::vector<std::string>& args, std::ostream& out = std::cout,
                  std::ostream& err = std::cerr);

}  // namespace kiv
