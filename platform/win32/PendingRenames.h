// The replacements that wait for the next system start on Windows: the pairs of PendingFileRenameOperations
// below the Session Manager's key, where MoveFileEx with the delay flag records them. Read by the host and the
// tests, as the posix machine's list is read through posix/PendingRenames.h.
#pragma once

#include <string>
#include <vector>

#include "Platform.h"

namespace platform::win32 {

// A replacement recorded for the next system start, both paths without their "\??\" prefix.
struct PendingRename {
  std::string source;       // the temporary file holding the new content
  std::string destination;  // the file it replaces, without the "!" that lets the start replace it
};

// The replacements waiting, in the order they were recorded: none when the value is missing. Returns 0, or
// the Win32 error code that kept the value from being read.
Dword ReadPendingRenames(std::vector<PendingRename>* renames);

}  // namespace platform::win32
