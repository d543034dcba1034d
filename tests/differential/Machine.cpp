// The machines of the differential test: the POSIX machine in a root of its own for each case, and the Wine
// prefix's own system, put back after each case. Both are looked at the same way: the driver directory's
// tree (below spool\drivers, so that a target that climbs out of w32x86 is seen too), the package's files,
// the keys and values below SOFTWARE\Ostravel, and the replacements waiting for the next start.
#include "Machine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "CaseFold.h"
#include "CodePage.h"
#include "CustomCheck.h"
#include "MachineState.h"
#include "Platform.h"
#include "RegistryValues.h"

#ifdef _WIN32
#include "win32/Win32.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "RegistryStore.h"
#include "posix/MachineRoot.h"
#endif

namespace differential {

namespace {

namespace codepage = platform::codepage;

// Observe reads the registry below this key and Clean deletes the whole of it, so a value the
// export writes elsewhere would be neither compared nor put back.
constexpr char kSoftwareKey[] = "SOFTWARE\\Ostravel";
// What a Wine prefix's spool\drivers holds from the start, which no case touches.
const char* const kWineOwnFiles[] = {"color\\srgb color space profile.icm", "w32x86\\3\\wineps.drv",
                                     "win40\\0\\wineps16.drv"};
// Clean leaves these directories standing but still removes what lies in them, unless it is named
// here or in kWineOwnFiles. A case's w32x86\3\a.dll goes, while w32x86\3 itself stays.
const char* const kSpoolerDirectories[] = {"color", "w32x86", "w32x86\\3", "win40", "win40\\0"};

// The two capture functions get no pointer to a Machine, so what they catch goes into these
// globals. Run empties them just before the export and reads them just after, which allows one Run
// at a time in a process.
std::vector<std::string> gMessages;
std::vector<std::string> gTraces;
// Answers 1, the value of IDOK, as if the user had pressed OK, so a run never stops at a window.
// The title and the flags are dropped and so are not compared.
int CaptureMessage(platform::WindowHandle, const char* text, const char*, platform::Dword) {
  gMessages.push_back(text != nullptr ? text : "");
  return 1;
}
void CaptureTrace(const char* text) { gTraces.push_back(text != nullptr ? text : ""); }

std::string Hex64(std::uint64_t value) {
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// FNV-1a in 64 bits: each byte is xored in first, then the hash is multiplied, modulo 2^64. The
// bytes must be taken as unsigned, or those from 0x80 up would be sign-extended and change the
// high bits too.
std::uint64_t Fnv(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ULL;
  return hash;
}

// Two digits for each byte, so "A" followed by a NUL gives 4100. Empty data gives "-", which keeps
// the last field of a value's line from being blank.
std::string HexBytes(const std::string& data) {
  std::string out;
  char byte[4];
  for (unsigned char b : data) {
    std::snprintf(byte, sizeof byte, "%02x", b);
    out += byte;
  }
  return out.empty() ? "-" : out;
}

void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  // An empty search text is found at every position, so the loop below would never end. It occurs
  // when a directory is not known yet and Normalized is given its empty name.
  if (from.empty()) return;
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again.
  for (std::size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

// A temporary file's name, OST and up to four hex digits, whatever the number.
void MaskTemporaryNames(std::string* text) {
  // "OST1A2B.tmp" becomes "OST#.tmp": the digits end at position 7, ".tmp" follows, and the four
  // digits give way to one mark. "OST.tmp" has no digit and stays, as does a name where something
  // else stands between the digits and ".tmp". Without this, two equal runs would differ by the
  // numbers the system happened to pick.
  for (std::size_t at = 0; (at = text->find("OST", at)) != std::string::npos; at += 3) {
    std::size_t end = at + 3;
    while (end < text->size() && end < at + 7 && std::isxdigit(static_cast<unsigned char>((*text)[end]))) ++end;
    if (end > at + 3 && text->compare(end, 4, ".tmp") == 0) text->replace(at + 3, end - at - 3, "#");
  }
}

// A file of a tree as an observation lists it.
struct Seen {
  std::string path;  // below spool\drivers, '\' between components, UTF-8
  bool directory = false;
  std::string content;
  bool readOnly = false;
  std::int64_t writeTime = 0;
};

// Compare.cpp depends on this form: it looks for "entry w32x86\", the path, " file " and the
// ContentOf text, and for " read-only " or " writable " with a blank on both sides. A directory is
// listed without its time, which moves whenever something is created or removed in it.
std::string Line(const Seen& seen) {
  if (seen.directory) return "entry " + Escaped(seen.path) + " directory";
  return "entry " + Escaped(seen.path) + " file " + ContentOf(seen.content) +
         (seen.readOnly ? " read-only " : " writable ") + std::to_string(seen.writeTime);
}

bool IsWineOwn(const std::string& path) {
  for (const char* own : kWineOwnFiles) {
    if (platform::FoldedUtf8Name(path) == platform::FoldedUtf8Name(own)) return true;
  }
  return false;
}

// A pending replacement's destination as both platforms write it down: UTF-8, below <driver>, without regard
// to case (Windows keeps the name as the caller spelled it, the POSIX machine as the disk has it).
std::string PendingLine(const std::string& destinationUtf8, const std::string& driverUtf8) {
  std::string path = destinationUtf8;
  for (char& c : path) c = c == '/' ? '\\' : c;
  std::string driver = driverUtf8;
  for (char& c : driver) c = c == '/' ? '\\' : c;
  std::string folded = platform::FoldedUtf8Name(path);
  std::string foldedDriver = platform::FoldedUtf8Name(driver);
  // For the driver directory C:\windows\system32\spool\drivers\w32x86, a destination a.dll in it
  // is listed as "<driver>\a.dll", in folded form. A destination that lies elsewhere keeps its
  // full path, so a target that climbed out stays visible.
  if (folded.compare(0, foldedDriver.size(), foldedDriver) == 0) folded = "<driver>" + folded.substr(foldedDriver.size());
  return "pending " + Escaped(folded);
}

std::string ToUtf8(const std::string& text, unsigned codePage) {
  return codepage::ToUtf8(codepage::Decode(text, codePage));
}

// ---- The platform's own file operations on the case's names -----------------------------------------------

#ifdef _WIN32

constexpr char kSeparator = '\\';

// wchar_t has 16 bits on Windows, so the UTF-16 units are copied one for one and a character above
// U+FFFF stays a surrogate pair.
std::wstring Wide(const std::string& utf8) {
  std::u16string units = codepage::ToUtf16(codepage::FromUtf8(utf8));
  return std::wstring(units.begin(), units.end());
}

std::string Utf8(const wchar_t* text) {
  std::u16string units;
  for (const wchar_t* p = text; *p != 0; ++p) units.push_back(static_cast<char16_t>(*p));
  return codepage::ToUtf8(codepage::FromUtf16(units));
}

// A FILETIME counts units of 100 nanoseconds since 1601, and 11644473600 seconds lie between that
// and 1970. Second 0 thus becomes 116444736000000000 units. SecondsOf is the inverse and drops the
// fraction of a second, so both platforms list whole seconds.
FILETIME FileTimeOf(std::int64_t seconds) {
  unsigned long long units = (static_cast<unsigned long long>(seconds) + 11644473600ULL) * 10000000ULL;
  return FILETIME{static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
}

std::int64_t SecondsOf(const FILETIME& time) {
  unsigned long long units = (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<std::int64_t>(units / 10000000ULL) - 11644473600LL;
}

// A path below base: the case's path in its code page, this process's code page.
std::string Below(const std::string& base, const std::string& relative) { return base + "\\" + relative; }

bool MakeDirectories(const std::string& path) {
  // Starts at 3 to pass over the drive's root: for "C:\pp\c1" the directories made are "C:\pp" and
  // then "C:\pp\c1". One that exists already makes CreateDirectoryA fail, which does no harm here.
  for (std::size_t at = 3; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '\\') CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
  }
  return (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Makes the directories of relative below base (split as characters: a 0x5C can be the second byte of one),
// then writes the entry.
bool WriteEntry(const std::string& base, const std::string& relative, const Entry& entry) {
  std::u32string characters = codepage::Decode(relative, codepage::Ansi());
  std::string path = base;
  std::size_t start = 0;
  // In code page 932 the bytes 83 5C are one character, and a split by bytes would cut it in two.
  // Each component is therefore found among the decoded characters and encoded again before it is
  // added to the path.
  for (std::size_t i = 0; i < characters.size(); ++i) {
    if (characters[i] != U'\\') continue;
    path += "\\" + codepage::Encode(std::u32string_view(characters).substr(start, i - start), codepage::Ansi());
    CreateDirectoryA(path.c_str(), nullptr);
    start = i + 1;
  }
  path += "\\" + codepage::Encode(std::u32string_view(characters).substr(start), codepage::Ansi());
  if (entry.directory) {
    CreateDirectoryA(path.c_str(), nullptr);
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, entry.content.data(), static_cast<DWORD>(entry.content.size()), &written, nullptr) &&
            written == entry.content.size();
  // The time is set after the content, since writing would move it again, and while the handle is
  // still open for writing.
  FILETIME time = FileTimeOf(entry.writeTime);
  ok = SetFileTime(file, nullptr, nullptr, &time) && ok;
  CloseHandle(file);
  // The read-only bit comes last, because Windows refuses to open a read-only file for writing.
  if (entry.readOnly) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
  return ok;
}

// Keeps a file in use for as long as the object lives. The share mode 0 makes other attempts to
// open the file fail with a sharing violation until the destructor closes the handle. The file
// must exist already, so Prepare has to come first.
class Held {
 public:
  explicit Held(const std::string& path) {
    handle_ = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~Held() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// Works with wide names, so that names which the process's code page cannot express are removed as
// well. The read-only bit is cleared first because DeleteFileW refuses such a file. A path that
// does not exist is passed over quietly, which Clean relies on.
void RemoveTree(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0) RemoveTree(path + L"\\" + data.cFileName);
      } while (FindNextFileW(search, &data));
      FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
  } else {
    DeleteFileW(path.c_str());
  }
}

// Every entry below directory, its path relative to root.
void Walk(const std::wstring& directory, const std::string& relative, std::vector<Seen>* seen) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0) continue;
    Seen entry;
    entry.path = (relative.empty() ? "" : relative + "\\") + Utf8(data.cFileName);
    std::wstring full = directory + L"\\" + data.cFileName;
    entry.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    entry.writeTime = SecondsOf(data.ftLastWriteTime);
    if (!entry.directory) {
      HANDLE file = CreateFileW(full.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) entry.content.append(chunk, got);
        CloseHandle(file);
      }
    }
    seen->push_back(entry);
    if (entry.directory) Walk(full, entry.path, seen);
  } while (FindNextFileW(search, &data));
  FindClose(search);
}

// Cuts off the last component: ...\spool\drivers\w32x86 gives ...\spool\drivers, so that Observe
// and Clean also reach the directories beside w32x86.
std::wstring DriversTree(const std::string& driverDirectory) {
  return Wide(ToUtf8(driverDirectory.substr(0, driverDirectory.find_last_of('\\')), codepage::Ansi()));
}

// Writes a key's own line, then its values, then its subkeys in the same way. Observe groups the
// lines by this order: each "key " line opens a group, and the values behind it belong to that
// key.
void ReadKeys(HKEY key, const std::string& path, std::vector<std::string>* lines) {
  lines->push_back("key " + Escaped(path));
  for (DWORD i = 0;; ++i) {
    char name[16384];
    // Both sizes are set again on each turn, because the call replaces them with the lengths it
    // returned.
    DWORD nameSize = sizeof name;
    DWORD type = 0;
    BYTE data[4096];
    DWORD dataSize = sizeof data;
    if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) break;
    std::string bytes(reinterpret_cast<char*>(data), dataSize);
    // NT may keep the NUL after a text; what was written is the text.
    if (type == REG_SZ && !bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    lines->push_back("value " + Escaped(path + "\\" + std::string(name, nameSize)) + " " + std::to_string(type) + " " +
                     HexBytes(bytes));
  }
  std::vector<std::string> subKeys;
  for (DWORD i = 0;; ++i) {
    char name[512];
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subKeys.emplace_back(name, size);
  }
  for (const std::string& name : subKeys) {
    HKEY sub = nullptr;
    if (RegOpenKeyExA(key, name.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    ReadKeys(sub, path + "\\" + name, lines);
    RegCloseKey(sub);
  }
}

constexpr char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingValue[] = "PendingFileRenameOperations";

#else

constexpr char kSeparator = '/';

// A path below a host directory: the case's path, '\' between components in its code page, in UTF-8.
std::string Below(const std::string& base, const std::string& relative) {
  // Split as characters: in a double-byte code page a 0x5C can be the second byte of one.
  std::u32string characters = codepage::Decode(relative, codepage::Ansi());
  std::string path = base;
  std::size_t start = 0;
  // Runs one step past the end so that the last component is added too: "a\b" below /x gives
  // /x/a/b.
  for (std::size_t i = 0; i <= characters.size(); ++i) {
    if (i < characters.size() && characters[i] != U'\\') continue;
    path += "/" + codepage::ToUtf8(std::u32string_view(characters).substr(start, i - start));
    start = i + 1;
  }
  return path;
}

bool MakeDirectories(const std::string& path) {
  // Starts at 1 to pass over the leading '/': for "/a/b" it makes "/a" and then "/a/b". The result
  // of mkdir is ignored, since a directory may exist already; the stat below decides whether the
  // path is a directory now.
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') mkdir(path.substr(0, at).c_str(), 0755);
  }
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteEntry(const std::string& base, const std::string& relative, const Entry& entry) {
  std::string path = Below(base, relative);
  MakeDirectories(path.substr(0, path.find_last_of('/')));
  if (entry.directory) return MakeDirectories(path);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(entry.content.data(), 1, entry.content.size(), file) == entry.content.size();
  ok = std::fclose(file) == 0 && ok;
  // The time is set by path after fclose, because buffered bytes may not reach the file before
  // then and would move the time again. The access time is left alone.
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(entry.writeTime), 0}};
  ok = utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 && ok;
  if (entry.readOnly) chmod(path.c_str(), 0444);
  return ok;
}

// A shared flock marks the file as in use here. Such a lock is advisory: it stops no one from
// opening the file and shows only to code that asks for a lock itself. Closing the descriptor
// gives it up.
class Held {
 public:
  explicit Held(const std::string& path) {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0 && flock(fd_, LOCK_SH) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Held() {
    if (fd_ >= 0) close(fd_);
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Uses lstat, so a symbolic link is itself removed and not followed. Removing an entry needs write
// permission on its directory and not on the file, so the chmod is done for directories alone. The
// names are gathered before the first removal, so the directory does not change while it is being
// read.
void RemoveTree(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    chmod(path.c_str(), 0755);
    if (DIR* dir = opendir(path.c_str())) {
      std::vector<std::string> names;
      while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
      }
      closedir(dir);
      for (const std::string& name : names) RemoveTree(path + "/" + name);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

void Walk(const std::string& directory, const std::string& relative, std::vector<Seen>* seen) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    std::string full = directory + "/" + name;
    struct stat info;
    if (lstat(full.c_str(), &info) != 0) continue;
    Seen entry;
    entry.path = (relative.empty() ? "" : relative + "\\") + name;
    entry.directory = S_ISDIR(info.st_mode);
    // Read-only means that no one has the write bit, which is what the 0444 set by WriteEntry
    // gives. The mode is looked at instead of trying a write, which would succeed for root.
    entry.readOnly = (info.st_mode & 0222) == 0;
    entry.writeTime = info.st_mtim.tv_sec;
    if (!entry.directory) {
      if (FILE* file = std::fopen(full.c_str(), "rb")) {
        char chunk[4096];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) entry.content.append(chunk, got);
        std::fclose(file);
      }
    }
    seen->push_back(entry);
    if (entry.directory) Walk(full, entry.path, seen);
  }
}

#endif

// The driver directory as this system's own file functions name it.
std::string DriverHost(const std::string& driverDirectory) {
#ifdef _WIN32
  return driverDirectory;
#else
  (void)driverDirectory;
  return customcheck::tool::PlaceOf(platform::posix::Place::kDriverDirectory);
#endif
}

}  // namespace

// Makes any text a single word of printable ASCII: "a b%" becomes "a%20b%25", and a byte beyond
// ASCII becomes its own %XX. Blanks are thus free to separate the fields of a line, and a line end
// in a message cannot break the line. '%' is escaped too, so two different texts never give the
// same result.
std::string Escaped(const std::string& text) {
  std::string out;
  char byte[4];
  for (unsigned char c : text) {
    if (c > 0x20 && c < 0x7F && c != '%') {
      out.push_back(static_cast<char>(c));
    } else {
      std::snprintf(byte, sizeof byte, "%%%02X", c);
      out += byte;
    }
  }
  return out;
}

// The size, then the hash: empty content gives "0 cbf29ce484222325". A line of the report shows
// whether contents differ without holding them.
std::string ContentOf(const std::string& bytes) { return std::to_string(bytes.size()) + " " + Hex64(Fnv(bytes)); }

Machine::Machine(std::string work) : work_(std::move(work)) {
#ifdef _WIN32
  // The system's own places, known from the start: the first case's Clean() puts back what a run that was
  // stopped left behind.
  char buffer[platform::kMaxPath] = {};
  platform::Dword needed = 0;
  if (platform::Defaults().GetPrinterDriverDirectory(nullptr, nullptr, 1, buffer, sizeof buffer, &needed)) {
    driverDirectory_ = buffer;
  }
  if (platform::Defaults().GetTempPath(sizeof buffer, buffer) != 0) tempDirectory_ = buffer;
#endif
}

Machine::~Machine() {
  // The files in use must be let go before Clean, because Windows does not delete a file that is
  // open without sharing. The members' own destruction would come only after this body, too late
  // for Clean.
  Release();
  Clean();
}

// Must come before Escaped, which rewrites blanks and bytes beyond ASCII, so that paths containing
// them would no longer be found. The temporary directory is stored with its closing separator, and
// the replacement puts a '\' in its place, so both platforms read alike.
std::string Machine::Normalized(const std::string& text) const {
  std::string out = text;
  ReplaceAll(&out, packageDirectory_, "<package>");
  ReplaceAll(&out, driverDirectory_, "<driver>");
  ReplaceAll(&out, tempDirectory_, "<temp>\\");
  MaskTemporaryNames(&out);
  return out;
}

// Expects what an earlier case left to be gone, so Run and Stage call Clean first. It finds and
// checks the directories, then writes the package, the driver directory and the registry. On
// false, *problem holds the reason and the machine may be partly filled.
bool Machine::Prepare(const Case& c, std::string* problem) {
  char number[16];
  // Always a "c" and five digits, so index 42 gives "c00042". With the separator before it that is
  // 7 characters, the 7 in the lengths below.
  std::snprintf(number, sizeof number, "c%05zu", c.index % 100000);
#ifdef _WIN32
  // Below C:\, as long as the POSIX machine's: 24 characters.
  std::string base = "C:\\" + std::string(kPackageDirectoryChars - 3 - 7, 'p');
#else
  // At most 16 characters leave room for the rest. With 17, the count of 'p' below would be -1,
  // which wraps to a huge unsigned number.
  if (work_.size() > kPackageDirectoryChars - 8) {
    *problem = "the work directory '" + work_ + "' is too long";
    return false;
  }
  // A work directory of 8 characters gets '/' and 8 'p', which makes 17, and the separator and
  // number bring it to 24. The root below gets '/' and 10 'm', which makes 19, so the driver
  // directory must add 21 to reach 40. Lengths must agree because cases test lengths near the
  // limits.
  std::string base = work_ + "/" + std::string(kPackageDirectoryChars - 7 - work_.size() - 1, 'p');
  // The machine root, such that its driver directory is as long as Wine's.
  std::string root = work_ + "/" + std::string(kDriverDirectoryChars - 21 - work_.size() - 1, 'm');
  RemoveTree(root);
  // Has to be set before the driver and temporary directories are asked for below, since their
  // answers are to lie in this case's root.
  setenv("CUSTOMCHECK_ROOT", root.c_str(), 1);
#endif
  packageDirectory_ = base + kSeparator + number;
  if (packageDirectory_.size() != kPackageDirectoryChars) {
    *problem = "the package directory '" + packageDirectory_ + "' is not " + std::to_string(kPackageDirectoryChars) +
               " characters long";
    return false;
  }
  char buffer[platform::kMaxPath] = {};
  platform::Dword needed = 0;
  if (!platform::Defaults().GetPrinterDriverDirectory(nullptr, nullptr, 1, buffer, sizeof buffer, &needed)) {
    *problem = "no driver directory";
    return false;
  }
  driverDirectory_ = buffer;
  // The case's lengths near a limit were worked out for this size. On another one a path could
  // fall on the other side of the limit, and the runs would differ for no fault of the export.
  if (driverDirectory_.size() != kDriverDirectoryChars) {
    *problem = "the driver directory '" + driverDirectory_ + "' is not " + std::to_string(kDriverDirectoryChars) +
               " characters long";
    return false;
  }
  if (platform::Defaults().GetTempPath(sizeof buffer, buffer) == 0) {
    *problem = "no temporary directory";
    return false;
  }
  tempDirectory_ = buffer;

  std::string packageHost = Below(base, number);
  RemoveTree(
#ifdef _WIN32
      Wide(ToUtf8(packageHost, codepage::Ansi()))
#else
      packageHost
#endif
  );
  MakeDirectories(packageHost);
  for (const Entry& entry : c.package) {
    if (!WriteEntry(packageHost, entry.path, entry)) {
      *problem = "cannot write the package's " + Escaped(entry.path);
      return false;
    }
  }
  std::string driverHost = DriverHost(driverDirectory_);
  for (const Entry& entry : c.driver) {
    if (!WriteEntry(driverHost, entry.path, entry)) {
      *problem = "cannot write the driver directory's " + Escaped(entry.path);
      return false;
    }
  }
  for (const Value& value : c.registry) {
    platform::RegistryKey key = nullptr;
    // The two parts are joined as they are, so an empty subKey names the driver key itself.
    std::string path = std::string(customcheck::DriverKeyPath) + value.subKey;
    if (platform::Defaults().RegCreateKey(platform::HkeyLocalMachine(), path.c_str(), &key) != 0) continue;
    platform::Defaults().RegSetValueEx(key, value.name.c_str(), 0, value.type,
                                       reinterpret_cast<const unsigned char*>(value.data.data()),
                                       static_cast<platform::Dword>(value.data.size()));
    platform::Defaults().RegCloseKey(key);
  }
  return true;
}

// Clears the machine, prepares it, runs the export in this process and returns the lines that
// Compare sets side by side: the result, the messages, the traces, then what Observe sees. An
// empty list means that Prepare failed and *problem says why. What the case leaves stays until the
// next Clean.
std::vector<std::string> Machine::Run(const Case& c, std::string* problem) {
  Clean();
  if (!Prepare(c, problem)) return {};
  std::string driverHost = DriverHost(driverDirectory_);
  // Kept by pointer because a Held closes its file when destroyed, so it must not be copied or
  // moved about as the vector grows.
  std::vector<std::unique_ptr<Held>> held;
  for (const Entry& entry : c.driver) {
    if (entry.inUse) held.push_back(std::make_unique<Held>(Below(driverHost, entry.path)));
  }
  gMessages.clear();
  gTraces.clear();
  // The whole table is saved and put back, but just the message box and the debug output are
  // replaced; the other operations stay as they were.
  platform::Operations saved = platform::Current();
  platform::Current().MessageBox = CaptureMessage;
  platform::Current().OutputDebugString = CaptureTrace;
  int result = CustomFileCheckUnderDir(packageDirectory_.c_str(), c.listName.c_str());
  platform::Current() = saved;
  // Before Observe, because under Windows a file still held could not be opened there and would be
  // listed as empty.
  held.clear();

  std::vector<std::string> lines = {"result " + std::to_string(result)};
  for (const std::string& message : gMessages) lines.push_back("message " + Escaped(Normalized(message)));
  for (const std::string& trace : gTraces) lines.push_back("trace " + Escaped(Normalized(trace)));
  std::vector<std::string> seen = Observe(c);
  lines.insert(lines.end(), seen.begin(), seen.end());
  return lines;
}

// Does what Run does up to the export, which is left to the caller. The files in use stay held in
// held_ after the return, so the caller runs the export, calls Release and then Observe. The first
// Release lets go of an earlier case's files, which would otherwise withstand Clean.
bool Machine::Stage(const Case& c, std::string* problem) {
  Release();
  Clean();
  if (!Prepare(c, problem)) return false;
  std::string driverHost = DriverHost(driverDirectory_);
  for (const Entry& entry : c.driver) {
    if (entry.inUse) held_.push_back(std::make_shared<Held>(Below(driverHost, entry.path)));
  }
  return true;
}

void Machine::Release() { held_.clear(); }

std::vector<std::string> Machine::Observe(const Case& c) {
  std::vector<std::string> lines;
  // The driver directory's tree, from spool\drivers, in name order.
  std::vector<Seen> seen;
#ifdef _WIN32
  Walk(DriversTree(driverDirectory_), "", &seen);
#else
  Walk(customcheck::tool::PlaceOf(platform::posix::Place::kSpool) + "/drivers", "", &seen);
#endif
  // The systems list a directory in different orders, while Compare goes line by line, so the
  // order is fixed here by the bytes of the path.
  std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.path < b.path; });
  for (const Seen& entry : seen) {
    if (!IsWineOwn(entry.path)) lines.push_back(Line(entry));
  }
  // The package's files: the read-only bit is what the install may change there.
  for (const Entry& entry : c.package) {
    // Goes through the files the case put there, not through the directory, so a file the run
    // added to the package is not seen. One that is gone counts as writable on both platforms.
    if (entry.directory) continue;
#ifdef _WIN32
    DWORD attributes = GetFileAttributesA(Below(packageDirectory_, entry.path).c_str());
    bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
#else
    struct stat info;
    bool readOnly = stat(Below(packageDirectory_, entry.path).c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
#endif
    lines.push_back("package " + Escaped(entry.path) + (readOnly ? " read-only" : " writable"));
  }
  // The keys and values below SOFTWARE\Ostravel, keys in name order.
  std::vector<std::string> registry;
#ifdef _WIN32
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSoftwareKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    ReadKeys(key, std::string("HKEY_LOCAL_MACHINE\\") + kSoftwareKey, &registry);
    RegCloseKey(key);
  }
#else
  platform::posix::RegistryStore store;
  // The failure becomes a line of its own, so it shows up as a disagreement and does not pass for
  // an empty registry. It begins with "key " and so forms a group below.
  if (platform::posix::ReadRegistryStore(&store) != 0) registry.push_back("key (the store cannot be read)");
  std::string prefix = std::string("HKEY_LOCAL_MACHINE\\") + kSoftwareKey;
  for (platform::registry::Store::Key stored = 0; stored < store.KeyCount(); ++stored) {
    std::string path(store.PathOf(stored));
    if (path.size() < prefix.size() || !platform::SameName(path.substr(0, prefix.size()), prefix)) continue;
    // The prefix must end at a component: SOFTWARE\Ostravel\A is taken, SOFTWARE\Ostravel2 is not.
    if (path.size() > prefix.size() && path[prefix.size()] != '\\') continue;
    registry.push_back("key " + Escaped(path));
    for (const auto& value : store.ValuesOf(stored)) {
      registry.push_back("value " + Escaped(path + "\\" + std::string(value.name)) + " " + std::to_string(value.type) +
                         " " + HexBytes(std::string(value.data)));
    }
  }
#endif
  // Keys by path, each key's values by name: Wine lists a key's values in name order, Windows in the order
  // written, and which of them is no part of what is compared.
  std::vector<std::vector<std::string>> groups;
  for (const std::string& line : registry) {
    // Each group thus has its key's line first and is never empty, which the sorting below needs:
    // it leaves the first line in place and orders the groups by it.
    if (line.rfind("key ", 0) == 0 || groups.empty()) groups.emplace_back();
    groups.back().push_back(line);
  }
  auto folded = [](const std::string& line) { return platform::FoldedName(line); };
  for (auto& group : groups) {
    std::sort(group.begin() + 1, group.end(), [&](const std::string& a, const std::string& b) { return folded(a) < folded(b); });
  }
  std::sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) { return folded(a[0]) < folded(b[0]); });
  for (const auto& group : groups) lines.insert(lines.end(), group.begin(), group.end());
  // The replacements waiting for the next start, as the host reads them: their destinations (their sources are
  // temporary files).
  for (const customcheck::tool::Replacement& pending : customcheck::tool::PendingReplacements()) {
    lines.push_back(PendingLine(ToUtf8(pending.destination, codepage::Ansi()), ToUtf8(driverDirectory_, codepage::Ansi())));
  }
  return lines;
}

