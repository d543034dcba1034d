// How Win32 reads a path before any file system sees it, as Wine 8 does it (measured; see docs/platform-notes.md):
// components at '\' and '/', a doubled separator being one; '.' and '..' resolved as text, also through
// directories that do not exist; the last component without its trailing dots and blanks, a directory
// component without one trailing dot; the characters a name may not hold; the reserved device names. Kept
// apart from any file system, so that the POSIX machine's paths and the checker's warnings follow one rule.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Platform.h"

namespace platform::names {

// What a last component names when it is a reserved device name (nul.dll, CON, com1.txt ...).
enum class Device {
  kNone,
  kNul,      // NUL: opens, reads as empty, swallows whatever is written
  kConsole,  // CON, CONIN$, CONOUT$: the process's console
  kPort,     // AUX, PRN, COM1-9, LPT1-9: a serial or parallel port
};

// The device that a last component names: its text up to the first '.' or ':', without trailing blanks, is a
// reserved name (ASCII case ignored). name, when given, receives that text as spelled.
Device DeviceOf(std::u32string_view component, std::u32string* name = nullptr);

// Characters a file name may not hold: < > " | ? * and the controls 0x01 to 0x1F.
bool IsRefused(char32_t c);
// The characters FindFirstFile takes as wildcards: '*', '?', and '>' as another '?'.
bool IsWildcard(char32_t c);

// A path read as Win32 reads it.
struct WindowsPath {
  bool absolute = false;                  // it began with a separator
  std::vector<std::u32string> directories;  // the components before the last, resolved
  std::u32string last;                    // the last component, trimmed; empty when there is none
  bool empty = false;                     // the path was empty
  bool endsInSeparator = false;           // it ended in '\' or '/'
  bool namesDirectoryItself = false;      // the last component was dots and blanks only ("...", ". ."):
                                          // the directory above it, but never as a name of its own
  bool badDirectory = false;              // a directory component holds a refused character or is three
                                          // or more dots: every call fails with 123
  bool lastRefused = false;               // the last component holds a refused character (wildcards too)
  bool lastWildcard = false;              // the last component holds a wildcard
  Device device = Device::kNone;          // the last component is a device name (read before its refused
                                          // characters, which a device name's text after '.' or ':' may hold)
  std::u32string deviceName;              // that name as spelled

  // No last component to look up: "dir\", "dir\..." or an empty path.
  bool NoName() const { return endsInSeparator || namesDirectoryItself || empty; }
};
WindowsPath ReadWindowsPath(std::u32string_view path);

// The last component of a name as Win32 stores it: without its trailing dots and blanks.
std::u32string TrimmedName(std::u32string_view component);

// --- A path in the ANSI code page, walked by its characters ----------------------------------------------------
// Win32 walks a narrow path by the characters of the code page: in 932, 936, 949 and 950 a double-byte
// character's second byte is never a separator, whatever its value (ソ is 83 5C, 表 95 5C). Every place that
// splits, joins, compares or cuts such a path (the POSIX layer, the host's dry run and its checker) finds the
// separators here, never by looking for the byte.

// The path read as Win32 reads it: decoded in codePage, then ReadWindowsPath.
WindowsPath ReadAnsiPath(std::string_view path, unsigned codePage);
// The byte offsets of the path's separators, '\' and '/' standing as characters of their own.
std::vector<std::size_t> AnsiSeparators(std::string_view path, unsigned codePage);
// The path split before its last name: the directory without the separators that end it ("a\\b" gives "a"
// and "b", "\b" gives "" and "b") and the name after the last separator; without one, no directory and the
// whole path as the name.
struct AnsiSplit {
  std::string directory;
  std::string name;
  bool separated = false;  // the path has a separator
};
AnsiSplit SplitAtLastName(std::string_view path, unsigned codePage);
// Whether the path's last character is a separator.
bool EndsInSeparator(std::string_view path, unsigned codePage);
// The path with each of its separators written as separator, as a host that separates names so writes it.
std::string WithSeparator(std::string_view path, unsigned codePage, char separator);

// How Win32 judges a path before it looks at the disk, for the calls that open or change what it names
// (CopyFile, CreateFile, DeleteFile, GetFileAttributes, SetFileAttributes, GetPrivateProfileSection): the one
// rule that the POSIX machine's calls, the host's dry run and its checker follow. FindFirstFile answers a
// refused last name as a missing one instead.
enum class NameVerdict {
  kLookUp,   // an ordinary name: the call looks it up on the disk
  kEmpty,    // an empty path: 3
  kRefused,  // a refused character in a directory or in the name, or a directory of three or more dots: 123
  kNoName,   // no name to look up ("dir\", "dir\..."): what stands at the directory answers
  kDevice,   // a device name (read before refused characters): a device, in a directory that must exist,
             // else 3 (one that Win32 refuses, badDirectory, never does)
};
NameVerdict JudgeName(const WindowsPath& path);
// The code of an empty path (3) and of a refused name (123); 0 for the verdicts the disk or a device answers.
Dword ErrorOf(NameVerdict verdict);

// What a device answers a call that opens it to read or to write: 0 for NUL; 6 for a console and 2 for a port,
// as to a process without a console on a machine without serial or parallel ports (the POSIX machine).
Dword DeviceOpenError(Device device);
// What CopyFile answers for a device as its source or its destination: NUL has no size to give as a source
// (87) and takes the copy, keeping nothing, as a destination (0); else DeviceOpenError.
Dword CopyDeviceError(Device device, bool source);

}  // namespace platform::names
