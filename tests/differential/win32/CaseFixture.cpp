// The differential test's hands on the Wine prefix's own system: files written and walked with the system's
// calls (the wide ones where a name may hold what the code page lacks), and after each case the driver
// directory, the driver key, the pending replacements and the temporary files put back as they were.
#include "CaseFixture.h"

#include <cstring>

#include "CodePage.h"
#include "win32/Win32.h"

namespace differential::fixture {

namespace {

namespace codepage = platform::codepage;

// Clean deletes this key with everything below it.
constexpr char kSoftwareKey[] = "SOFTWARE\\Ostravel";
constexpr char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingValue[] = "PendingFileRenameOperations";
// The spooler's own directories below spool\drivers, which stay.
const char* const kSpoolerDirectories[] = {"color", "w32x86", "w32x86\\3", "win40", "win40\\0"};

std::wstring Wide(const std::string& utf8) {
  std::u16string units = codepage::ToUtf16(codepage::FromUtf8(utf8));
  // wchar_t holds 16 bits on Windows, so each UTF-16 unit is copied as it is and a surrogate pair
  // stays two units.
  return std::wstring(units.begin(), units.end());
}

// A path in the code page, as the wide calls take it.
std::wstring WideOfAnsi(const std::string& path) {
  return Wide(codepage::ToUtf8(codepage::Decode(path, codepage::Ansi())));
}

std::string Utf8(const wchar_t* text) {
  std::u16string units;
  for (const wchar_t* p = text; *p != 0; ++p) units.push_back(static_cast<char16_t>(*p));
  return codepage::ToUtf8(codepage::FromUtf16(units));
}

// A FILETIME counts units of 100 nanoseconds from 1601, while seconds count from 1970, 11644473600
// seconds later. So 0 becomes 116444736000000000, split into a low and a high half.
FILETIME FileTimeOf(std::int64_t seconds) {
  unsigned long long units = (static_cast<unsigned long long>(seconds) + 11644473600ULL) * 10000000ULL;
  return FILETIME{static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
}

std::int64_t SecondsOf(const FILETIME& time) {
  unsigned long long units = (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // The division drops the fraction of a second, which leaves whole seconds as in the POSIX walk:
  // 116444736009999999 gives 0.
  return static_cast<std::int64_t>(units / 10000000ULL) - 11644473600LL;
}

void RemoveWideTree(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // The read-only attribute must go first, because deleting a file that has it is refused.
  SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        // Following ".." would climb out of the tree and delete its parent.
        if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0)
          RemoveWideTree(path + L"\\" + data.cFileName);
      } while (FindNextFileW(search, &data));
      // The search handle has to be closed before RemoveDirectoryW, since an open one keeps the
      // directory in use.
      FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
  } else {
    DeleteFileW(path.c_str());
  }
}

// Every entry below directory, its path relative to the walk's start.
void WalkWide(const std::wstring& directory, const std::string& relative, std::vector<Seen>* seen) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0) continue;
    Seen entry;
    // The name comes from the wide call and is kept in UTF-8, so characters that the code page
    // lacks survive.
    entry.path = (relative.empty() ? "" : relative + "\\") + Utf8(data.cFileName);
    std::wstring full = directory + L"\\" + data.cFileName;
    entry.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    entry.writeTime = SecondsOf(data.ftLastWriteTime);
    if (!entry.directory) {
      // Sharing both reading and writing lets a file be read while another handle has it open, if
      // that handle's own sharing allows it. If the open fails, the entry is recorded with empty
      // content.
      HANDLE file = CreateFileW(full.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) entry.content.append(chunk, got);
        CloseHandle(file);
      }
    }
    seen->push_back(entry);
    if (entry.directory) WalkWide(full, entry.path, seen);
  } while (FindNextFileW(search, &data));
  FindClose(search);
}

}  // namespace

// The machine is the Wine prefix itself, so this only names the package directory and creates
// nothing. A fresh start depends on Clean having run after the case before.
bool FreshMachine(const std::string&, std::string* packageBase, std::string*) {
  // Below C:\, as long as the POSIX machine's: 24 characters.
  *packageBase = "C:\\" + std::string(kPackageDirectoryChars - 3 - 7, 'p');
  return true;
}

