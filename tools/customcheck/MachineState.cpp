// The machine as the host sees it, on the POSIX machine and on Windows.
#include "MachineState.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>

#include "AsciiCase.h"
#include "RegistryValues.h"

#ifdef _WIN32
#include "win32/Win32.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix/Paths.h"
#include "posix/PendingRenames.h"
#include "posix/RegistryStore.h"
#endif

namespace customcheck::tool {

bool FileState::operator==(const FileState& other) const {
  return exists == other.exists && directory == other.directory && readOnly == other.readOnly &&
         size == other.size && lastWrite == other.lastWrite && identity == other.identity;
}

#ifdef _WIN32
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
  state.lastWrite = (static_cast<std::uint64_t>(data.lastWriteTime.highDateTime) << 32) | data.lastWriteTime.lowDateTime;
  return state;
}

void ForgetListings() {}
#else
namespace {
// The names of each directory that a missing name sent us to, read once until ForgetListings(): a report
// looks up every listed destination, most of them missing before an install.
struct Listing {
  bool opened = false;
  std::vector<std::string> names;
};
std::map<std::string, Listing> gListings;

const Listing& ListingOf(const std::string& directory) {
  auto found = gListings.find(directory);
  if (found != gListings.end()) return found->second;
  Listing& listing = gListings[directory];
  if (DIR* dir = opendir(directory.c_str())) {
    listing.opened = true;
    while (dirent* entry = readdir(dir)) listing.names.push_back(entry->d_name);
    closedir(dir);
  }
  return listing;
}
}  // namespace

FileState StatFile(const std::string& path) {
  // The layer's rules: '\' is '/', and a missing name is looked for without regard to case.
  std::string host = path;
  for (char& c : host) c = c == '\\' ? '/' : c;
  struct stat info;
  if (stat(host.c_str(), &info) != 0) {
    std::size_t slash = host.find_last_of('/');
    std::string directory = slash == std::string::npos ? "." : host.substr(0, slash);
    std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
    const Listing& listing = ListingOf(directory);
    std::string other;
    for (const std::string& entry : listing.names) {
      if (platform::EqualIgnoringCase(entry, name)) other = directory + "/" + entry;
    }
    // A directory of the path missing as written: the layer's own resolution, level by level.
    if (!listing.opened) other = platform::posix::HostPath(path.c_str());
    if (other.empty() || other == host || stat(other.c_str(), &info) != 0) return FileState();
  }
  FileState state;
  state.exists = true;
  state.directory = S_ISDIR(info.st_mode);
  state.readOnly = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  state.size = static_cast<std::uint64_t>(info.st_size);
  constexpr std::uint64_t kEpochDifference = 11644473600ULL;
  state.lastWrite = (static_cast<std::uint64_t>(info.st_mtim.tv_sec) + kEpochDifference) * 10000000ULL +
                    static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 100;
  state.identity = static_cast<std::uint64_t>(info.st_ino);
  return state;
}

void ForgetListings() { gListings.clear(); }
#endif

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
  for (const auto& rename : renames) pending.push_back({rename.source, rename.destination});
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
  if (const auto* key = store.Find("HKEY_LOCAL_MACHINE\\" + keyPath)) {
    for (const auto& stored : key->values) {
      if (platform::EqualIgnoringCase(stored.name, name)) {
        value.found = true;
        value.type = stored.type;
        value.data = stored.data;
      }
    }
  }
#endif
  return value;
}

std::string DescribeValue(const ValueState& value) {
  if (!value.found) return "(none)";
  char text[32];
  if (value.type == platform::kRegDword && value.data.size() == 4) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(value.data.data());
    unsigned number = b[0] | b[1] << 8 | b[2] << 16 | static_cast<unsigned>(b[3]) << 24;
    std::snprintf(text, sizeof text, "dword:%08x", number);
    return text;
  }
  if (value.type == platform::kRegSz) return "\"" + value.data + "\"";
  std::snprintf(text, sizeof text, "hex(%x):", static_cast<unsigned>(value.type));
  std::string out = text;
  for (std::size_t i = 0; i < value.data.size(); ++i) {
    std::snprintf(text, sizeof text, i == 0 ? "%02x" : ",%02x", static_cast<unsigned char>(value.data[i]));
    out += text;
  }
  return out;
}

std::string DriverDirectory() {
  char directory[platform::kMaxPath] = {};
  platform::Dword needed = 0;
  if (!platform::Defaults().GetPrinterDriverDirectory(nullptr, nullptr, 1, directory, sizeof directory, &needed)) {
    return std::string();
  }
  return directory;
}

bool SamePath(const std::string& a, const std::string& b) {
#ifdef _WIN32
  return platform::EqualIgnoringCase(a, b);
#else
  return platform::posix::HostPath(a.c_str()) == platform::posix::HostPath(b.c_str());
#endif
}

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
  int fd = open(platform::posix::HostPath(path.c_str()).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return busy;
#endif
}

std::string FormatTime(std::uint64_t fileTime) {
  constexpr std::uint64_t kEpochDifference = 11644473600ULL;
  std::time_t seconds = static_cast<std::time_t>(fileTime / 10000000ULL - kEpochDifference);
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
