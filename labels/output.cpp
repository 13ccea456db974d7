#include "labels/output.h"

#include <cstdarg>
#include <cstdio>

#include "catalog/catalog.h"
#include "screen/screen.h"

namespace kiv {

bool epson_family() {
  return selected_profile().extras;
}

std::string format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

std::string blanks(int n) { return std::string(static_cast<size_t>(n < 1 ? 1 : n), ' '); }

void use_label_stock() {
  // Label types in the order of their numbers: mailing, then the menu's B, E, C, F, D.
  static const char* const kStock[] = {"label-A", "label-B", "label-E", "label-C", "label-F", "label-D"};
  const int t = session.settings.label_type;
  printer_set_job_stock(t >= 0 && t < 6 ? kStock[t] : "paper");
}

void LabelOut::code(Code c) {
  if (!failed_ && prn_string(prn_code(c)) < 0) failed_ = true;
}

void LabelOut::text(std::string_view s) {
  for (char ch : s) {
    if (failed_) return;
    if (prn_char(static_cast<unsigned char>(ch)) < 0) failed_ = true;
  }
}

void LabelOut::line_end() {
  if (!failed_ && prn_line_end() < 0) failed_ = true;
}

bool LabelOut::between_records() {
  if (!ok()) return false;
  if (prn_wait_ready() < 0) {
    failed_ = true;
    return false;
  }
  if (check_user_abort() < 0) aborted_ = true;
  // The abort line itself may have met a printer the user gave up on.
  if (prn_state.cancelled) failed_ = true;
  return ok();
}

void show_record_counter() { show_records_printed(prn_state.records); }

bool printer_ready_confirmed() { return ask_printer_ready() == 0; }
bool printer_wait_ready() { return prn_wait_ready() == 0; }

bool load_record(db_handle db, index_handle ix) { return load_current_record(db, ix) == kDbSuccess; }

void show_engine_error() { engine_error_window(); }

}  // namespace kiv
