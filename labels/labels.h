// Labels: diskette labels in six sizes printed from the catalogue, label
// runs by cataloguing date and by tray, and numbered labels for the
// diskettes of a backup.
#pragma once

#include "engine/engine.h"
#include "print/print.h"

namespace kiv {

// Label types of the setup menu (session.settings.label_type).
enum LabelType : int {
  kLabelMailing = 0,   // 3-1/2 x 15/16, no file list
  kLabel275x275 = 1,   // narrow
  kLabel475x125 = 2,   // wide
  kLabel275x194 = 3,   // narrow
  kLabel350x144 = 4,   // medium, 55 wide
  kLabel400x144 = 5,   // medium, 66 wide
};

// Prints the label of the diskette whose header is the current record of ix;
// the mailing label prints the field buffers as they are. 0, or -1 when the
// printer failed or the user aborted (the label is padded to its length).
[[nodiscard]] int print_diskette_label(db_handle db, index_handle ix);

// Finds the header of the diskette that holds the current record of ix (an
// entry or a header), prints its label and comes back to the record. -1 after
// a label; an engine failure gives -1 after the engine error window; a
// diskette without a header gives db_find's 3.
[[nodiscard]] int print_diskette_label_of_current(db_handle db, index_handle ix);

// Rows of X the size of the current label type, without a form feed.
// 0, or -1 when the printer failed.
[[nodiscard]] int print_label_alignment();

// The Label Utilities items: labels for one cataloguing date, labels for one
// tray, the backup-label dialog, and the alignment test after the
// printer-ready window.
void labels_by_date();
void labels_by_tray();
void backup_label_dialog();
void label_alignment_item();

// Offered by the cataloguing once a diskette was read (mailing label) or
// stored (other types): print its label, an alignment test, or nothing.
void offer_label_after_cataloguing();

// Prints the backup labels typed into the dialog's field buffers: title in
// disktitle, the number of disks in disktray, path in comment1, comment in
// comment2. 0, or -1 when the user declined or the printer is not ready.
[[nodiscard]] int print_backup_labels();

}  // namespace kiv
