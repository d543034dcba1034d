// The POSIX machine: one directory that stands for the Windows machine the library installs into, and its
// fixed places. The host and the tests use this header; the core sees only Platform.h. How a Windows path
// becomes a host path is in Paths.h.
//
//   <root>/spool/                  the print spooler's directories, laid out as on a fresh Windows (Wine)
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

// The machine's fixed places below its root.
enum class Place {
  kRoot,               // the root itself
  kSpool,              // spool, the print spooler's directories
  kDriverDirectory,    // spool/drivers/w32x86, without a trailing '/'
  kTempDirectory,      // temp/, with a trailing '/'
  kRegistryStore,      // registry.reg
  kPendingRenames,     // pending-renames
  kPendingJournal,     // pending-renames.applying, the entry a restart is moving
  kRegistryLock,       // registry.lock, the registry writers' lock
  kPendingRenamesLock, // pending-renames.lock, the pending list's writers' lock
  kTempFilesLock,      // temp.lock, held shared by writers with temporary files at work (Leftovers.h)
  kNamesLock,          // names.lock, held by a writer while it places a new name (Paths.h, NamePlacing)
};
// The host path of place: 0 with *path set, or with *path untouched 3 (path not found) when there is no
// machine root and 5 (access denied) when the place or the way down to it cannot be trusted (Trust.h: another
// user's, writable by others, or reached through a link). This is the only function that forms a path below
// the root, so that nothing is ever made relative to an empty one (which would be the file system's own root).
Dword PlacePath(Place place, std::string* path);
// Where place lies below the root, its components separated by '/' ("" for the root itself).
std::string PlaceBelowRoot(Place place);

// path made absolute against the working directory, as it stands ("" stays "").
std::string AbsolutePath(const std::string& path);

// Creates path and its missing parents (mode 0755). Returns 0 or a Win32 error code; 3 for an empty path.
Dword CreateDirectories(const std::string& path);
// Makes sure the driver directory exists. A machine without a spool directory gets the spooler's whole
// layout, as a fresh Windows has it (the drivers of other environments, colour profiles, printers, print
// processors; empty here), so that a target below w32x86\3 or beside it in drivers lands where it would
// there; a machine that has one gets the driver directory alone, as the spooler makes a missing one.
// Returns 0 or a Win32 error code; 3 when there is no machine root.
Dword CreateSpoolerLayout();

}  // namespace platform::posix
