// The machine as the host sees it, on the POSIX machine and on Windows.
#include "MachineState.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>

#include "CaseFold.h"
#include "FileTime.h"
#include "RegistryText.h"
#include "RegistryValues.h"

#ifdef _WIN32
#include "win32/PendingRenames.h"
#include "win32/RegistryRead.h"
#include "win32/Win32.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "RegistryStore.h"
#include "posix/MachineRoot.h"
#include "posix/Paths.h"
#include "posix/PendingRenames.h"
#endif

namespace customcheck::tool {

#ifndef _WIN32
std::string PlaceOf(platform::posix::Place place) {
  std::string path;
  return platform::posix::PlacePath(place, &path) == platform::kErrorSuccess ? path : std::string();
}
#endif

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
  return state;
}

bool IsDirectory(const std::string& path) {
  platform::Dword attributes = platform::Defaults().GetFileAttributes(path.c_str());
  return attributes != platform::kInvalidFileAttributes && (attributes & platform::kFileAttributeDirectory) != 0;
}

std::vector<Replacement> PendingReplacements() {
  std::vector<Replacement> pending;
#ifdef _WIN32
  std::vector<platform::win32::PendingRename> renames;
  platform::win32::ReadPendingRenames(&renames);
  for (const auto& rename : renames) pending.push_back({rename.source, rename.destination});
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

#ifndef _WIN32
namespace {

// Picks the values asked for out of the store as it is read, keeping nothing else: a value named twice is
// its later line, as the store reads it. The lines of other keys are passed over unread.
class ValuePicker : public platform::registry::TextVisitor {
 public:
  // readAll: every line is read, so that a fault anywhere in the store is found.
  ValuePicker(const std::vector<ValueName>& names, std::vector<ValueState>* values, bool readAll = false)
      : values_(values), readAll_(readAll) {
    std::string folded;
    std::string relative;
    for (std::size_t i = 0; i < names.size(); ++i) {
      // The key the layer opened for that path: its empty components skipped. A path it refuses has no values.
      if (platform::registry::ReadKeyPath(names[i].keyPath, &relative) != 0) continue;
      platform::FoldName("HKEY_LOCAL_MACHINE\\" + relative, &folded);
      std::string name;
      platform::FoldName(names[i].name, &name);
      wanted_[folded].push_back({name, i});
    }
  }
  Want OnKey(std::string_view path, std::uint64_t) override {
    platform::FoldName(path, &folded_);
    auto found = wanted_.find(folded_);
    current_ = found == wanted_.end() ? nullptr : &found->second;
    return current_ != nullptr || readAll_ ? Want::kValues : Want::kNothing;
  }
  void OnValue(std::string_view name, platform::Dword type, std::string_view data) override {
    if (current_ == nullptr) return;
    platform::FoldName(name, &folded_);
    for (const auto& [wantedName, index] : *current_) {
      if (wantedName == folded_) (*values_)[index] = ValueState{true, type, std::string(data)};
    }
  }

 private:
  std::vector<ValueState>* values_;
  bool readAll_;
  std::map<std::string, std::vector<std::pair<std::string, std::size_t>>> wanted_;
  const std::vector<std::pair<std::string, std::size_t>>* current_ = nullptr;
  std::string folded_;
};

}  // namespace
#endif

std::vector<ValueState> ReadValues(const std::vector<ValueName>& names) {
  std::vector<ValueState> values(names.size());
  if (names.empty()) return values;
#ifdef _WIN32
  for (std::size_t i = 0; i < names.size(); ++i) {
    platform::win32::MachineValue stored = platform::win32::ReadMachineValue(names[i].keyPath, names[i].name);
    values[i].found = stored.found;
    values[i].type = stored.type;
    values[i].data = std::move(stored.data);
  }
#else
  std::vector<ValueState> read(names.size());
  ValuePicker picker(names, &read);
  // A store that cannot be read shows every value as missing.
  if (platform::posix::VisitRegistryStore(&picker) == 0) values = std::move(read);
#endif
  return values;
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
  // Read through, keeping nothing.
  std::vector<ValueState> none;
  ValuePicker picker({}, &none, true);
  return platform::posix::VisitRegistryStore(&picker);
#endif
}

std::string TempDirectory() {
#ifdef _WIN32
  char temp[platform::kMaxPath] = {};
  platform::Defaults().GetTempPath(sizeof temp, temp);
  return temp;
#else
  std::string directory;
  return platform::posix::PathFromHost(PlaceOf(platform::posix::Place::kTempDirectory), &directory) ? directory : std::string();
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
  for (char& c : key) c = (c == '/') ? '\\' : c;
  return platform::FoldedName(key);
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
  return platform::posix::PathFromHost(PlaceOf(platform::posix::Place::kDriverDirectory), &directory) ? directory : std::string();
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
