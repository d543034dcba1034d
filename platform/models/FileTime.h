// Conversions between a FileTime, the 64-bit count of 100-nanosecond units it holds, and Unix time (seconds
// and nanoseconds since 1970-01-01 UTC). Pure arithmetic and the same on every platform, so that the posix
// backend, the host and the tests turn one time into another in one way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "Platform.h"

namespace platform {

// A FileTime counts 100-nanosecond units.
constexpr std::uint64_t kFileTimeUnitsPerSecond = 10000000;
constexpr long kNanosecondsPerFileTimeUnit = 100;
// Seconds from 1601-01-01, where a FileTime starts, to 1970-01-01, where Unix time starts.
constexpr long long kSecondsFrom1601To1970 = 11644473600LL;

// A point in Unix time; nanoseconds lies in [0, 1e9).
struct UnixTime {
  long long seconds;
  long nanoseconds;
};

constexpr std::uint64_t FileTimeUnits(const FileTime& time) {
  return (static_cast<std::uint64_t>(time.highDateTime) << 32) | time.lowDateTime;
}

constexpr FileTime FileTimeFromUnits(std::uint64_t units) {
  return FileTime{static_cast<Dword>(units & 0xFFFFFFFFu), static_cast<Dword>(units >> 32)};
}

// The units of a Unix time, nanoseconds cut to whole units. A time before 1601 is 0, the earliest a FileTime
// holds.
constexpr std::uint64_t FileTimeUnitsFromUnix(long long seconds, long nanoseconds) {
  long long units = (seconds + kSecondsFrom1601To1970) * static_cast<long long>(kFileTimeUnitsPerSecond) +
                    nanoseconds / kNanosecondsPerFileTimeUnit;
  return units < 0 ? 0 : static_cast<std::uint64_t>(units);
}

constexpr FileTime FileTimeFromUnix(long long seconds, long nanoseconds) {
  return FileTimeFromUnits(FileTimeUnitsFromUnix(seconds, nanoseconds));
}

// The Unix time of a count of units; a time before 1970 has negative seconds.
constexpr UnixTime UnixTimeFromUnits(std::uint64_t units) {
  return UnixTime{static_cast<long long>(units / kFileTimeUnitsPerSecond) - kSecondsFrom1601To1970,
                  static_cast<long>(units % kFileTimeUnitsPerSecond) * kNanosecondsPerFileTimeUnit};
}

// A count of units as "2024-05-01 12:00:00 UTC", by the proleptic Gregorian calendar, seconds cut.
inline std::string UtcText(std::uint64_t units) {
  constexpr long long kSecondsPerDay = 86400;
  const long long seconds = static_cast<long long>(units / kFileTimeUnitsPerSecond) - kSecondsFrom1601To1970;
  long long days = seconds / kSecondsPerDay;
  long long of = seconds % kSecondsPerDay;
  if (of < 0) {
    of += kSecondsPerDay;
    --days;
  }
  // The civil date of a count of days since 1970-01-01, in eras of 400 years from 0000-03-01.
  const long long shifted = days + 719468;
  const long long era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const long long dayOfEra = shifted - era * 146097;
  const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long monthFromMarch = (5 * dayOfYear + 2) / 153;
  const long long day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  const long long month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld UTC", year, month, day, of / 3600,
                of / 60 % 60, of % 60);
  return text;
}

}  // namespace platform
