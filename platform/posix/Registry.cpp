// The registry of the posix machine: the REGEDIT4 store, read and written whole. Every change is a
// read-modify-write under an exclusive lock on the store, written to a new file that is synced and renamed
// over the old one, so that a crash leaves the old or the new store and two writers both keep their values.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "../AsciiCase.h"
#include "../Backend.h"
#include "Errors.h"
#include "MachineRoot.h"
#include "NewFile.h"
#include "RegistryStore.h"

namespace platform::posix {

namespace {

constexpr std::uint32_t kKeyTag = 0x5245474B;  // "REGK"
constexpr Long kErrorBadPathname = 161;
constexpr Long kErrorKeyDeleted = 1018;
constexpr Long kErrorNoAccess = 998;
constexpr Dword kRegBinary = 3;
constexpr char kHeader[] = "REGEDIT4";

struct OpenKey {
  std::uint32_t tag = kKeyTag;
  std::string path;
};


std::vector<std::string> Components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = path.find('\\', start);
    std::string part(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    for (char& c : part) c = LowerAscii(c);
    parts.push_back(part);
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// Tree order: a key's parent before it, siblings by name without regard to case.
bool TreeOrder(const RegistryKeyData& a, const RegistryKeyData& b) { return Components(a.path) < Components(b.path); }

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

OpenKey* AsKey(RegistryKey key) {
  if (key == nullptr || RootName(key) != nullptr) return nullptr;
  OpenKey* open = static_cast<OpenKey*>(key);
  return open->tag == kKeyTag ? open : nullptr;
}

// ---- Text form ---------------------------------------------------------------------------------------------

void AppendQuoted(std::string* out, std::string_view text) {
  out->push_back('"');
  for (char c : text) {
    if (c == '\\' || c == '"') out->push_back('\\');
    out->push_back(c);
  }
  out->push_back('"');
}

void AppendHex(std::string* out, Dword type, std::string_view data) {
  char prefix[16];
  if (type == kRegBinary) {
    std::snprintf(prefix, sizeof prefix, "hex:");
  } else {
    std::snprintf(prefix, sizeof prefix, "hex(%x):", type);
  }
  out->append(prefix);
  for (std::size_t i = 0; i < data.size(); ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : ",%02x", static_cast<unsigned char>(data[i]));
    out->append(byte);
  }
}

void AppendValue(std::string* out, const RegistryValue& value) {
  if (value.name.empty()) {
    out->push_back('@');
  } else {
    AppendQuoted(out, value.name);
  }
  out->push_back('=');
  bool plainText = value.type == kRegSz && value.data.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos;
  if (plainText) {
    AppendQuoted(out, value.data);
  } else if (value.type == kRegDword && value.data.size() == 4) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(value.data.data());
    char number[16];
    std::snprintf(number, sizeof number, "dword:%08x",
                  static_cast<unsigned>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<unsigned>(b[3]) << 24));
    out->append(number);
  } else {
    AppendHex(out, value.type, value.data);
  }
  out->append("\r\n");
}

// Reads a quoted text at text[*at], which must be '"'. Advances past the closing quote.
bool ParseQuoted(std::string_view text, std::size_t* at, std::string* out) {
  if (*at >= text.size() || text[*at] != '"') return false;
  out->clear();
  for (std::size_t i = *at + 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
      out->push_back(text[++i]);
    } else if (c == '"') {
      *at = i + 1;
      return true;
    } else {
      out->push_back(c);
    }
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool ParseHexBytes(std::string_view text, std::string* out) {
  out->clear();
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i + 1 >= text.size() || HexDigit(text[i]) < 0 || HexDigit(text[i + 1]) < 0) return false;
    out->push_back(static_cast<char>(HexDigit(text[i]) * 16 + HexDigit(text[i + 1])));
    i += 2;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size()) return true;
    if (text[i++] != ',') return false;
  }
  return out->empty();
}

