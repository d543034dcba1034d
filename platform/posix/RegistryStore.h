// The registry of the posix machine: one file, <root>/registry.reg, in the text form of RegistryText.h, read
// whole under a shared lock and changed whole under an exclusive one.
#pragma once

#include <functional>

#include "Platform.h"
#include "RegistryText.h"

namespace platform::posix {

// The store's types and text form, by the names the host and the tests have used all along.
using RegistryValue = registry::Value;
using RegistryKeyData = registry::KeyData;
using RegistryStore = registry::Store;
using registry::FormatRegistryText;
using registry::ParseRegistryText;

// Reads the machine's store under a shared lock. Returns 0, or 1009 for a store that cannot be parsed, or
// another Win32 error code.
Dword ReadRegistryStore(RegistryStore* store);

// One read-modify-write of the store under its exclusive lock, for the backend's registry operations. change
// returns an error code and says whether it changed anything; only a change is written, to a new file that is
// synced and renamed over the old one, so that a crash leaves the old or the new store and two writers both
// keep their values. Returns 0 or a Win32 error code.
Dword ChangeRegistryStore(const std::function<Dword(RegistryStore&, bool*)>& change);

}  // namespace platform::posix
