// GetPrivateProfileSection, passed straight to Windows.
#include "Backend.h"
#include "Win32.h"

namespace platform::backend {

Dword GetPrivateProfileSection(const char* section, char* buffer, Dword capacity, const char* path) {
  return ::GetPrivateProfileSectionA(section, buffer, capacity, path);
}

}  // namespace platform::backend
