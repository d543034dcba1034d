// Reads PendingFileRenameOperations: a REG_MULTI_SZ of NT paths, two strings to a replacement.
#include "PendingRenames.h"

#include "Win32.h"

namespace platform::win32 {

namespace {

constexpr char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingValue[] = "PendingFileRenameOperations";

// A path as MoveFileEx recorded it, without "!" (the destination may be replaced) and "\??\" (an NT path).
std::string Unprefixed(std::string path) {
  if (path.rfind("!", 0) == 0) path.erase(0, 1);
  if (path.rfind("\\??\\", 0) == 0) path.erase(0, 4);
  return path;
}

}  // namespace

Dword ReadPendingRenames(std::vector<PendingRename>* renames) {
  renames->clear();
  HKEY key = nullptr;
  LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key);
  if (status == ERROR_FILE_NOT_FOUND) return kErrorSuccess;
  if (status != ERROR_SUCCESS) return static_cast<Dword>(status);
  DWORD type = 0;
  DWORD size = 0;
  std::string data;
  status = RegQueryValueExA(key, kPendingValue, nullptr, &type, nullptr, &size);
  if (status == ERROR_SUCCESS && type == REG_MULTI_SZ) {
    // Room for the two NULs that end a REG_MULTI_SZ, should the value lack them.
    data.resize(size + 2);
    status = RegQueryValueExA(key, kPendingValue, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size);
  }
  RegCloseKey(key);
  if (status == ERROR_FILE_NOT_FOUND) return kErrorSuccess;
  if (status != ERROR_SUCCESS) return static_cast<Dword>(status);
  if (type != REG_MULTI_SZ) return kErrorSuccess;
  std::vector<std::string> strings;
  for (std::size_t at = 0; at < data.size() && data[at] != '\0';) {
    std::size_t end = data.find('\0', at);
    strings.push_back(data.substr(at, end - at));
    at = end + 1;
  }
  for (std::size_t i = 0; i + 1 < strings.size(); i += 2) {
    renames->push_back({Unprefixed(strings[i]), Unprefixed(strings[i + 1])});
  }
  return kErrorSuccess;
}

}  // namespace platform::win32
