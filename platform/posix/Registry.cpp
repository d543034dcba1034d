// RegCreateKey, RegSetValueEx and RegCloseKey on the posix machine: each change goes to the store
// (RegistryStore.h), at once or, within a run, with the run's other changes at its end; an open key is a
// handle that holds the key's path. Names and texts are kept as Windows keeps them, in UTF-16: what comes back
// narrow is the text once through Unicode and back.
#include <cstdint>
#include <string>

#include "Backend.h"
#include "CodePage.h"
#include "Errors.h"
#include "RegistryStore.h"

namespace platform::posix {

namespace {

constexpr std::uint32_t kKeyTag = 0x5245474B;  // "REGK"

struct OpenKey {
  std::uint32_t tag = kKeyTag;
  std::string path;
};

const char* RootName(RegistryKey root) {
  switch (reinterpret_cast<std::uintptr_t>(root)) {
    case 0x80000000u: return "HKEY_CLASSES_ROOT";
    case 0x80000001u: return "HKEY_CURRENT_USER";
    case 0x80000002u: return "HKEY_LOCAL_MACHINE";
    case 0x80000003u: return "HKEY_USERS";
    case 0x80000005u: return "HKEY_CURRENT_CONFIG";
    default: return nullptr;
  }
}

// The value types whose data Windows converts as text.
bool IsTextType(Dword type) {
  constexpr Dword kRegExpandSz = 2;
  constexpr Dword kRegMultiSz = 7;
  return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

OpenKey* AsKey(RegistryKey key) {
  if (key == nullptr || RootName(key) != nullptr) return nullptr;
  OpenKey* open = static_cast<OpenKey*>(key);
  return open->tag == kKeyTag ? open : nullptr;
}

}  // namespace

}  // namespace platform::posix

namespace platform::backend {

using namespace posix;

Long RegCreateKey(RegistryKey root, const char* subKey, RegistryKey* result) {
  if (result == nullptr) return static_cast<Long>(kErrorInvalidParameter);
  std::string base;
  if (const char* name = RootName(root)) {
    base = name;
  } else if (OpenKey* parent = AsKey(root)) {
    base = parent->path;
  } else {
    return static_cast<Long>(kErrorInvalidHandle);
  }
  std::string relative;
  Dword status = registry::ReadKeyPath(subKey != nullptr ? subKey : "", &relative);
  if (status != kErrorSuccess) return static_cast<Long>(status);
  // Names may hold any character but the separator; a line break, which the store's text cannot hold, is
  // refused.
  if (relative.find_first_of("\r\n") != std::string::npos) return static_cast<Long>(kErrorInvalidName);
  std::string path = relative.empty() ? base : base + "\\" + relative;
  std::string canonical = path;
  Dword error = kErrorSuccess;
  if (!relative.empty()) {
    RegistryChange change;
    change.path = path;
    error = MakeRegistryChange(change, &canonical);
  }
  if (error != kErrorSuccess) return static_cast<Long>(error);
  OpenKey* key = new OpenKey;
  key->path = canonical;
  *result = key;
  return 0;
}

Long RegSetValueEx(RegistryKey key, const char* valueName, Dword reserved, Dword type, const unsigned char* data,
                   Dword size) {
  (void)reserved;
  OpenKey* open = AsKey(key);
  if (open == nullptr) return static_cast<Long>(kErrorInvalidHandle);
  if (data == nullptr && size > 0) return static_cast<Long>(kErrorNoAccess);
  // The name keeps the case in which it was first written; type and data are replaced.
  const unsigned codePage = codepage::Ansi();
  RegistryChange change;
  change.path = open->path;
  change.setsValue = true;
  change.name = codepage::RoundTrip(valueName != nullptr ? valueName : "", codePage);
  change.type = type;
  change.data.assign(reinterpret_cast<const char*>(data), data != nullptr ? size : 0);
  if (IsTextType(type)) change.data = codepage::RoundTrip(change.data, codePage);
  return static_cast<Long>(MakeRegistryChange(change, nullptr));
}

Long RegCloseKey(RegistryKey key) {
  if (RootName(key) != nullptr) return 0;
  OpenKey* open = AsKey(key);
  if (open == nullptr) return static_cast<Long>(kErrorInvalidHandle);
  open->tag = 0;
  delete open;
  return 0;
}

}  // namespace platform::backend
