// The configuration file kivcf.ini, the two status lines in the backdrop's
// borders, the Setup menu and the choice of a new data path.
#pragma once

#include <string>

namespace kiv {

struct ConfigState {
  // The file in the directory the program started in; the same for the whole
  // run, whatever directories later commands change to.
  std::string config_file;
  std::string start_dir;  // DOS form, without a final '\' ("C:" at a root)

  void reset() { *this = ConfigState{}; }
};

extern ConfigState config;

// Reads the settings (writing the file first when it is missing), selects the
// printer and label type, saves and draws both status lines. Ends the program
// with status 255 when the current directory cannot be read.
void load_config();
// Writes the settings beside the old file and renames the new one over it.
// Ends the program with status 255 when it cannot be written.
void save_config();
// The data path and today's date in the backdrop's bottom border.
void show_path_status();
// The Setup menu: printer, label type and the video option.
void setup_menu();
// "Set new path for database".
void set_data_path();
// The drive and path dialog; 0, or -1 for Esc. Fills drive (2 characters)
// and pathname (22).
int path_dialog(char* drive, char* pathname);

}  // namespace kiv
