// What the application's commands share for the whole run: the settings, the
// windows made once at start-up, and the catalogue while a command has it open.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "screen/screen.h"

namespace kiv {

// A shared window with the appearance records it was built from.
struct SharedWindow {
  Window* win = nullptr;
  ColourRec colours;
  BorderRec border;
  ShadowRec shadow;
};

struct SharedWindows {
  SharedWindow msgline, backdrop, index_build, important, prompt, rebuild_warning,
      progress, destroy_warning, catalog_form, file_heading, disk_info, comments,
      backup_info;
};

// The settings kept in the configuration file, and the catalogue name made
// from the data path.
struct Settings {
  char data_path[66] = "";      // at most 65 characters
  char db_base_path[80] = "";   // data_path + "\kivdat"
  int printer_type = 0;         // 0..3
  int label_type = 0;           // 0..5
  int video_bios_writes = 0;    // 0/1
};

// Index handles of the open catalogue, named after what each finds (the
// names in the index file are in catalog/indexes.cpp); by_tray_and_disk only
// while the cataloguing fetched it.
struct CatalogIndexes {
  index_handle by_disk = nullptr;              // headers by (diskno, disktray)
  index_handle entries_by_disk = nullptr;      // a diskette's entry records
  index_handle by_tray = nullptr;              // headers by tray
  index_handle by_title = nullptr;             // headers by title
  index_handle by_filename = nullptr;          // entry records by name
  index_handle by_label_date = nullptr;        // headers by cataloguing date
  index_handle by_category = nullptr;          // headers by category
  index_handle entries_by_category = nullptr;  // kept up to date, never searched
  index_handle by_subject = nullptr;           // headers by subject
  index_handle entries_by_subject = nullptr;   // kept up to date, never searched
  index_handle headers = nullptr;              // every header in one run
  index_handle by_tray_and_disk = nullptr;     // the next free diskette number of a tray
};

// Work that lives in folders above the catalogue's, installed by the shell.
struct SessionHooks {
  void (*offer_label_after_cataloguing)() = nullptr;
  // Redraws the printer status line on row 0, which also blanks the mode line.
  void (*show_printer_status)() = nullptr;
};

struct Session {
  Settings settings;
  SharedWindows windows;
  db_handle catalog_db = nullptr;
  CatalogIndexes ix;
  int32_t record_count = 0;
  char today[9] = "";           // MM/DD/YY, read when the path status line is drawn
  int drive_count = 0;          // logical drives DOS reported at start-up
  char input_buf[81] = "";      // filled by the report and label prompts
  char report_title[81] = "";   // title line handed to a report
  SessionHooks hooks;

  void reset() { *this = Session{}; }
};

extern Session session;

// Creates every shared window from the program's one table, with its
// shadow, border, fill and fixed texts. 0, or -1 when one cannot be created.
int create_shared_windows();

}  // namespace kiv
