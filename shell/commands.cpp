#include "shell/commands.h"

#include <string>

#include "browse/browse.h"
#include "catalog/cataloging.h"
#include "catalog/errors.h"
#include "catalog/mode_line.h"
#include "catalog/session.h"
#include "dirbrowse/dirbrowse.h"
#include "labels/labels.h"
#include "print/print.h"
#include "reports/reports.h"
#include "shell/config.h"
#include "shell/db_utilities.h"
#include "shell/dos_shell.h"
#include "shell/main_menu.h"

namespace kiv {

void install_menu_commands() {
  MenuCommands& c = menu_commands;
  c.catalog = [] { (void)catalog_command(); };
  c.setup = setup_menu;
  c.dos_shell = dos_shell;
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
  c.labels[0] = labels_by_date;
  c.labels[1] = labels_by_tray;
  c.labels[2] = backup_label_dialog;
  c.labels[3] = label_alignment_item;
  c.db_utilities[0] = util_create_index_file;
  c.db_utilities[1] = [] { (void)util_rebuild_data_file(); };
  c.db_utilities[2] = set_data_path;
  c.db_utilities[3] = util_create_catalog;
  c.db_utilities[4] = util_destroy_catalog;

  session.hooks.show_printer_status = show_printer_status;
  session.hooks.offer_label_after_cataloguing = offer_label_after_cataloguing;
  // A child may read the catalogue, or the terminal it gets may be closed:
  // what the cataloguing changed is written first.
  dir_state.before_child = [] {
    if (session.catalog_db && db_flush(session.catalog_db) != kDbSuccess) engine_error_window();
  };
  // The browser runs inside cataloguing, whose mode line comes back after a child.
  dir_state.redraw_mode_line = [] { (void)show_mode_line(session.record_count, "ADD"); };
  // The catalogue is open while the browser runs: its files vanishing under
  // the engine would lose every record stored afterwards.
  dir_state.own_file = [](const char* path) {
    const std::string base = session.settings.db_base_path;
    for (const std::string& own : {base + ".DB", base + ".IDX", config.config_file})
      if (!own.empty() && dos_same_file(path, own.c_str())) return true;
    // The journal is there only while a change is under way, but a file
    // put under its name would be played back into the catalogue at the
    // next open: it is refused by name too.
    const std::string journal = base + ".JNL", host = dos_host_path(path);
    return dos_same_file(path, journal.c_str()) || (!host.empty() && host == dos_host_path(journal.c_str()));
  };
}

}  // namespace kiv
