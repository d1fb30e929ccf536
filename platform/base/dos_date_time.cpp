/*
 * Compares a time's local calendar year with the DOS limits and, outside them, builds the nearer
 * limit through mktime in the same zone.
 */
#include "platform/base/dos_date_time.h"

namespace velkorin::dos {
namespace {

constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2107;

std::time_t LocalTime(int year, int month, int day, int hour, int minute,
                      int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // Negative lets mktime work out whether daylight saving applies on that date.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

}  // namespace

std::time_t ClampToDosRange(std::time_t when) {
  std::tm local{};
  // A time the host cannot break down lies billions of years away.
  const bool known = localtime_r(&when, &local) != nullptr;
  const int year = local.tm_year + 1900;
  // Without a breakdown the year means nothing, so the sign of `when` picks the end.
  if (known ? year < kFirstYear : when < 0) {
    return LocalTime(kFirstYear, 1, 1, 0, 0, 0);
  }
  if (!known || year > kLastYear) {
    return LocalTime(kLastYear, 12, 31, 23, 59, 58);
  }
  return when;
}

}  // namespace velkorin::dos
