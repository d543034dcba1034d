// Reading a value below HKEY_LOCAL_MACHINE from the Windows registry, as the host and the tests look at what a
// run wrote; the posix machine's store is read through posix/RegistryStore.h.
#pragma once

#include <string>

#include "Platform.h"

namespace platform::win32 {

// A value as the registry holds it: its type and its data, a REG_SZ's without the NUL that ends it.
struct MachineValue {
  bool found = false;
  Dword type = 0;
  std::string data;
};

// The value name in the key at keyPath below HKEY_LOCAL_MACHINE; not found when the key or the value is
// missing or cannot be read.
MachineValue ReadMachineValue(const std::string& keyPath, const std::string& name);

}  // namespace platform::win32
