// The machine as the host sees it, on the POSIX machine and on Windows.
#include "MachineState.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>

#include "AsciiCase.h"
#include "FileTime.h"
#include "RegistryText.h"
#include "RegistryValues.h"

#ifdef _WIN32
#include "win32/Win32.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix/MachineRoot.h"
#include "posix/Paths.h"
#include "posix/PendingRenames.h"
#include "posix/RegistryStore.h"
#endif

namespace customcheck::tool {

bool FileState::operator==(const FileState& other) const {
  return exists == other.exists && directory == other.directory && readOnly == other.readOnly &&
         size == other.size && lastWrite == other.lastWrite && identity == other.identity;
}

FileState StatFile(const std::string& path) {
  FileState state;
  platform::FindData data = {};
  platform::FindHandle search = platform::Defaults().FindFirstFile(path.c_str(), &data);
  if (search == platform::InvalidFindHandle()) return state;
  platform::Defaults().FindClose(search);
  state.exists = true;
  state.directory = (data.fileAttributes & platform::kFileAttributeDirectory) != 0;
  state.readOnly = (data.fileAttributes & platform::kFileAttributeReadonly) != 0;
  state.size = (static_cast<std::uint64_t>(data.fileSizeHigh) << 32) | data.fileSizeLow;
  state.lastWrite = platform::FileTimeUnits(data.lastWriteTime);
#ifndef _WIN32
  struct stat info;
  if (stat(NativePath(path).c_str(), &info) == 0) state.identity = static_cast<std::uint64_t>(info.st_ino);
#endif
  return state;
}

std::vector<Replacement> PendingReplacements() {
  std::vector<Replacement> pending;
#ifdef _WIN32
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS) {
    return pending;
  }
  DWORD size = 0;
  DWORD type = 0;
  std::string data;
  if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      type == REG_MULTI_SZ) {
    data.resize(size + 2);
    RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size);
  }
  RegCloseKey(key);
  auto strip = [](std::string path) {
    if (path.rfind("!", 0) == 0) path.erase(0, 1);
    if (path.rfind("\\??\\", 0) == 0) path.erase(0, 4);
    return path;
  };
  std::vector<std::string> strings;
  for (std::size_t at = 0; at < data.size() && data[at] != '\0';) {
    std::size_t end = data.find('\0', at);
    strings.push_back(data.substr(at, end - at));
    at = end + 1;
  }
  for (std::size_t i = 0; i + 1 < strings.size(); i += 2) pending.push_back({strip(strings[i]), strip(strings[i + 1])});
#else
  std::vector<platform::posix::PendingRename> renames;
  platform::posix::ReadPendingRenames(&renames);
  // The list holds host paths; the host compares and shows them as the layer's own paths.
  for (const auto& rename : renames) {
    pending.push_back({platform::posix::NameFromHost(rename.source), platform::posix::NameFromHost(rename.destination)});
  }
#endif
  return pending;
}

ValueState ReadValue(const std::string& keyPath, const std::string& name) {
  ValueState value;
#ifdef _WIN32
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
      if (type == REG_SZ && !value.data.empty() && value.data.back() == '\0') value.data.pop_back();
    }
  }
  RegCloseKey(key);
#else
  platform::posix::RegistryStore store;
  if (platform::posix::ReadRegistryStore(&store) != 0) return value;
  // The key the layer opened for that path: its empty components skipped.
  std::string relative;
  if (platform::registry::ReadKeyPath(keyPath, &relative) != 0) return value;
  if (auto* key = store.Find("HKEY_LOCAL_MACHINE\\" + relative)) {
    if (const platform::registry::Value* stored = key->FindValue(name)) {
      value = ValueState{true, stored->type, stored->data};
    }
  }
#endif
  return value;
}

std::string DescribeValue(const ValueState& value) {
  if (!value.found) return "(none)";
  return FormatValueData(value.type, value.data);
}

std::string FormatValueData(platform::Dword type, const std::string& data) {
  return platform::registry::FormatValueData(type, data);
}

platform::Dword RegistryReadable() {
#ifdef _WIN32
  return 0;
#else
  platform::posix::RegistryStore store;
  return platform::posix::ReadRegistryStore(&store);
#endif
}

std::string TempDirectory() {
#ifdef _WIN32
  char temp[platform::kMaxPath] = {};
  platform::Defaults().GetTempPath(sizeof temp, temp);
  return temp;
#else
  std::string directory;
  return platform::posix::PathFromHost(platform::posix::TempDirectory(), &directory) ? directory : std::string();
#endif
}

std::string NativePath(const std::string& path) {
#ifdef _WIN32
  return path;
#else
  return platform::posix::HostPath(path.c_str());
#endif
}

std::string PathKey(const std::string& path) {
#ifdef _WIN32
  std::string key = path;
  for (char& c : key) c = (c == '/') ? '\\' : platform::LowerAscii(c);
  return key;
#else
  return platform::posix::HostPath(path.c_str());
#endif
}

std::string DriverDirectory() {
#ifdef _WIN32
  char directory[platform::kMaxPath] = {};
  platform::Dword needed = 0;
  if (!platform::Defaults().GetPrinterDriverDirectory(nullptr, nullptr, 1, directory, sizeof directory, &needed)) {
    return std::string();
  }
  return directory;
#else
  // Where the layer keeps it, as the layer names it, without making it: looking changes nothing.
  std::string directory;
  return platform::posix::PathFromHost(platform::posix::DriverDirectory(), &directory) ? directory : std::string();
#endif
}

bool SamePath(const std::string& a, const std::string& b) { return PathKey(a) == PathKey(b); }

bool InUse(const std::string& path) {
#ifdef _WIN32
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_USER_MAPPED_FILE;
  }
  CloseHandle(file);
  return false;
#else
  int fd = open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return busy;
#endif
}

std::string FormatTime(std::uint64_t fileTime) {
  std::time_t seconds = static_cast<std::time_t>(platform::UnixTimeFromUnits(fileTime).seconds);
  std::tm parts = {};
#ifdef _WIN32
  gmtime_s(&parts, &seconds);
#else
  gmtime_r(&seconds, &parts);
#endif
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

}  // namespace customcheck::tool
