#include "shell/commands.h"

#include "browse/browse.h"
#include "reports/printer.h"
#include "reports/reports.h"
#include "shell/main_menu.h"

namespace kiv {

// Each command's line is added here as its folder lands.
void install_menu_commands() {
  MenuCommands& c = menu_commands;
  // A catalogue that cannot be opened has been reported by thumb_thru itself.
  c.thumb[0] = [] { (void)thumb_thru(kThumbDiskTray); };
  c.thumb[1] = [] { (void)thumb_thru(kThumbCategory); };
  c.thumb[2] = [] { (void)thumb_thru(kThumbSubject); };
  c.thumb[3] = [] { (void)thumb_thru(kThumbFilename); };
  c.reports[0] = report_menu_diskette_detail;
  c.reports[1] = report_menu_tray_summary;
  c.reports[2] = report_menu_filename;
  c.reports[3] = report_menu_category;
  c.reports[4] = report_menu_subject;
  c.reports[5] = report_menu_title;
  db_set_progress(show_processing_record);
}

}  // namespace kiv
