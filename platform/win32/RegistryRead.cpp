// RegOpenKeyExA and RegQueryValueExA, asked for the size first and then for the data.
#include "RegistryRead.h"

#include "Win32.h"

namespace platform::win32 {

// Fills a MachineValue whose found turns true only once both queries succeed, so a missing key, or
// a value that grows between the two, comes back as not found.
MachineValue ReadMachineValue(const std::string& keyPath, const std::string& name) {
  MachineValue value;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return value;
  DWORD size = 0;
  DWORD type = 0;
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    value.data.resize(size);
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value.data[0]), &size) ==
        ERROR_SUCCESS) {
      value.found = true;
      value.type = type;
      value.data.resize(size);
      // One closing NUL is dropped: "abc" stored with its NUL arrives as 4 bytes and leaves as 3.
      if (type == REG_SZ && !value.data.empty() && value.data.back() == '\0') value.data.pop_back();
    }
  }
  RegCloseKey(key);
  return value;
}

}  // namespace platform::win32
