// A registry value's line in REGEDIT4 text ("name"=data), written and read: the pieces that the store's reader
// and writer (RegistryText.cpp) and the one formatting of a value's data share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform.h"

namespace platform::registry {

// Appends number as digits hexadecimal digits, lower case.
void AppendHexNumber(std::string* out, std::uint32_t number, int digits);
// Appends a value's line: "name" (or @ for the default value), '=' and its data as FormatValueData gives it.
void AppendValueLine(std::string* out, std::string_view name, Dword type, std::string_view data);
// Reads a quoted text at text[*at], which must be '"', and advances past the closing quote. out is a view of
// the text itself where the quoted text has no escapes, else of scratch, which holds it without them.
bool ParseQuoted(std::string_view text, std::size_t* at, std::string* scratch, std::string_view* out);
// Reads a value's data after the '='; data is a view of the text or of scratch.
bool ParseData(std::string_view text, Dword* type, std::string* scratch, std::string_view* data);
// The value of a hex digit, or -1.
int HexDigit(char c);

}  // namespace platform::registry
