// The registry as REGEDIT4 text: the line REGEDIT4, a blank line, then each key as [HKEY_LOCAL_MACHINE\...]
// followed by its values and a blank line. Kept apart from any file system, so that the posix backend's
// store, the host on either platform, the tests and the fuzzers read, write and show values by one set of
// rules. Key and value names are text in the ANSI code page (a double-byte character's second byte is never a
// separator); they compare without regard to case as Windows compares them (CaseFold.h) and keep the case in
// which they were first written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Platform.h"

namespace platform::registry {

struct Value {
  std::string name;  // "" is the key's default value, written @
  Dword type;
  std::string data;  // the bytes as stored
};

struct KeyData {
  std::string path;  // from the root's name, e.g. HKEY_LOCAL_MACHINE\SOFTWARE
  std::vector<Value> values;

  // The value of that name, compared without regard to case, or nullptr.
  Value* FindValue(std::string_view name);
};

class Store {
 public:
  std::vector<KeyData>& keys() { return keys_; }
  const std::vector<KeyData>& keys() const { return keys_; }
  KeyData* Find(std::string_view path);
  const KeyData* Find(std::string_view path) const;
  // The key, created with every missing key on its path; created tells whether anything was new.
  KeyData& Create(std::string_view path, bool* created);

 private:
  std::vector<KeyData> keys_;
};

// Parses REGEDIT4 text (LF or CRLF line ends; an empty text is an empty store). A key whose header appears
// twice is one key; a value named twice in a key is the later line, name and all. False with the 1-based line
// of the first problem in errorLine.
bool ParseRegistryText(std::string_view text, Store* store, std::size_t* errorLine);
// The text of a store, keys in tree order (parents first, names compared without case), CRLF line ends.
std::string FormatRegistryText(const Store& store);

// A sub-key path as Windows reads it (RegCreateKey): split at '\\' (never at a double-byte character's second
// byte), empty components skipped, so that a doubled or trailing separator names no key, each component as
// Windows keeps it once through UTF-16 (codepage::RoundTrip). Returns 0 with the components joined by '\\' in
// relative, or 161 for a path that begins with '\\', 87 for a component longer than 256 characters and 234 for
// a path longer than the 260 characters one narrow call converts.
Dword ReadKeyPath(std::string_view subKey, std::string* relative);

// A value's data as the store writes it after the '=': "dword:00000003" for a four-byte REG_DWORD, a quoted
// text ("Front tray", '\' and '"' escaped by '\') for a REG_SZ without CR, LF or NUL, else the bytes in hex,
// "hex:01,02" for REG_BINARY and "hex(7):61,00" for any other type. The one form in which values are shown.
std::string FormatValueData(Dword type, std::string_view data);

}  // namespace platform::registry
