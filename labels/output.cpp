#include "labels/output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "catalog/catalog.h"
#include "platform/printer.h"
#include "screen/screen.h"

namespace kiv {

// TEMPORARY: stands in for the printer operations until they are merged.
namespace {

struct Profile {
  const char* codes[12];
};
const Profile kProfiles[4] = {
    {{"\x1BW1", "\x1BW0", "\x1B\x0F", "\x1B\x12", "\x1BG", "\x1BH", "\x1B-1", "\x1B-0", "\x1B@",
      "\x1BS1", "\x1BT", "\x1B\x41\x06"}},
    {{"\x1BW1", "\x1BW0", "\x0F", "\x12", "\x1BG", "\x1BH", "\x1B-1", "\x1B-0", "\x1B@", "\x1BS1",
      "\x1BT", "\x1B\x41\x06"}},
    {{"\x1B\x0E", "\x1B\x0F", "\x1B\x14", "\x1B\x13", "\x1B\x1F", "\x1B\x20", "\x0F", "\x0E",
      "\x1B\x13", "", "", ""}},
    {{"\x1B!", "\x1B\"", "\x1B[", "\x1B]", "\x1BK\x02", "\x1BM", "\x1BI1", "\x1BJ0", "\x1B\x1AI",
      "", "", ""}},
};

struct Counters {
  int line = 1, page = 1, records = 1;
} g_counters;

int prn_char(int c) {
  if (printer_status() != kPrnReady) return -1;
  printer_send(c & 0xFF);
  return 0;
}

int prn_form_feed() {
  if (prn_char(0x0C) < 0) return -1;
  g_counters.line = 1;
  ++g_counters.page;
  return 0;
}

int prn_line_end() {
  if (prn_char('\r') < 0 || prn_char('\n') < 0) return -1;
  if (++g_counters.line == 60) return prn_form_feed();
  return 0;
}

int check_user_abort() {
  if (!key_poll()) return 0;
  if ((key_state.last_key & 0x1F) != 27) return 0;
  for (const char* p = "-Aborted by user-"; *p; ++p)
    if (prn_char(*p) < 0) return -1;
  prn_form_feed();
  return -1;
}

}  // namespace

bool epson_family() { return session.settings.printer_type <= 1; }

std::string format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

std::string blanks(int n) { return std::string(static_cast<size_t>(n < 1 ? 1 : n), ' '); }

void LabelOut::code(Code c) {
  const int type = session.settings.printer_type;
  const char* s = kProfiles[type >= 0 && type <= 3 ? type : 0].codes[static_cast<int>(c)];
  text(s);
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
  if (failed_ || aborted_) return false;
  if (printer_status() != kPrnReady) {
    failed_ = true;
    return false;
  }
  if (check_user_abort() < 0) aborted_ = true;
  return ok();
}

void set_printer_line(int n) { g_counters.line = n; }
void set_printer_page(int n) { g_counters.page = n; }
void set_record_counter(int n) { g_counters.records = n; }
int record_counter() { return g_counters.records; }
void show_record_counter() {}

void show_progress_window() {
  if (session.windows.progress.win) win_show(session.windows.progress.win, 5, 4, 1);
}
void hide_progress_window() {
  if (session.windows.progress.win) win_hide(session.windows.progress.win);
}

bool printer_ready_confirmed() { return true; }
bool printer_wait_ready() { return printer_status() == kPrnReady; }

bool load_record(db_handle db, index_handle ix) {
  char buffer[400];
  char* fields[kFieldCount + 1];
  if (db_read(db, ix, fields, buffer, sizeof buffer) != kDbSuccess) return false;
  char* const* out = field_buffers();
  for (int i = 0; i < kFieldCount; ++i) {
    std::snprintf(out[i], field_capacity(i), "%s", fields[i] ? fields[i] : "");
  }
  return true;
}

void show_engine_error() {}

}  // namespace kiv
