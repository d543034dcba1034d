// The POSIX machine: one directory that stands for the Windows machine the library installs into, and its
// fixed places. The host and the tests use this header; the core sees only Platform.h. How a Windows path
// becomes a host path is in Paths.h.
//
//   <root>/spool/drivers/w32x86/   the printer-driver directory
//   <root>/temp/                   the temporary directory
//   <root>/registry.reg            the registry, as REGEDIT4 text (RegistryStore.h)
//   <root>/pending-renames         replacements waiting for the next system start (PendingRenames.h)
//   <root>/*.lock                  the writers' locks (Lock.h), private to the machine's owner
#pragma once

#include <string>

#include "Platform.h"

namespace platform::posix {

// $CUSTOMCHECK_ROOT when set and not empty, else $XDG_DATA_HOME/customcheck when that is an absolute path (a
// relative one is ignored, as the XDG base directories say), else $HOME/.local/share/customcheck; "" when
// none of these can be had (HOME unset or empty). Always absolute: a relative value is joined to the working
// directory of the first call that sees it, and later calls that see the same value get the same root, so
// that nothing recorded in the machine depends on where a process happens to stand later. Read at each
// call, so that a host or a test may change it between calls.
std::string MachineRoot();
// Why MachineRoot() is "": a sentence for the host to show, or "" when there is a root.
std::string MachineRootProblem();
// The fixed places below the root; each is "" when MachineRoot() is.
std::string DriverDirectory();     // without a trailing '/'
std::string TempDirectory();       // with a trailing '/'
std::string RegistryStorePath();
std::string PendingRenamesPath();
// The lock file of one of the machine's writers ("registry", "pending-renames").
std::string LockPath(const std::string& name);

// path made absolute against the working directory, as it stands ("" stays "").
std::string AbsolutePath(const std::string& path);

// Creates path and its missing parents (mode 0755). Returns 0 or a Win32 error code; 3 for an empty path (no
// machine root).
Dword CreateDirectories(const std::string& path);

}  // namespace platform::posix
