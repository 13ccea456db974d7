#include "catalog/diskette.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "catalog/field_text.h"
#include "catalog/schema.h"
#include "catalog/session.h"
#include "platform/console.h"
#include "screen/screen.h"

namespace kiv {

CatalogingState cataloging;

namespace {

constexpr uint16_t kNoon = 0x6000;  // packed 12:00:00
constexpr int kDosBaseYear = 80;    // years are counted from 1900
constexpr int kFileLineCol = 4, kFileLineRow = 3;

CatalogFields& form_record() { return catalog_fields(); }

int drive_number_of(const char* filter) { return static_cast<unsigned char>(filter[0]) - 64; }

// The drive of a filter exists on this system. Besides the count DOS gives,
// the filter has to name its drive ("X:") and the drive has to be mapped, or
// the search would read some other directory than the one shown.
bool drive_available(const char* filter) {
  const int drive = drive_number_of(filter);
  if (static_cast<unsigned>(drive) > static_cast<unsigned>(session.drive_count)) return false;
  if (drive < 1 || filter[1] != ':') return false;
  return !dos_drive_host(drive - 1).empty();
}

// Columns of the message line's middle row that text may use.
constexpr size_t kMsgColumns = 78;

// The message with, at the right end of the line, the image a drive of
// images holds (or will hold after Enter): the user sees which diskette of a
// stack is read without the message's own words changing.
void msg_line_with_medium(const char* text, int drive, bool coming) {
  if (!dos_drive_is_image(drive)) {
    msg_line(text);
    return;
  }
  std::string name = coming ? dos_coming_medium_name(drive) : dos_medium_name(drive);
  if (name.empty()) name = "(no image)";
  std::string line = text;
  size_t room = line.size() + 2 < kMsgColumns ? kMsgColumns - line.size() - 2 : 0;
  if (name.size() > room) name = room > 1 ? name.substr(0, room - 1) + "~" : "";
  if (name.empty()) {
    msg_line(text);
    return;
  }
  line += std::string(kMsgColumns - line.size() - name.size(), ' ') + name;
  msg_line(line.c_str());
}

int month_of(uint16_t d) { return (d >> 5) & 0x0F; }
int day_of(uint16_t d) { return d & 0x1F; }
int year_of(uint16_t d) { return kDosBaseYear + (d >> 9); }

}  // namespace

void format_entry_date(uint16_t packed, char (&out)[10]) {
  std::snprintf(out, sizeof out, "%02d/%02d/%02d", month_of(packed), day_of(packed),
                year_of(packed));
}

void format_entry_time(uint16_t packed, char (&out)[9]) {
  std::snprintf(out, sizeof out, "%02d:%02d %cm", (packed / 2048) % 12, (packed >> 5) & 0x3F,
                packed < kNoon ? 'a' : 'p');
}

void short_entry_date(const char* stored, char (&out)[9]) {
  const std::size_t len = std::strlen(stored);
  if (len <= 8) {
    std::snprintf(out, sizeof out, "%s", stored);
    return;
  }
  std::snprintf(out, sizeof out, "%.6s%s", stored, stored + len - 2);
}

DriveCheck check_drive_and_insert() {
  const char* filter = cataloging.filter;
  if (!drive_available(filter)) {
    console_bell();
    notice("Drive is not available on this system .. Press any key", AfterNotice::kKeep);
    return DriveCheck::kRefused;
  }
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(filter[0])));
  if (letter >= 'C') return DriveCheck::kReady;
  const int drive = letter - 'A';
  msg_line_with_medium(letter == 'A' ? " Insert DISKETTE into Drive A: .... <ENTER> continue  <ESC> cancel"
                                     : " Insert DISKETTE into Drive B: ... <ENTER> continue",
                       drive, true);
  for (;;) {
    const int key = key_wait();
    if (key == kKeyEnter) {
      // Enter is the diskette change of a drive that holds a stack of images.
      if (dos_drive_is_image(drive)) (void)dos_next_medium(drive);
      return DriveCheck::kReady;
    }
    if (key == kKeyEsc) return DriveCheck::kCancel;
    error_beep();
  }
}

