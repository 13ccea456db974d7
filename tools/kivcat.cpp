// kivcat: the catalogue from the command line.
#include <iostream>
#include <string>
#include <vector>

#include "tools/kivcat/query.h"

namespace {

constexpr const char* kUsage =
    "Usage: kivcat COMMAND [OPTION...]\n"
    "\n"
    "  kivcat find PATTERN...     which diskettes hold the matching files\n"
    "  kivcat disks               the catalogued diskettes, tray by tray\n"
    "  kivcat export --format csv|json|sqlite -o FILE\n"
    "                             the whole catalogue for other programs\n"
    "\n"
    "Each reads the catalogue only. 'kivcat COMMAND --help' tells more.\n";

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  std::vector<std::string> args(argv + (argc > 1 ? 2 : 1), argv + argc);
  if (command == "find") return kiv::kivcat_find(args);
  if (command == "disks") return kiv::kivcat_disks(args);
  if (command == "export") return kiv::kivcat_export(args);
  if (command == "--help" || command == "-h") {
    std::cout << kUsage;
    return 0;
  }
  std::cerr << "kivcat: cataloguing media: not in this build\n" << kUsage;
  return 2;
}
