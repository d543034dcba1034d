// The replacements that wait for the next system start, kept in <root>/pending-renames one to a line as
// "source<TAB>destination". MoveFileEx with the delay flag appends to the list; the host reads it and plays the
// part of the next start.
#pragma once

#include <string>
#include <vector>

#include "Platform.h"

namespace platform::posix {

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

// Records that source is to replace destination (host paths) at the next start, the list synced to disk
// before it returns; the machine root is created if it is missing. Returns 0 or a Win32 error code.
Dword AppendPendingRename(const std::string& source, const std::string& destination);

}  // namespace platform::posix
