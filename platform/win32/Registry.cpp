// RegCreateKeyA, RegSetValueExA and RegCloseKey, passed straight to Windows; the codes they return are the
// error codes.
#include "Backend.h"
#include "Win32.h"

namespace platform::backend {

static_assert(kRegSz == REG_SZ && kRegDword == REG_DWORD, "registry value types");

Long RegCreateKey(RegistryKey root, const char* subKey, RegistryKey* result) {
  HKEY key = nullptr;
  LONG status = ::RegCreateKeyA(static_cast<HKEY>(root), subKey, &key);
  if (status == ERROR_SUCCESS) *result = key;
  return status;
}

Long RegSetValueEx(RegistryKey key, const char* valueName, Dword reserved, Dword type, const unsigned char* data,
                   Dword size) {
  return ::RegSetValueExA(static_cast<HKEY>(key), valueName, reserved, type, data, size);
}

Long RegCloseKey(RegistryKey key) { return ::RegCloseKey(static_cast<HKEY>(key)); }

}  // namespace platform::backend
