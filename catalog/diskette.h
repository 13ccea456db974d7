// Reading a diskette: the drive check, the statistics of one directory, its
// entries as entry-record values, and the Disk Information window.
#pragma once

#include <cstdint>

#include "platform/dos.h"

namespace kiv {

// Room for a filter as long as any file pattern the browser makes (79
// characters) and its end.
constexpr int kFilterRoom = 80;

// What one cataloguing run carries from diskette to diskette and between its
// steps. The detail counters start afresh with each diskette.
struct CatalogingState {
  char filter[kFilterRoom] = "";       // drive, directory and files read
  int updating = 0;                    // an existing diskette is being updated
  int store_agreed = 0;                // "yes" to the store question
  int comments = 0;                    // a comment is asked for each entry

  // Title, category, subject and description handed to the next form.
  struct NextFormValues {
    char disktitle[31] = "";
    char disk_cat[16] = "";
    char disk_sub[16] = "";
    char comment1[56] = "";
  } next_form;

  // The diskette whose records a new reading replaces; "" when none.
  char replacing_diskno[4] = "";
  char replacing_tray[4] = "";
  // The unit the diskette's records are stored in.
  bool unit_open = false;
  bool unit_failed = false;
  int32_t count_at_unit = 0;

  // Detail step.
  int entry_index = 1;
  int total = 1;
  int percent = 0;
  int spinner = 0;
  int redraw = 0;

  void reset() { *this = CatalogingState{}; }
};

extern CatalogingState cataloging;

enum class [[nodiscard]] DriveCheck {
  kReady,    // go on and read
  kCancel,   // Esc at the insert prompt
  kRefused,  // not a drive of this system: ask for the filter again
};

// The drive check and the insert prompt for cataloging.filter.
DriveCheck check_drive_and_insert();
// Reads the statistics, shows them and asks whether they are acceptable:
// 0 accepted (the window stays up), -1 refused (the window is hidden).
[[nodiscard]] int read_diskette();
// Fills the header fields from the drive and the entries the filter matches.
void read_disk_statistics();
// Puts one directory entry into the entry fields and shows it on the file
// line of the heading window; answers its size (0 for directories and the
// volume label).
uint32_t entry_to_buffers(const DosFindRecord& entry);
// Fills the Disk Information window from the field buffers; labeldate
// becomes today.
void show_disk_information();
// Empties every field buffer and draws the blank form of the window.
void show_empty_disk_information();

// Text forms of packed DOS dates and times as stored in entry records:
// "MM/DD/YYY" with year - 1900 (2026 is 126) and "HH:MM am" on a clock that
// shows 12:30 pm as 00:30 pm.
void format_entry_date(uint16_t packed, char (&out)[10]);
void format_entry_time(uint16_t packed, char (&out)[9]);
// The stored date with only the year's last two digits, for 8-column slots.
void short_entry_date(const char* stored, char (&out)[9]);

}  // namespace kiv
