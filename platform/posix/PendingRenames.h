// The replacements that wait for the next system start, kept in <root>/pending-renames one to a line as
// "source<TAB>destination", both absolute. MoveFileEx with the delay flag appends to the list; the host reads
// it and plays the part of the next start.
//
// The list is written so that no failure leaves it unreadable or wrong: an append is one write of a whole
// line, undone when it fails, and a line cut short by a killed writer (the list's last, without its line
// break) records nothing and is cut off by the next writer. The next start applies the entries one at a time,
// each removed from the list once its move is durable, so that a start killed at any point and run again
// applies each entry once. Writers hold the list's private lock (Lock.h); readers need none.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "Platform.h"

namespace platform::posix {

// A replacement recorded for the next system start.
struct PendingRename {
  std::string source;       // the temporary file holding the new content
  std::string destination;  // the file it replaces
};

// A whole line of the list that records no replacement (no tab, an empty or relative path): kept in the list
// as it stands, for a person to look at, and never applied.
struct PendingListProblem {
  std::size_t line;  // counted from 1, in the list as it was read
  std::string text;
};

// The replacements waiting, in the order they were recorded; problems, when given, receives the lines that
// record none. Returns 0, 5 for a list that is not a regular file, or another Win32 error code.
Dword ReadPendingRenames(std::vector<PendingRename>* renames, std::vector<PendingListProblem>* problems = nullptr);

// The next system start: moves each pending source over its destination, in order, and removes each entry
// from the list once its move is durable, whatever the move gave (as at a real start, every entry is tried
// once). Each entry is moved under the list's lock of its own, so that a writer never waits for more than one
// move; entries recorded meanwhile are moved too. An entry that a start killed after its move had already
// applied counts as applied, and the journal such a start left is cleared. applied
// receives every entry with the error code of its move (0 when it was moved); problems, when given, the
// lines that stay in the list because they record no replacement. Returns 0 or the error code that kept the
// list from being read or rewritten (33 when its lock stayed held).
struct AppliedRename {
  PendingRename rename;
  Dword error;
};
Dword ApplyPendingRenames(std::vector<AppliedRename>* applied, std::vector<PendingListProblem>* problems = nullptr);

// Records that source is to replace destination at the next start. Both are host paths, made absolute
// against the working directory as the call finds it; the list is synced before it returns, and the machine
// root is created if it is missing. Returns 0 or a Win32 error code (87 for a path with a tab or a line
// break, which a line could not hold; 33 when the list's lock stayed held).
Dword AppendPendingRename(const std::string& source, const std::string& destination);

// Whether path (a host path) is the source of a pending entry, or of the entry that a killed start was
// applying: such a name must not be given to a new file, or that file would be moved in the entry's place.
// Returns 0 with *pending set, or the error code that kept the list or the journal from being read (then
// nobody can tell, and the name must not be given either).
Dword IsPendingSource(const std::string& path, bool* pending);
// The sources of every pending entry and of the entry a killed start was applying, read once, for a caller
// that looks at many names: 0 with *sources set, or IsPendingSource's error code.
Dword PendingSources(std::set<std::string>* sources);

}  // namespace platform::posix
