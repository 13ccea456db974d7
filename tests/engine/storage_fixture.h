// A temporary directory mapped to drive T: and a clean engine storage state.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/btree.h"
#include "engine/fileio.h"
#include "engine/pool.h"
#include "platform/dos.h"

namespace kiv::testing {

// Constructor and destructor both reset state the whole program shares, so two of these alive at
// once would undo each other's drives.
struct TempDrive {
  std::string dir;
  explicit TempDrive(char letter = 'T') {
    std::string pattern = (std::filesystem::temp_directory_path() / "kivstoreXXXXXX").string();
    // mkdtemp writes the real name over the X's in pattern; on failure dir stays empty.
    dir = mkdtemp(pattern.data()) ? pattern : "";
    dos_reset();
    dos_map_drive(letter, dir);
    dos_set_drive(letter - 'A');
    bt_state().reset();
    file_faults_reset();
  }
  ~TempDrive() {
    // The engine's state goes before the directory that holds its files.
    bt_state().reset();
    file_faults_reset();
    dos_reset();
    std::filesystem::remove_all(dir);
  }
  std::string host(const std::string& name) const { return dir + "/" + name; }
  // Reads the host file past the pool, so a change still held in a buffer does not show. A missing
  // file gives an empty vector.
  std::vector<uint8_t> bytes(const std::string& name) const {
    std::ifstream in(host(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void write_bytes(const std::string& name, const std::vector<uint8_t>& data) const {
    std::ofstream out(host(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
};

}  // namespace kiv::testing