void Clean(const std::string&, const std::string& driverDirectory, const std::string& tempDirectory) {
  // The same expression as in FreshMachine; the two must change together, or package directories
  // stay behind.
  RemoveWideTree(WideOfAnsi("C:\\" + std::string(kPackageDirectoryChars - 3 - 7, 'p')));
  if (!driverDirectory.empty()) {
    // Everything a case put below spool\drivers, the spooler's own entries aside.
    std::vector<Seen> seen;
    // Drops the last component, so that a driver directory ending in drivers\w32x86 gives the tree
    // ending in drivers.
    std::wstring tree = WideOfAnsi(driverDirectory.substr(0, driverDirectory.find_last_of('\\')));
    // The walk is finished before the first removal. It lists a directory before its contents, so
    // later entries may already be gone with their parent; RemoveWideTree returns at once for
    // those.
    WalkWide(tree, "", &seen);
    for (const Seen& entry : seen) {
      bool own = IsWineOwn(entry.path);
      for (const char* directory : kSpoolerDirectories) {
        // Whole relative paths are compared, so the directory w32x86\3 stays while a file that a
        // case put inside it is removed.
        own = own || platform::FoldedUtf8Name(entry.path) == platform::FoldedUtf8Name(directory);
      }
      if (!own) RemoveWideTree(tree + L"\\" + Wide(entry.path));
    }
  }
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSoftwareKey);
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    // Only this value is deleted, since the key also holds settings of the system itself.
    RegDeleteValueA(key, kPendingValue);
    RegCloseKey(key);
  }
  // An empty directory would make the pattern search the current directory. The pattern is
  // appended directly, so tempDirectory must end with its separator.
  if (!tempDirectory.empty()) {
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((tempDirectory + "OST*.tmp").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::string path = tempDirectory + data.cFileName;
        // Setting the normal attribute clears read-only, which would make DeleteFileA fail.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
      } while (FindNextFileA(search, &data));
      FindClose(search);
    }
  }
}

// The case's path in its code page is this process's code page.
std::string Below(const std::string& base, const std::string& relative) { return base + "\\" + relative; }

bool MakeDirectories(const std::string& path) {
  // Starts at 3 to pass over the drive's root: C:\a\b makes C:\a, then C:\a\b. A directory that
  // already exists makes CreateDirectoryA fail, which is passed over.
  for (std::size_t at = 3; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '\\') CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
  }
  return (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The directories are split as characters: a 0x5C can be the second byte of one.
bool WriteEntry(const std::string& base, const std::string& relative, const Entry& entry) {
  std::u32string characters = codepage::Decode(relative, codepage::Ansi());
  std::string path = base;
  std::size_t start = 0;
  // Makes the directories named in relative, one level at a time: a\b\c.txt creates a and a\b
  // below base and leaves c.txt for the line after the loop. base itself is not created here and
  // must exist, because CreateDirectoryA does not make missing parents.
  for (std::size_t i = 0; i < characters.size(); ++i) {
    if (characters[i] != U'\\') continue;
    // Each component is encoded back into the code page because the calls below take bytes.
    path += "\\" + codepage::Encode(std::u32string_view(characters).substr(start, i - start), codepage::Ansi());
    CreateDirectoryA(path.c_str(), nullptr);
    start = i + 1;
  }
  path += "\\" + codepage::Encode(std::u32string_view(characters).substr(start), codepage::Ansi());
  if (entry.directory) {
    CreateDirectoryA(path.c_str(), nullptr);
    // The attributes decide, not the result of CreateDirectoryA, which also fails when the
    // directory is already there. INVALID_FILE_ATTRIBUTES has all bits set, so it is ruled out
    // before the directory bit is tested.
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, entry.content.data(), static_cast<DWORD>(entry.content.size()), &written, nullptr) &&
            written == entry.content.size();
  FILETIME time = FileTimeOf(entry.writeTime);
  // Set after the data, as writing would change the time again; the creation and access times are
  // left alone. The call stands before ok so that it is made even after a short write.
  ok = SetFileTime(file, nullptr, nullptr, &time) && ok;
  CloseHandle(file);
  // The attribute comes last, when the content and time are in place and the handle is closed.
  if (entry.readOnly) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
  return ok;
}

void RemoveTree(const std::string& path) { RemoveWideTree(WideOfAnsi(path)); }

void Walk(const std::string& directory, std::vector<Seen>* seen) { WalkWide(WideOfAnsi(directory), "", seen); }

bool IsReadOnly(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  // Without the first test a missing file would count as read-only, since the failure value has
  // that bit set.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace differential::fixture
