// The registry on the posix machine: not yet stored; every call fails with ERROR_CALL_NOT_IMPLEMENTED.
#include "../Backend.h"

namespace platform::backend {

Long RegCreateKey(RegistryKey root, const char* subKey, RegistryKey* result) {
  (void)root;
  (void)subKey;
  (void)result;
  return static_cast<Long>(kErrorCallNotImplemented);
}

Long RegSetValueEx(RegistryKey key, const char* valueName, Dword reserved, Dword type, const unsigned char* data,
                   Dword size) {
  (void)key;
  (void)valueName;
  (void)reserved;
  (void)type;
  (void)data;
  (void)size;
  return static_cast<Long>(kErrorCallNotImplemented);
}

Long RegCloseKey(RegistryKey key) {
  (void)key;
  return static_cast<Long>(kErrorCallNotImplemented);
}

}  // namespace platform::backend
