// The registry of the posix machine, kept in <root>/registry.reg as REGEDIT4 text: the line REGEDIT4, a blank
// line, then each key as [HKEY_LOCAL_MACHINE\...] followed by its values and a blank line. Key and value
// names compare without regard to case and keep the case in which they were first written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Platform.h"

namespace platform::posix {

struct RegistryValue {
  std::string name;  // "" is the key's default value, written @
  Dword type;
  std::string data;  // the bytes as stored
};

struct RegistryKeyData {
  std::string path;  // from the root's name, e.g. HKEY_LOCAL_MACHINE\SOFTWARE
  std::vector<RegistryValue> values;
};

class RegistryStore {
 public:
  std::vector<RegistryKeyData>& keys() { return keys_; }
  const std::vector<RegistryKeyData>& keys() const { return keys_; }
  RegistryKeyData* Find(std::string_view path);
  const RegistryKeyData* Find(std::string_view path) const;
  // The key, created with every missing key on its path; created tells whether anything was new.
  RegistryKeyData& Create(std::string_view path, bool* created);

 private:
  std::vector<RegistryKeyData> keys_;
};

// Parses REGEDIT4 text (LF or CRLF line ends; an empty text is an empty store). False with the 1-based line
// of the first problem in errorLine.
bool ParseRegistryText(std::string_view text, RegistryStore* store, std::size_t* errorLine);
// The text of a store, keys in tree order (parents first, names compared without case), CRLF line ends.
std::string FormatRegistryText(const RegistryStore& store);

// Reads the machine's store under a shared lock. Returns 0, or 1009 for a store that cannot be parsed, or
// another Win32 error code.
Dword ReadRegistryStore(RegistryStore* store);

}  // namespace platform::posix
