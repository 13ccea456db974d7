// Packed DOS dates and times in local time, and today's date.
#include <time.h>

#include <cstdio>

#include "platform/dos.h"

namespace kiv {
namespace {

constexpr int kFirstYear = 1980;
// The packed year has 7 bits, so 127 years after the first is the last that fits.
constexpr int kLastYear = kFirstYear + 127;

}  // namespace

// Year, month and day take 7, 4 and 5 bits: 15 March 1999 gives 19 * 512 + 3 * 32 + 15 = 9839.
// Nothing is masked, so the caller keeps each value in range.
uint16_t dos_pack_date(int year, int month, int day) {
  return static_cast<uint16_t>(((year - kFirstYear) << 9) | (month << 5) | day);
}

// Seconds are stored in steps of two, so an odd one is rounded down.
uint16_t dos_pack_time(int hour, int minute, int second) {
  return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

void dos_pack_host_time(int64_t unix_seconds, uint16_t& date, uint16_t& time) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm;
  // An earlier year would make the shifted difference negative and wrap into a wrong late date.
  if (!localtime_r(&t, &tm) || tm.tm_year + 1900 < kFirstYear) {
    date = dos_pack_date(kFirstYear, 1, 1);
    time = 0;
    return;
  }
  if (tm.tm_year + 1900 > kLastYear) {
    date = dos_pack_date(kLastYear, 12, 31);
    time = dos_pack_time(23, 59, 58);
    return;
  }
  date = dos_pack_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  time = dos_pack_time(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

int64_t dos_unpack_host_time(uint16_t date, uint16_t time) {
  struct tm tm{};
  tm.tm_year = (date >> 9) + kFirstYear - 1900;
  // A zero date gives month -1 and day 0, which mktime normalises to 30 November 1979.
  tm.tm_mon = ((date >> 5) & 15) - 1;
  tm.tm_mday = date & 31;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 63;
  tm.tm_sec = (time & 31) * 2;
  // Lets mktime work out whether daylight saving time applied.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

void dos_get_date(int& year, int& month, int& day) {
  time_t now = ::time(nullptr);
  struct tm tm{};
  localtime_r(&now, &tm);
  year = tm.tm_year + 1900;
  month = tm.tm_mon + 1;
  day = tm.tm_mday;
}

std::string dos_date_text() {
  int y, m, d;
  dos_get_date(y, m, d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", m % 100, d % 100, y % 100);
  return buf;
}

}  // namespace kiv
