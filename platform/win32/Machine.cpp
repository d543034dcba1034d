// The Windows machine as the host and the tests see it (Machine.h): the spooler's and the system's
// directories, the registry below HKEY_LOCAL_MACHINE, and PendingFileRenameOperations, read with the system's
// own calls.
#include "Machine.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>

#include "CaseFold.h"
#include "CodePage.h"
#include "Win32.h"

namespace platform::machine {

namespace {

constexpr char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingValue[] = "PendingFileRenameOperations";

// A path as MoveFileEx recorded it, without "!" (the destination may be replaced) and "\??\" (an NT path).
std::string Unprefixed(std::string path) {
  if (path.rfind("!", 0) == 0) path.erase(0, 1);
  if (path.rfind("\\??\\", 0) == 0) path.erase(0, 4);
  return path;
}

// A value's data as the registry gives it back: what was written, without the NUL that NT may keep after a
// REG_SZ.
void TrimText(DWORD type, std::string* data) {
  if (type == REG_SZ && !data->empty() && data->back() == '\0') data->pop_back();
}

Value ReadValue(const ValueName& wanted) {
  Value value;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, wanted.keyPath.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return value;
  }
  // Asked for the size first, then for the data.
  DWORD size = 0;
  DWORD type = 0;
  if (RegQueryValueExA(key, wanted.name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    value.data.resize(size);
    if (RegQueryValueExA(key, wanted.name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value.data[0]),
                         &size) == ERROR_SUCCESS) {
      value.found = true;
      value.type = type;
      value.data.resize(size);
      TrimText(type, &value.data);
    }
  }
  RegCloseKey(key);
  return value;
}

// The key open at key, whose path is path, and every key below it.
void ListOpenKey(HKEY key, const std::string& path, std::vector<KeyValues>* keys) {
  DWORD subKeys = 0;
  DWORD longestSubKey = 0;
  DWORD values = 0;
  DWORD longestName = 0;
  DWORD longestData = 0;
  if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, &longestSubKey, nullptr, &values, &longestName,
                       &longestData, nullptr, nullptr) != ERROR_SUCCESS) {
    return;
  }
  // The lengths come in UTF-16 units; a narrow name or text may take up to three bytes for each.
  KeyValues listed{path, {}};
  std::string name(3 * longestName + 1, '\0');
  std::string data(3 * longestData + 2, '\0');
  for (DWORD i = 0; i < values; ++i) {
    DWORD nameSize = static_cast<DWORD>(name.size());
    DWORD dataSize = static_cast<DWORD>(data.size());
    DWORD type = 0;
    if (RegEnumValueA(key, i, &name[0], &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &dataSize) !=
        ERROR_SUCCESS) {
      break;
    }
    std::string bytes = data.substr(0, dataSize);
    TrimText(type, &bytes);
    listed.values.push_back({name.substr(0, nameSize), type, std::move(bytes)});
  }
  keys->push_back(std::move(listed));
  std::vector<std::string> names;
  std::string subKey(3 * longestSubKey + 1, '\0');
  for (DWORD i = 0; i < subKeys; ++i) {
    DWORD size = static_cast<DWORD>(subKey.size());
    if (RegEnumKeyExA(key, i, &subKey[0], &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.push_back(subKey.substr(0, size));
  }
  for (const std::string& child : names) {
    HKEY open = nullptr;
    if (RegOpenKeyExA(key, child.c_str(), 0, KEY_READ, &open) != ERROR_SUCCESS) continue;
    ListOpenKey(open, path + "\\" + child, keys);
    RegCloseKey(open);
  }
}

}  // namespace

std::string DriverDirectory() {
  char directory[kPathChars] = {};
  Dword needed = 0;
  if (!Defaults().GetPrinterDriverDirectory(nullptr, nullptr, 1, directory, sizeof directory, &needed)) {
    return std::string();
  }
  return directory;
}

std::string TempDirectory() {
  char temp[kPathChars] = {};
  Dword length = Defaults().GetTempPath(sizeof temp, temp);
  return length > 0 && length < sizeof temp ? std::string(temp) : std::string();
}

std::string NativePath(const std::string& path) { return path; }

