#include "catalog/mode_line.h"

#include <cstdio>
#include <string>

#include "catalog/errors.h"
#include "catalog/session.h"
#include "screen/screen.h"

namespace kiv {

namespace {

constexpr int kCountWidth = 7;
constexpr int kSpinnerCol = 76, kSpinnerRow = 23;

}  // namespace

int32_t show_mode_line(int32_t count, const char* mode) {
  scr_printf(0, 0, clr_black, clr_light_cyan, "Current mode=%5.5s│", mode ? mode : "");
  // The count is shown zero-filled to seven places.
  std::string digits = std::to_string(count);
  if (digits.size() > kCountWidth) digits.resize(kCountWidth);
  digits.insert(0, kCountWidth - digits.size(), '0');
  scr_printf(19, 0, clr_black, clr_light_cyan, "%-24.24s = OPENED│%s records in database",
             session.settings.db_base_path, digits.c_str());
  return count;
}

namespace {

constexpr int32_t kRecordsPerKeyPoll = 64;  // a poll asks the terminal; once a record would slow the count

// Reads waiting keys; true when one of them is Esc. Others are dropped, as
// in every long run that Esc can stop.
bool esc_waiting() {
  bool esc = false;
  while (key_poll()) esc = esc || key_state.last_key == kKeyEsc;
  return esc;
}

int32_t walk_count(bool esc_stops) {
  static const char kSpin[] = {'\\', '|', '/', '-'};
  int32_t count = 0;
  int r = db_first(session.catalog_db, session.ix.by_disk);
  while (r == kDbSuccess) {
    ++count;
    scr_printf(kSpinnerCol, kSpinnerRow, clr_black, clr_bright_white, "[%1c]", kSpin[(count - 1) % 4]);
    console_update_if_due();
    if (esc_stops && count % kRecordsPerKeyPoll == 1 && esc_waiting()) return -1;
    r = db_next(session.catalog_db, session.ix.by_disk);
  }
  if (r == kDbFailure) engine_error_window();
  return count;
}

}  // namespace

int32_t count_records() { return walk_count(false); }

int32_t count_records_until_esc() { return walk_count(true); }

}  // namespace kiv
