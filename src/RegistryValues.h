// Recording the listed registry values: one key below DriverKeyPath per entry of CustomRegList and one named
// value in it, a 32-bit number or a text.
#pragma once

#include "ListFile.h"

namespace customcheck {

// The fixed key below HKEY_LOCAL_MACHINE under which every value is recorded; its trailing backslash
// separates it from an entry's sub-key.
constexpr char DriverKeyPath[] = "SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0\\";

// Writes CustomRegList from entry 0 until an entry whose value name is "0", or through the terminator entry.
// Returns 1, or 0 at the first failure after showing its message.
int WriteCustomKey();

}  // namespace customcheck