bool ParseData(std::string_view text, RegistryValue* value) {
  if (!text.empty() && text.front() == '"') {
    std::size_t at = 0;
    value->type = kRegSz;
    return ParseQuoted(text, &at, &value->data) && at == text.size();
  }
  if (text.rfind("dword:", 0) == 0) {
    std::string_view digits = text.substr(6);
    if (digits.empty() || digits.size() > 8) return false;
    std::uint32_t number = 0;
    for (char c : digits) {
      if (HexDigit(c) < 0) return false;
      number = number * 16 + static_cast<std::uint32_t>(HexDigit(c));
    }
    value->type = kRegDword;
    value->data = std::string{static_cast<char>(number), static_cast<char>(number >> 8),
                              static_cast<char>(number >> 16), static_cast<char>(number >> 24)};
    return true;
  }
  if (text.rfind("hex:", 0) == 0) {
    value->type = kRegBinary;
    return ParseHexBytes(text.substr(4), &value->data);
  }
  if (text.rfind("hex(", 0) == 0) {
    std::size_t close = text.find("):");
    if (close == std::string_view::npos || close == 4 || close > 12) return false;
    Dword type = 0;
    for (char c : text.substr(4, close - 4)) {
      if (HexDigit(c) < 0) return false;
      type = type * 16 + static_cast<Dword>(HexDigit(c));
    }
    value->type = type;
    return ParseHexBytes(text.substr(close + 2), &value->data);
  }
  return false;
}

// ---- The store file ------------------------------------------------------------------------------------

// The store, opened and locked. Because a writer replaces the file by a rename, the lock is taken on the file
// the name refers to after locking, or taken again.
int OpenLockedStore(bool exclusive) {
  std::string path = RegistryStorePath();
  for (;;) {
    int fd = open(path.c_str(), (exclusive ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return -1;
    if (flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      int saved = errno;
      close(fd);
      errno = saved;
      return -1;
    }
    struct stat opened;
    struct stat named;
    if (fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 && opened.st_ino == named.st_ino &&
        opened.st_dev == named.st_dev) {
      return fd;
    }
    close(fd);
  }
}

Dword ReadStore(int fd, RegistryStore* store) {
  std::string text;
  char chunk[8192];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ErrorFromErrno(errno);
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  std::size_t line = 0;
  return ParseRegistryText(text, store, &line) ? kErrorSuccess : kErrorBadDb;
}

Dword WriteStore(const RegistryStore& store) {
  std::string text = FormatRegistryText(store);
  std::string root = MachineRoot();
  NewFile file(root, RegistryStorePath());
  if (!file.Open()) return ErrorFromErrno(errno, root + "/");
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t written = write(file.descriptor(), data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return ErrorFromErrno(errno);
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  if (fchmod(file.descriptor(), 0644) != 0 || fsync(file.descriptor()) != 0) return ErrorFromErrno(errno);
  if (!file.Place(false, false)) return ErrorFromErrno(errno);
  // The rename itself is made durable with the directory.
  int directory = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
  return kErrorSuccess;
}

// One read-modify-write of the store under its exclusive lock. change returns an error code and says
// whether it changed anything; only a change is written.
Dword Transaction(const std::function<Dword(RegistryStore&, bool*)>& change) {
  Dword error = CreateDirectories(MachineRoot());
  if (error != kErrorSuccess) return error;
  int fd = OpenLockedStore(true);
  if (fd < 0) return ErrorFromErrno(errno);
  RegistryStore store;
  error = ReadStore(fd, &store);
  bool changed = false;
  if (error == kErrorSuccess) error = change(store, &changed);
  if (error == kErrorSuccess && changed) error = WriteStore(store);
  close(fd);
  return error;
}

}  // namespace

RegistryKeyData* RegistryStore::Find(std::string_view path) {
  for (RegistryKeyData& key : keys_) {
    if (EqualIgnoringCase(key.path, path)) return &key;
  }
  return nullptr;
}

const RegistryKeyData* RegistryStore::Find(std::string_view path) const {
  return const_cast<RegistryStore*>(this)->Find(path);
}

RegistryKeyData& RegistryStore::Create(std::string_view path, bool* created) {
  *created = false;
  // Every key on the path below the root, the root's own name aside.
  std::size_t slash = path.find('\\');
  while (slash != std::string_view::npos) {
    std::size_t next = path.find('\\', slash + 1);
    std::string_view prefix = path.substr(0, next == std::string_view::npos ? path.size() : next);
    if (Find(prefix) == nullptr) {
      // A key keeps the case of the parents that already exist.
      std::string name(prefix);
      std::size_t parentEnd = name.rfind('\\');
      if (const RegistryKeyData* parent = Find(std::string_view(name).substr(0, parentEnd))) {
        name = parent->path + name.substr(parentEnd);
      }
      keys_.push_back({name, {}});
      *created = true;
    }
    slash = next;
  }
  RegistryKeyData* key = Find(path);
  if (key == nullptr) {
    keys_.push_back({std::string(path), {}});
    *created = true;
    key = &keys_.back();
  }
  return *key;
}

bool ParseRegistryText(std::string_view text, RegistryStore* store, std::size_t* errorLine) {
  store->keys().clear();
  *errorLine = 0;
  if (text.empty()) return true;
  std::size_t number = 0;
  std::size_t start = 0;
  RegistryKeyData* current = nullptr;
  bool header = false;
  auto fail = [&]() {
    *errorLine = number;
    return false;
  };
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    ++number;
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A long hex value continues on the next line after a trailing backslash.
    while (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos && start < text.size()) {
      line.pop_back();
      end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view more = text.substr(start, end - start);
      if (!more.empty() && more.back() == '\r') more.remove_suffix(1);
      while (!more.empty() && (more.front() == ' ' || more.front() == '\t')) more.remove_prefix(1);
      line.append(more);
      ++number;
      start = end + 1;
    }
    if (!header) {
      if (line != kHeader) return fail();
      header = true;
      continue;
    }
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 3 || line[1] == '-') return fail();
      std::string path = line.substr(1, line.size() - 2);
      current = store->Find(path);
      if (current == nullptr) {
        store->keys().push_back({path, {}});
        current = &store->keys().back();
      }
      continue;
    }
    if (current == nullptr) return fail();
    RegistryValue value;
    std::size_t at = 0;
    if (line.front() == '@') {
      at = 1;
    } else if (!ParseQuoted(line, &at, &value.name) || value.name.empty()) {
      return fail();
    }
    if (at >= line.size() || line[at] != '=') return fail();
    if (!ParseData(std::string_view(line).substr(at + 1), &value)) return fail();
    auto same = std::find_if(current->values.begin(), current->values.end(),
                             [&](const RegistryValue& v) { return EqualIgnoringCase(v.name, value.name); });
    if (same != current->values.end()) {
      *same = value;
    } else {
      current->values.push_back(value);
    }
  }
  if (!header) return fail();
  return true;
}