void Machine::Clean() {
#ifdef _WIN32
  if (!packageDirectory_.empty()) RemoveTree(Wide(ToUtf8(packageDirectory_, codepage::Ansi())));
  if (!driverDirectory_.empty()) {
    // Everything a case put below spool\drivers, the spooler's own entries aside.
    std::vector<Seen> seen;
    std::wstring tree = DriversTree(driverDirectory_);
    Walk(tree, "", &seen);
    // The list was made before anything is removed, so a directory may go together with entries
    // still to come; RemoveTree passes over those.
    for (const Seen& entry : seen) {
      bool own = IsWineOwn(entry.path);
      for (const char* directory : kSpoolerDirectories) {
        own = own || platform::FoldedUtf8Name(entry.path) == platform::FoldedUtf8Name(directory);
      }
      if (!own) RemoveTree(tree + L"\\" + Wide(entry.path));
    }
  }
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSoftwareKey);
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    // Otherwise the next case's Observe would list this case's replacements as its own. The whole
    // value goes, whoever wrote its entries.
    RegDeleteValueA(key, kPendingValue);
    RegCloseKey(key);
  }
  if (!tempDirectory_.empty()) {
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((tempDirectory_ + "OST*.tmp").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::string path = tempDirectory_ + data.cFileName;
        // A temporary copy may have taken over a read-only bit, and DeleteFileA would refuse it.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
      } while (FindNextFileA(search, &data));
      FindClose(search);
    }
  }
#else
  // The same sum as for base in Prepare, and the two must change together: it names the directory
  // above the numbered ones, so the packages of all cases go at once. While packageDirectory_ is
  // empty, work_ may still be too long for the sum, so nothing is worked out then.
  if (!packageDirectory_.empty()) RemoveTree(work_ + "/" + std::string(kPackageDirectoryChars - 7 - work_.size() - 1, 'p'));
  if (const char* root = std::getenv("CUSTOMCHECK_ROOT")) RemoveTree(root);
#endif
}

}  // namespace differential
