/*
 * Splits the host's local time into calendar fields and formats a reading's date as text.
 */
#include "common/clock.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>

namespace velkorin {

ClockReading SystemClock::Now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::time_t seconds = tv.tv_sec;
  std::tm local{};
  localtime_r(&seconds, &local);
  ClockReading r;
  r.year = local.tm_year + 1900;
  r.month = local.tm_mon + 1;
  r.day = local.tm_mday;
  r.hour = local.tm_hour;
  r.minute = local.tm_min;
  r.second = local.tm_sec;
  // Cut, not rounded: 999999 microseconds give 99, so the value stays within two digits.
  r.hundredths = static_cast<int>(tv.tv_usec / 10000);
  return r;
}

std::string DateText(const ClockReading& r) {
  char text[16];
  // The remainders bound each field's width, so the text fits the buffer.
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", r.month % 100, r.day % 100,
                r.year % 10000);
  return text;
}

}  // namespace velkorin
