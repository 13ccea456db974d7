/*
 * Turns dates and times stored as text into sortable ISO form: 1/5/95 becomes 1995-01-05, and 1:07
 * pm becomes 13:07. The parsers move one position through the trimmed text, with digits stepping
 * over a number and the parser itself over the separator. Text that does not fit gives an empty
 * string, so a caller cannot tell a missing value from an unreadable one. iso_volume_date joins a
 * header's three date parts and hands them to iso_date, so both kinds of date obey the same rules.
 */
#include <cstdio>

#include "tools/kivcat/export.h"

namespace kiv::kivcat {

namespace {

constexpr int kDosEpoch = 1900;
constexpr int kTwoDigitPivot = 80;  // DOS dates begin in 1980

// The leading decimal digits of text from `at`, advancing it; -1 for none.
int digits(std::string_view text, size_t& at, size_t most) {
  // The callers ask for at most three digits, so n cannot overflow.
  int n = 0;
  size_t begin = at;
  while (at < text.size() && at - begin < most && text[at] >= '0' && text[at] <= '9')
    n = n * 10 + (text[at++] - '0');
  return at == begin ? -1 : n;
}

std::string trimmed(std::string_view s) {
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string_view::npos ? "" : std::string(s.substr(b, e - b + 1));
}

}  // namespace

bool is_number_field(Field field) {
  switch (field) {
    case kDiskno:
    case kDisktray:
    case kNoFiles:
    case kNoDir:
    case kUsed:
    case kAvail:
    case kSize:
      return true;
    default:
      return false;
  }
}

std::string iso_date(std::string_view stored) {
  const std::string text = trimmed(stored);
  size_t at = 0;
  const int month = digits(text, at, 2);
  if (at >= text.size() || text[at++] != '/') return "";
  const int day = digits(text, at, 2);
  if (at >= text.size() || text[at++] != '/') return "";
  const size_t year_at = at;
  int year = digits(text, at, 3);
  // A missing number is -1 and fails these range checks, as does anything left after the year.
  if (at != text.size() || year < 0 || month < 1 || month > 12 || day < 1 || day > 31) return "";
  // The count of digits decides, not the value: 100 is 1900 + 100 = 2000, while 95 gives 1995 and
  // 05 gives 2005.
  if (at - year_at == 3)
    year += kDosEpoch;
  else
    year += year < kTwoDigitPivot ? 2000 : kDosEpoch;
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", year, month, day);
  return out;
}

std::string iso_volume_date(const Record& header) {
  const std::string_view mo = header[kDatemo], da = header[kDateda], yr = header[kDateyr];
  if (mo.empty() && da.empty() && yr.empty()) return "";
  return iso_date(std::string(mo) + "/" + std::string(da) + "/" + std::string(yr));
}

std::string iso_time(std::string_view stored) {
  const std::string text = trimmed(stored);
  size_t at = 0;
  int hour = digits(text, at, 2);
  if (at >= text.size() || text[at++] != ':') return "";
  const int minute = digits(text, at, 2);
  if (hour < 0 || minute < 0 || minute > 59) return "";
  const std::string rest = trimmed(std::string_view(text).substr(at));
  if (rest == "pm" || rest == "PM") {
    if (hour > 12) return "";
    // The remainder handles twelve: 12 pm stays 12, 1 pm becomes 13, and below 12 am becomes 0.
    hour = hour % 12 + 12;
  } else if (rest == "am" || rest == "AM") {
    if (hour > 12) return "";
    hour %= 12;
  } else if (!rest.empty() || hour > 23) {
    return "";
  }
  char out[32];
  std::snprintf(out, sizeof out, "%02d:%02d", hour, minute);
  return out;
}

}  // namespace kiv::kivcat