std::string FormatRegistryText(const RegistryStore& store) {
  std::vector<RegistryKeyData> keys = store.keys();
  std::stable_sort(keys.begin(), keys.end(), TreeOrder);
  std::string out = std::string(kHeader) + "\r\n\r\n";
  for (const RegistryKeyData& key : keys) {
    out += "[" + key.path + "]\r\n";
    for (const RegistryValue& value : key.values) AppendValue(&out, value);
    out += "\r\n";
  }
  return out;
}

Dword ReadRegistryStore(RegistryStore* store) {
  store->keys().clear();
  int fd = OpenLockedStore(false);
  if (fd < 0) return errno == ENOENT ? kErrorSuccess : ErrorFromErrno(errno);
  Dword error = ReadStore(fd, store);
  close(fd);
  return error;
}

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
  std::string relative = subKey != nullptr ? subKey : "";
  if (!relative.empty() && relative.back() == '\\') relative.pop_back();
  // Names may hold any character but the separator; an empty name, or a line break that the store's text
  // could not hold, is refused.
  if (!relative.empty() && (relative.front() == '\\' || relative.find("\\\\") != std::string::npos)) {
    return kErrorBadPathname;
  }
  if (relative.find_first_of("\r\n") != std::string::npos) return static_cast<Long>(kErrorInvalidName);
  std::string path = relative.empty() ? base : base + "\\" + relative;
  std::string canonical = path;
  Dword error = kErrorSuccess;
  if (!relative.empty()) {
    error = Transaction([&](RegistryStore& store, bool* changed) {
      canonical = store.Create(path, changed).path;
      return kErrorSuccess;
    });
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
  if (data == nullptr && size > 0) return kErrorNoAccess;
  RegistryValue value;
  value.name = valueName != nullptr ? valueName : "";
  value.type = type;
  value.data.assign(reinterpret_cast<const char*>(data), data != nullptr ? size : 0);
  return static_cast<Long>(Transaction([&](RegistryStore& store, bool* changed) -> Dword {
    RegistryKeyData* target = store.Find(open->path);
    if (target == nullptr) return static_cast<Dword>(kErrorKeyDeleted);
    auto same = std::find_if(target->values.begin(), target->values.end(),
                             [&](const RegistryValue& v) { return EqualIgnoringCase(v.name, value.name); });
    if (same == target->values.end()) {
      target->values.push_back(value);
    } else {
      // The name keeps the case in which it was first written; type and data are replaced.
      same->type = value.type;
      same->data = value.data;
    }
    *changed = true;
    return kErrorSuccess;
  }));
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
