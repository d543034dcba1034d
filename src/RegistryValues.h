// Recording the listed registry values: one key below DriverKeyPath per entry of CustomRegList and one named
// value in it, a 32-bit number or a text.
#pragma once

#include "ListFile.h"

namespace customcheck {

class RunObserver;

// The fixed key below HKEY_LOCAL_MACHINE under which every value is recorded; its trailing backslash
// separates it from an entry's sub-key.
constexpr char DriverKeyPath[] = "SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0\\";

// Writes CustomRegList from entry 0 until an entry whose value name is "0", or through the terminator entry.
// Returns 1, or 0 at the first failure after showing its message. An observer, when given, is told of each
// entry before it is written.
int WriteCustomKey(RunObserver* observer = nullptr);

// The entries of a registry table that the writer writes: from entry 0 up to, not including, the first whose
// value name is "0", and never past the terminator entry, which is written itself when its value name is not
// "0". Every reader of a table (the writer, the dry run, the host's report, the checker) counts them here.
std::size_t WrittenEntriesOf(const CustomRegEntry* table, std::size_t entries = kTableEntries);

}  // namespace customcheck