void read_disk_statistics() {
  CatalogFields& r = form_record();
  // A re-read of a stored diskette must not keep a label it no longer has.
  r.volumeid[0] = r.datemo[0] = r.dateda[0] = r.dateyr[0] = '\0';
  uint16_t files = 0, dirs = 0;  // 16-bit, as DOS counted them
  uint32_t used = 0, avail = 0;

  DosFreeSpace space{};
  if (dos_get_free_space(drive_number_of(cataloging.filter), space) == 0)
    avail = uint32_t{space.avail_clusters} * space.sectors_per_cluster * space.bytes_per_sector;

  DosFindRecord e{};
  for (int rc = dos_find_first(cataloging.filter, kAttrAll, e); rc == 0; rc = dos_find_next(e)) {
    const uint32_t size = e.size;
    used += size;
    const uint8_t attrib = e.attrib;
    if (attrib & kAttrDirectory) {
      ++dirs;
    } else if (attrib & kAttrVolume) {
      set_field(r.volumeid, e.name);
      const uint16_t date = e.date;
      std::snprintf(r.datemo, sizeof r.datemo, "%02d", month_of(date));
      std::snprintf(r.dateda, sizeof r.dateda, "%02d", day_of(date));
      std::snprintf(r.dateyr, sizeof r.dateyr, "%02u", static_cast<unsigned>(year_of(date)) % 100u);
    } else {
      ++files;
    }
  }
  if (!r.volumeid[0]) {
    set_field(r.volumeid, "NO LABEL");
    r.datemo[0] = r.dateda[0] = r.dateyr[0] = '\0';
  }
  std::snprintf(r.used, sizeof r.used, "%lu", static_cast<unsigned long>(used));
  std::snprintf(r.avail, sizeof r.avail, "%lu", static_cast<unsigned long>(avail));
  std::snprintf(r.no_files, sizeof r.no_files, "%hu", files);
  std::snprintf(r.no_dir, sizeof r.no_dir, "%hu", dirs);
}

int read_diskette() {
  msg_line("Reading disk information ... Please wait");
  read_disk_statistics();
  show_disk_information();
  SharedWindows& w = session.windows;
  if (w.catalog_form.win && w.catalog_form.win->level) win_hide(w.catalog_form.win);
  Window* info = w.disk_info.win;
  if (!info->level) win_show(info, -1, 4, 1);
  msg_line_with_medium("Is this acceptable? .. <Y/N>", drive_number_of(cataloging.filter) - 1, false);
  if (ask_yes_no() == YesNo::kNo) {
    win_hide(info);
    return -1;
  }
  msg_line("");
  return 0;
}

uint32_t entry_to_buffers(const DosFindRecord& entry) {
  CatalogFields& r = form_record();
  const uint8_t attrib = entry.attrib;
  const uint32_t size = entry.size;
  char date[10], time[9];
  format_entry_date(entry.date, date);
  format_entry_time(entry.time, time);

  uint32_t result = 0;
  if (attrib & kAttrDirectory) {
    set_field(r.type, "D");
    set_field(r.size, "<DIR>");
  } else if (attrib & kAttrVolume) {
    set_field(r.type, "V");
    set_field(r.size, "<VOLID>");
  } else {
    set_field(r.type, "F");
    std::snprintf(r.size, sizeof r.size, "%lu", static_cast<unsigned long>(size));
    result = size;
  }
  set_field(r.filename, entry.name);
  auto flag = [&](char(&field)[2], uint8_t bit) { set_field(field, (attrib & bit) ? "*" : ""); };
  flag(r.read, kAttrReadOnly);
  flag(r.hidden, kAttrHidden);
  flag(r.system, kAttrSystem);
  flag(r.archive, kAttrArchive);
  set_field(r.time, time);
  set_field(r.date, date);

  auto yes_no = [](const char* field) { return field[0] ? "YES" : "NO "; };
  char shown_date[9];
  short_entry_date(r.date, shown_date);
  if (Window* w = session.windows.file_heading.win)
    win_printf(w, kFileLineCol, kFileLineRow, clr_red, clr_white,
               "%-12.12s  %8s  %-8.8s   %-8.8s    %3s   %3s    %3s    %3s", r.filename, r.size,
               shown_date, r.time, yes_no(r.read), yes_no(r.hidden), yes_no(r.system),
               yes_no(r.archive));
  return result;
}

}  // namespace kiv
