// What a writer killed at work leaves in the machine, and its removal by a later run: a temporary file
// OSTxxxx.tmp that no pending replacement names (the writer died before it recorded it, or before it removed
// one whose copy failed), and a side name .customcheck-... (Paths.h, SideName) in the temporary or the driver
// directory (in the root, the store's and the list's fixed side names are taken over by their next writer). Only names of the library's own patterns are removed, and only what no
// live writer holds: a side name is locked by its writer from its creation until it is placed (NewFile.h),
// and a writer holds temp.lock shared from its first temporary file until its run ends, so that the
// temporary files are looked at only under that lock taken exclusively, when no writer has one at work.
#pragma once

#include <string_view>

#include "MachineRoot.h"
#include "Platform.h"

namespace platform::posix {

// Whether a name is one GetTempFileName gives with the library's prefix: "OST", one to four lowercase hex
// digits, ".tmp".
bool IsTemporaryFileName(std::string_view name);

// Called before a temporary file is made in the machine's temporary directory: holds the machine's temp.lock
// shared (a bounded wait, as for any lock) until ReleaseTempFiles, so that no run removes this writer's
// temporary files while it works with them. Returns 0, or the Win32 error code when the lock cannot be had.
Dword HoldTempFiles();
// Lets go of it: at the end of a run (its temporary files are recorded or removed by then), or at the start
// of one, for what a run that never ended held.
void ReleaseTempFiles();

// Removes what killed writers left in one of the machine's directories: the side names no writer holds
// there and, in the temporary directory and while no writer has temporary files at work (else a later run
// does it), the temporary files that no pending entry and no restart's journal names. Quiet: what cannot be
// removed stays for a later run. GetTempPath calls it for the temporary directory, GetPrinterDriverDirectory
// for the driver directory, as a run takes each up.
void RemoveLeftovers(Place directory);

}  // namespace platform::posix
