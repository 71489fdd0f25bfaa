/*
 * Turns a date and time into text by walking a letter pattern, without using the system's locale.
 * ComposeTimeStamp calls FormatDateTime once for the date and, unless the time is midnight, once
 * more for the time. Every call works only on its arguments, so no state is shared and calls may
 * come in any order.
 */
#include "time_stamp.h"

#include <cstdio>

namespace efin {
namespace {

// Pads with zeros on the left up to `width` but does not cut: 7 with width 2 gives "07", 2016 with
// width 2 stays "2016".
std::string Number(int value, std::size_t width) {
  std::string s = std::to_string(value);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

}  // namespace

std::string FormatDateTime(const LocalDateTime& at, std::string_view pattern) {
  std::string out;
  const bool twelveHour = pattern.find_first_of("aA") != std::string_view::npos;
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    std::size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    switch (c) {
      case '\'': {
        // Two quotes in a row give one literal quote. A quote that is not closed takes the rest of
        // the pattern as text.
        const std::size_t end = pattern.find('\'', i + 1);
        if (end == i + 1) {
          out += '\'';
        } else {
          out.append(pattern.substr(
              i + 1, (end == std::string_view::npos ? pattern.size() : end) - i - 1));
        }
        i = end == std::string_view::npos ? pattern.size() : end + 1;
        continue;
      }
      case 'd':
        out += Number(at.day, run >= 2 ? 2 : 1);
        break;
      case 'M':
        out += Number(at.month, run >= 2 ? 2 : 1);
        break;
      case 'y':
        // Four or more letters give the full year; fewer give two digits, so 2016 becomes "16" and
        // 2005 "05".
        out += run >= 4 ? Number(at.year, 4) : Number(at.year % 100, 2);
        break;
      case 'H':
        out += Number(at.hour, run >= 2 ? 2 : 1);
        break;
      case 'h': {
        int h = at.hour;
        // On the 12-hour clock 0 and 12 both show as 12, and 13 shows as 1.
        if (twelveHour) h = h % 12 == 0 ? 12 : h % 12;
        out += Number(h, run >= 2 ? 2 : 1);
        break;
      }
      case 'm':
        out += Number(at.minute, run >= 2 ? 2 : 1);
        break;
      case 's':
        out += Number(at.second, run >= 2 ? 2 : 1);
        break;
      case 'A':
      case 'a':
        out += at.hour < 12 ? (c == 'A' ? "AM" : "am") : (c == 'A' ? "PM" : "pm");
        // A following P belongs to the marker, so "AP" is consumed as one and leaves no stray
        // letter.
        if (i + 1 < pattern.size() && (pattern[i + 1] == 'P' || pattern[i + 1] == 'p'))
          run = 2;
        else
          run = 1;
        break;
      case 't':
        while (!out.empty() && out.back() == ' ') out.pop_back();
        break;
      default:
        out.append(run, c);
        break;
    }
    i += run;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string ComposeTimeStamp(const LocalDateTime& at, std::string_view shortDateFormat,
                             std::string_view longTimeFormat) {
  std::string stamp = FormatDateTime(at, shortDateFormat);
  if (at.hour != 0 || at.minute != 0 || at.second != 0)
    stamp += " " + FormatDateTime(at, longTimeFormat);
  return stamp;
}

}  // namespace efin
