// Conversions between a FileTime, the 64-bit count of 100-nanosecond units it holds, and Unix time (seconds
// and nanoseconds since 1970-01-01 UTC). Pure arithmetic and the same on every platform, so that the posix
// backend, the host and the tests turn one time into another in one way.
#pragma once

#include <cstdint>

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

}  // namespace platform
