// The POSIX machine: one directory that stands for the Windows machine the library installs into, and its
// fixed places. The host and the tests use this header; the core sees only Platform.h. How a Windows path
// becomes a host path is in Paths.h.
//
//   <root>/spool/drivers/w32x86/   the printer-driver directory
//   <root>/temp/                   the temporary directory
//   <root>/registry.reg            the registry, as REGEDIT4 text
//   <root>/pending-renames         replacements waiting for the next system start
#pragma once

#include <string>
#include <vector>

#include "Platform.h"

namespace platform::posix {

// $CUSTOMCHECK_ROOT when set and not empty, else ${XDG_DATA_HOME:-$HOME/.local/share}/customcheck. Read at
// each call, so that a host or a test may change it between calls.
std::string MachineRoot();
std::string DriverDirectory();     // without a trailing '/'
std::string TempDirectory();       // with a trailing '/'
std::string RegistryStorePath();
std::string PendingRenamesPath();

// Creates path and its missing parents (mode 0755). Returns 0 or a Win32 error code.
Dword CreateDirectories(const std::string& path);

// A replacement recorded for the next system start.
struct PendingRename {
  std::string source;       // the temporary file holding the new content
  std::string destination;  // the file it replaces
};

// The replacements waiting, in the order they were recorded. Returns 0 or a Win32 error code.
Dword ReadPendingRenames(std::vector<PendingRename>* renames);

// The next system start: moves each pending source over its destination, in order, and empties the list.
// applied receives every entry with the error code of its move (0 when it was moved). Returns 0 or the
// error code that kept the list from being read or emptied.
struct AppliedRename {
  PendingRename rename;
  Dword error;
};
Dword ApplyPendingRenames(std::vector<AppliedRename>* applied);

}  // namespace platform::posix
