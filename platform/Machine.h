// What the host and the tests see of the machine the library installs into, beside the operations the core
// calls (Platform.h): its places, the listing of a directory, registry values, the replacements waiting for the
// next start, whether a file is in use. One interface with a file in each backend (posix/Machine.cpp,
// win32/Machine.cpp), as the operations have, so that a caller never asks which machine it looks at. Looking
// changes nothing; the core never includes this header.
//
// A path "as the library names it" is Windows style in the ANSI code page, as the core forms paths; a "native"
// path is what this system's own file functions take (posix: UTF-8, '/' between names; win32: the same text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform.h"

namespace platform::machine {

// --- Places and paths ---------------------------------------------------------------------------------------

// True on the POSIX machine, which keeps the machine in a root of its own (the host's --root, show, restart);
// false on Windows, whose machine is the system itself.
#ifdef _WIN32
constexpr bool kHasMachineRoot = false;
#else
constexpr bool kHasMachineRoot = true;
#endif

// The printer-driver directory as the library gets it, or "" when it cannot be had. posix: where the layer
// keeps it, without making it.
std::string DriverDirectory();
// The temporary directory, ending in its separator, or "" when it cannot be had. posix: without making it.
std::string TempDirectory();
// A path as the library names it, as this system's own file functions take it. posix: the host path it stands
// for, each missing name found without regard to case as the layer finds it.
std::string NativePath(const std::string& path);
// A name in the ANSI code page as this system's own file functions take it (posix: in UTF-8).
std::string NativeName(const std::string& ansiName);
// The code page in which this system's own file functions spell names (posix: UTF-8; win32: the ANSI code
// page).
unsigned NativeCodePage();
// The separator this system's own file functions put between names.
#ifdef _WIN32
constexpr char kNativeSeparator = '\\';
#else
constexpr char kNativeSeparator = '/';
#endif
// The length of a path as the library names it once it is made absolute from the working directory, as
// GetFullPathName makes it, in UTF-16 units: what the profile reader must fit in a path buffer.
std::size_t FullPathLength(const std::string& path);
// A path as the library names it, in the form in which the platform compares names: two paths name the same
// file when theirs are equal.
std::string PathKey(const std::string& path);
bool SamePath(const std::string& a, const std::string& b);

// --- Files --------------------------------------------------------------------------------------------------

// An entry of a directory: its name as this system's own file functions spell it (posix: the bytes on the
// disk; win32: in the ANSI code page), and what stands there; an entry that cannot be looked at has only its
// name.
struct Entry {
  std::string name;
  bool directory = false;
  bool readOnly = false;
  std::uint64_t size = 0;
  std::uint64_t lastWrite = 0;  // 100-nanosecond units since 1601
};
// The entries of a directory named natively, "." and ".." left out, in the byte order of their names; none
// when it cannot be read.
std::vector<Entry> ListDirectory(const std::string& nativeDirectory);

// Reads the whole of a file named as the library names it into bytes. False for anything but a regular file (a
// directory, a FIFO, a device), which is never waited on, and for a file that cannot be read.
bool ReadRegularFile(const std::string& path, std::string* bytes);

// Whether another process holds a file (named as the library names it) in use, so that a copy over it would
// wait for the next start. posix: the rule of the backend's CopyFile, a flock() lock held on it.
bool InUse(const std::string& path);

// Holds a file (named natively) in use while it lives, as another program would, so that the library's copy
// over it waits for the next start: open without sharing (posix: a flock() lock) or, with kMapped, mapped
// into memory (posix: as kOpen; the POSIX machine knows no mapping). As one reader of a list file meets
// another: kSharingReads, open sharing reads (posix: a shared lock, as kOpen), which lets the list's readers
// through; kSharingNothing, open without sharing (posix: an exclusive lock), which keeps them out.
class FileHold {
 public:
  enum class How { kOpen, kMapped, kSharingReads, kSharingNothing };
  explicit FileHold(const std::string& nativePath, How how = How::kOpen);
  ~FileHold();
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;
  bool held() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// --- The registry -------------------------------------------------------------------------------------------

// A value as the registry holds it; a REG_SZ's data without the NUL that Windows may keep after it.
struct Value {
  bool found = false;
  Dword type = 0;
  std::string data;
  bool operator==(const Value& other) const {
    return found == other.found && type == other.type && data == other.data;
  }
};
// A value below HKEY_LOCAL_MACHINE: its key's path (empty components name no key, as RegCreateKey reads it)
// and its own name.
struct ValueName {
  std::string keyPath;
  std::string name;
};
// The values asked for, in that order, in one reading of the registry however many there are. Returns 0, or
// the error code of a registry that cannot be read, every value then not found.
Dword ReadValues(const std::vector<ValueName>& names, std::vector<Value>* values);
// Whether the key at keyPath below HKEY_LOCAL_MACHINE exists (false too when the registry cannot be read).
bool KeyExists(const std::string& keyPath);
// 0 when the registry can be read whole, else the error code that a write to it would meet first. win32: 0.
Dword RegistryReadable();

// A key and its values, in the order the registry lists them.
struct KeyValues {
  std::string path;  // from HKEY_LOCAL_MACHINE; posix: spelled as the store keeps it
  struct Named {
    std::string name;
    Dword type;
    std::string data;
  };
  std::vector<Named> values;
};
// The key at keyPath below HKEY_LOCAL_MACHINE and every key below it, with their values: posix in the store's
// order (keys as first written), win32 each key before its sub-keys. Returns 0, or the error code of a
// registry that cannot be read.
Dword ListKeys(const std::string& keyPath, std::vector<KeyValues>* keys);

// --- Replacements at the next start -------------------------------------------------------------------------

// A replacement waiting for the next system start, both paths as the library names them.
struct Replacement {
  std::string source;       // the temporary file that holds the new content
  std::string destination;  // the file it replaces
};
// The replacements waiting, in the order they were recorded. Returns 0, or the error code that kept them from
// being read (then none).
Dword ReadPendingReplacements(std::vector<Replacement>* pending);

}  // namespace platform::machine
