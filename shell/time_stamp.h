#pragma once

#include <string>
#include <string_view>

namespace efin {

struct LocalDateTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
};

// Formats with date and time patterns in the usual letters: d dd M MM yy yyyy, h hh H HH (12 or
// 24 hours), m mm, s ss, AP ap, text in single quotes. Time-zone letters (t) are left out with
// the blanks before them, since the log shows local time without a zone.
std::string FormatDateTime(const LocalDateTime& at, std::string_view pattern);

// The log's time stamp: short date, a blank and long time; at exactly 00:00:00 the date alone.
std::string ComposeTimeStamp(const LocalDateTime& at, std::string_view shortDateFormat,
                             std::string_view longTimeFormat);

}  // namespace efin