std::string NativeName(const std::string& ansiName) { return ansiName; }

unsigned NativeCodePage() { return codepage::Ansi(); }

std::size_t FullPathLength(const std::string& path) {
  std::u16string wide = codepage::ToUtf16(codepage::Decode(path, codepage::Ansi()));
  DWORD needed = GetFullPathNameW(reinterpret_cast<const wchar_t*>(wide.c_str()), 0, nullptr, nullptr);
  // The size needed counts the NUL.
  return needed == 0 ? 0 : needed - 1;
}

std::string PathKey(const std::string& path) {
  std::string key = path;
  for (char& c : key) c = (c == '/') ? '\\' : c;
  return FoldedName(key);
}

bool SamePath(const std::string& a, const std::string& b) { return PathKey(a) == PathKey(b); }

std::vector<Entry> ListDirectory(const std::string& nativeDirectory) {
  std::vector<Entry> entries;
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((nativeDirectory + "\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    std::string name = data.cFileName;
    if (name == "." || name == "..") continue;
    Entry entry;
    entry.name = name;
    entry.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    entry.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    entry.lastWrite = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                      data.ftLastWriteTime.dwLowDateTime;
    entries.push_back(std::move(entry));
  } while (FindNextFileA(search, &data));
  FindClose(search);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

bool ReadRegularFile(const std::string& path, std::string* bytes) {
  bytes->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool InUse(const std::string& path) {
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_USER_MAPPED_FILE;
  }
  CloseHandle(file);
  return false;
}

struct FileHold::State {
  HANDLE file = INVALID_HANDLE_VALUE;
  HANDLE mapping = nullptr;
  void* view = nullptr;
  bool held = false;
};

FileHold::FileHold(const std::string& nativePath, How how) : state_(new State) {
  DWORD share = how == How::kMapped ? (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)
                : how == How::kSharingReads ? FILE_SHARE_READ : 0;
  state_->file =
      CreateFileA(nativePath.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (state_->file == INVALID_HANDLE_VALUE) return;
  if (how == How::kMapped) {
    state_->mapping = CreateFileMappingA(state_->file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (state_->mapping == nullptr) return;
    state_->view = MapViewOfFile(state_->mapping, FILE_MAP_READ, 0, 0, 0);
    if (state_->view == nullptr) return;
  }
  state_->held = true;
}

FileHold::~FileHold() {
  if (state_->view != nullptr) UnmapViewOfFile(state_->view);
  if (state_->mapping != nullptr) CloseHandle(state_->mapping);
  if (state_->file != INVALID_HANDLE_VALUE) CloseHandle(state_->file);
}

bool FileHold::held() const { return state_->held; }

Dword ReadValues(const std::vector<ValueName>& names, std::vector<Value>* values) {
  values->clear();
  for (const ValueName& name : names) values->push_back(ReadValue(name));
  return kErrorSuccess;
}

bool KeyExists(const std::string& keyPath) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

Dword RegistryReadable() { return kErrorSuccess; }

Dword ListKeys(const std::string& keyPath, std::vector<KeyValues>* keys) {
  keys->clear();
  HKEY key = nullptr;
  LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key);
  if (status == ERROR_FILE_NOT_FOUND) return kErrorSuccess;
  if (status != ERROR_SUCCESS) return static_cast<Dword>(status);
  ListOpenKey(key, "HKEY_LOCAL_MACHINE\\" + keyPath, keys);
  RegCloseKey(key);
  return kErrorSuccess;
}

Dword ReadPendingReplacements(std::vector<Replacement>* pending) {
  pending->clear();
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
  // A REG_MULTI_SZ of NT paths, two strings to a replacement.
  std::vector<std::string> strings;
  for (std::size_t at = 0; at < data.size() && data[at] != '\0';) {
    std::size_t end = data.find('\0', at);
    strings.push_back(data.substr(at, end - at));
    at = end + 1;
  }
  for (std::size_t i = 0; i + 1 < strings.size(); i += 2) {
    pending->push_back({Unprefixed(strings[i]), Unprefixed(strings[i + 1])});
  }
  return kErrorSuccess;
}

}  // namespace platform::machine
