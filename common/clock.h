// The system clock as the programs see it: the date text "mm-dd-yyyy" and
// the time of day with hundredths.
#pragma once

#include <string>

namespace velkorin {

struct ClockReading {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockReading Now() = 0;
};

// Local time from the host (libfaketime in tests moves it).
class SystemClock : public Clock {
 public:
  ClockReading Now() override;
};

// "mm-dd-yyyy"
std::string DateText(const ClockReading& reading);

}  // namespace velkorin
