// The POSIX machine: one directory that stands for the Windows machine the library installs into, and its
// fixed places. The host and the tests use this header; the core sees only Platform.h. How a Windows path
// becomes a host path is in Paths.h.
//
//   <root>/spool/                  the print spooler's directories, laid out as on a fresh Windows (Wine)
//   <root>/spool/drivers/w32x86/   the printer-driver directory
//   <root>/temp/                   the temporary directory
//   <root>/registry.reg            the registry, as REGEDIT4 text (RegistryStore.h)
//   <root>/pending-renames         replacements waiting for the next system start (PendingRenames.h)
#pragma once

#include <string>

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
// Makes sure the driver directory exists. A machine without a spool directory gets the spooler's whole
// layout, as a fresh Windows has it (the drivers of other environments, colour profiles, printers, print
// processors; empty here), so that a target below w32x86\3 or beside it in drivers lands where it would
// there; a machine that has one gets the driver directory alone, as the spooler makes a missing one.
// Returns 0 or a Win32 error code.
Dword CreateSpoolerLayout();

}  // namespace platform::posix
