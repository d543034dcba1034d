// What the host can see of the machine: files, pending replacements and registry values, read the same way
// before and after an install so that its report tells what is on disk and in the registry. Every lookup goes
// through the platform layer's own operations, so that the host finds a name exactly as the library does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform.h"
#ifndef _WIN32
#include "posix/MachineRoot.h"
#endif

namespace customcheck::tool {

#ifndef _WIN32
// A fixed place of the POSIX machine, for a command that has settled its root first; "" without one.
std::string PlaceOf(platform::posix::Place place);
#endif

struct FileState {
  bool exists = false;
  bool directory = false;
  bool readOnly = false;
  std::uint64_t size = 0;
  std::uint64_t lastWrite = 0;  // 100-nanosecond units since 1601
};

// A path as the library forms it (Windows style), looked up as the library looks it up.
FileState StatFile(const std::string& path);
// True when such a path names a directory, as GetFileAttributes tells it: "." and ".." too, and the working
// directory's own folder however it is spelled.
bool IsDirectory(const std::string& path);

struct Replacement {
  std::string source;
  std::string destination;
};
std::vector<Replacement> PendingReplacements();

struct ValueState {
  bool found = false;
  platform::Dword type = 0;
  std::string data;
  bool operator==(const ValueState& other) const {
    return found == other.found && type == other.type && data == other.data;
  }
};
// Values below HKEY_LOCAL_MACHINE, each named by its key's path and its own name, in one reading of the
// registry however many there are; in the order asked for.
struct ValueName {
  std::string keyPath;
  std::string name;
};
std::vector<ValueState> ReadValues(const std::vector<ValueName>& names);
// A value's data as the registry's text form writes it: "dword:00000003", "\"Front tray\"" or "hex(7):..".
std::string FormatValueData(platform::Dword type, const std::string& data);
// FormatValueData of a value that was read, or "(none)".
std::string DescribeValue(const ValueState& value);
// 0 when the registry can be read, else the error code that a write to it would meet first.
platform::Dword RegistryReadable();

// The printer-driver directory as the library gets it (in the code page), or "" when it cannot be had; the
// temporary directory, ending in its separator.
std::string DriverDirectory();
std::string TempDirectory();
// The path this system's own file functions take for a path as the library forms it.
std::string NativePath(const std::string& path);
// A path in the form in which the platform compares names: two paths name the same file when theirs are equal.
std::string PathKey(const std::string& path);
bool SamePath(const std::string& a, const std::string& b);
// True when another process holds the file in use, so that a copy over it would wait for the next start.
bool InUse(const std::string& path);
// A last-write time as "2024-05-01 12:00:00 UTC".
std::string FormatTime(std::uint64_t fileTime);

}  // namespace customcheck::tool
