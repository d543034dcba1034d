// Recording the listed registry values: one key below DriverKeyPath per entry of CustomRegList and one named
// value in it, a 32-bit number or a text.
#pragma once

#include "ListFile.h"
#include "Platform.h"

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

// A number value's data: four bytes, lowest first, whatever the host's byte order.
constexpr platform::Dword kDwordBytes = 4;

// What the writer records for an entry, as it passes it to RegSetValueEx: a kind of exactly "0" a REG_DWORD of
// the number's four bytes (into number), any other a REG_SZ of the text without its NUL. The writer and every
// report of what it writes take the type and the bytes from here.
struct RecordedValue {
  platform::Dword type;
  const unsigned char* data;
  platform::Dword size;
};
RecordedValue RecordedValueOf(const CustomRegEntry& entry, unsigned char (&number)[kDwordBytes]);

}  // namespace customcheck
