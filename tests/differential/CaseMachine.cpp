// The machines of the differential test: the POSIX machine in a root of its own for each case, and the Wine
// prefix's own system, put back after each case. Both are looked at the same way: the driver directory's
// tree (below spool\drivers, so that a target that climbs out of w32x86 is seen too), the package's files,
// the keys and values below SOFTWARE\Ostravel, and the replacements waiting for the next start.
#include "CaseMachine.h"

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
#include "CaseFixture.h"
#include "Machine.h"
#include "Platform.h"
#include "RegistryValues.h"

namespace differential {

namespace {

namespace codepage = platform::codepage;
namespace machine = platform::machine;
using fixture::Seen;

constexpr char kSoftwareKey[] = "SOFTWARE\\Ostravel";

std::vector<std::string> gMessages;
std::vector<std::string> gTraces;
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

std::uint64_t Fnv(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ULL;
  return hash;
}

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
  if (from.empty()) return;
  for (std::size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

// A temporary file's name, OST and up to four hex digits, whatever the number.
void MaskTemporaryNames(std::string* text) {
  for (std::size_t at = 0; (at = text->find("OST", at)) != std::string::npos; at += 3) {
    std::size_t end = at + 3;
    while (end < text->size() && end < at + 7 && std::isxdigit(static_cast<unsigned char>((*text)[end]))) ++end;
    if (end > at + 3 && text->compare(end, 4, ".tmp") == 0) text->replace(at + 3, end - at - 3, "#");
  }
}

std::string Line(const Seen& seen) {
  if (seen.directory) return "entry " + Escaped(seen.path) + " directory";
  return "entry " + Escaped(seen.path) + " file " + ContentOf(seen.content) +
         (seen.readOnly ? " read-only " : " writable ") + std::to_string(seen.writeTime);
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
  if (folded.compare(0, foldedDriver.size(), foldedDriver) == 0) folded = "<driver>" + folded.substr(foldedDriver.size());
  return "pending " + Escaped(folded);
}

std::string ToUtf8(const std::string& text, unsigned codePage) {
  return codepage::ToUtf8(codepage::Decode(text, codePage));
}

// The driver directory's tree as this system's own file functions name it: spool\drivers, so that a target that
// climbs out of w32x86 is seen too.
std::string DriversTree(const std::string& driverDirectory) {
  std::string native = machine::NativePath(driverDirectory);
  return native.substr(0, native.find_last_of(machine::kNativeSeparator));
}

}  // namespace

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

std::string ContentOf(const std::string& bytes) { return std::to_string(bytes.size()) + " " + Hex64(Fnv(bytes)); }

CaseMachine::CaseMachine(std::string work) : work_(std::move(work)) {
  // The places as they stand from the start: on Windows the first case's Clean() puts back what a run that was
  // stopped left there.
  driverDirectory_ = machine::DriverDirectory();
  tempDirectory_ = machine::TempDirectory();
}

CaseMachine::~CaseMachine() {
  Release();
  Clean();
}

std::string CaseMachine::Normalized(const std::string& text) const {
  std::string out = text;
  ReplaceAll(&out, packageDirectory_, "<package>");
  ReplaceAll(&out, driverDirectory_, "<driver>");
  ReplaceAll(&out, tempDirectory_, "<temp>\\");
  MaskTemporaryNames(&out);
  return out;
}

bool CaseMachine::Prepare(const Case& c, std::string* problem) {
  char number[16];
  std::snprintf(number, sizeof number, "c%05zu", c.index % 100000);
  std::string base;
  if (!fixture::FreshMachine(work_, &base, problem)) return false;
  packageDirectory_ = base + machine::kNativeSeparator + number;
  if (packageDirectory_.size() != kPackageDirectoryChars) {
    *problem = "the package directory '" + packageDirectory_ + "' is not " + std::to_string(kPackageDirectoryChars) +
               " characters long";
    return false;
  }
  char buffer[platform::kPathChars] = {};
  platform::Dword needed = 0;
  if (!platform::Defaults().GetPrinterDriverDirectory(nullptr, nullptr, 1, buffer, sizeof buffer, &needed)) {
    *problem = "no driver directory";
    return false;
  }
  driverDirectory_ = buffer;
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

  std::string packageHost = fixture::Below(base, number);
  fixture::RemoveTree(packageHost);
  fixture::MakeDirectories(packageHost);
  for (const Entry& entry : c.package) {
    if (!fixture::WriteEntry(packageHost, entry.path, entry)) {
      *problem = "cannot write the package's " + Escaped(entry.path);
      return false;
    }
  }
  std::string driverHost = machine::NativePath(driverDirectory_);
  for (const Entry& entry : c.driver) {
    if (!fixture::WriteEntry(driverHost, entry.path, entry)) {
      *problem = "cannot write the driver directory's " + Escaped(entry.path);
      return false;
    }
  }
  for (const Value& value : c.registry) {
    platform::RegistryKey key = nullptr;
    std::string path = std::string(customcheck::DriverKeyPath) + value.subKey;
    if (platform::Defaults().RegCreateKey(platform::HkeyLocalMachine(), path.c_str(), &key) != 0) continue;
    platform::Defaults().RegSetValueEx(key, value.name.c_str(), 0, value.type,
                                       reinterpret_cast<const unsigned char*>(value.data.data()),
                                       static_cast<platform::Dword>(value.data.size()));
    platform::Defaults().RegCloseKey(key);
  }
  return true;
}

std::vector<std::string> CaseMachine::RunCase(const Case& c, std::string* problem) {
  Clean();
  if (!Prepare(c, problem)) return {};
  std::string driverHost = machine::NativePath(driverDirectory_);
  std::vector<std::unique_ptr<machine::FileHold>> held;
  for (const Entry& entry : c.driver) {
    if (entry.inUse) held.push_back(std::make_unique<machine::FileHold>(fixture::Below(driverHost, entry.path)));
  }
  gMessages.clear();
  gTraces.clear();
  platform::Operations saved = platform::Current();
  platform::Current().MessageBox = CaptureMessage;
  platform::Current().OutputDebugString = CaptureTrace;
  int result = CustomFileCheckUnderDir(packageDirectory_.c_str(), c.listName.c_str());
  platform::Current() = saved;
  held.clear();

  std::vector<std::string> lines = {"result " + std::to_string(result)};
  for (const std::string& message : gMessages) lines.push_back("message " + Escaped(Normalized(message)));
  for (const std::string& trace : gTraces) lines.push_back("trace " + Escaped(Normalized(trace)));
  std::vector<std::string> seen = Observe(c);
  lines.insert(lines.end(), seen.begin(), seen.end());
  return lines;
}

bool CaseMachine::Stage(const Case& c, std::string* problem) {
  Release();
  Clean();
  if (!Prepare(c, problem)) return false;
  std::string driverHost = machine::NativePath(driverDirectory_);
  for (const Entry& entry : c.driver) {
    if (entry.inUse) held_.push_back(std::make_shared<machine::FileHold>(fixture::Below(driverHost, entry.path)));
  }
  return true;
}

void CaseMachine::Release() { held_.clear(); }

std::vector<std::string> CaseMachine::Observe(const Case& c) {
  std::vector<std::string> lines;
  // The driver directory's tree, from spool\drivers, in name order.
  std::vector<Seen> seen;
  fixture::Walk(DriversTree(driverDirectory_), &seen);
  std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.path < b.path; });
  for (const Seen& entry : seen) {
    if (!fixture::IsWineOwn(entry.path)) lines.push_back(Line(entry));
  }
  // The package's files: the read-only bit is what the install may change there.
  for (const Entry& entry : c.package) {
    if (entry.directory) continue;
    bool readOnly = fixture::IsReadOnly(fixture::Below(packageDirectory_, entry.path));
    lines.push_back("package " + Escaped(entry.path) + (readOnly ? " read-only" : " writable"));
  }
  // The keys and values below SOFTWARE\Ostravel, keys in name order.
  std::vector<std::string> registry;
  std::vector<machine::KeyValues> keys;
  if (machine::ListKeys(kSoftwareKey, &keys) != 0) registry.push_back("key (the store cannot be read)");
  for (const machine::KeyValues& key : keys) {
    registry.push_back("key " + Escaped(key.path));
    for (const auto& value : key.values) {
      registry.push_back("value " + Escaped(key.path + "\\" + value.name) + " " + std::to_string(value.type) + " " +
                         HexBytes(value.data));
    }
  }
  // Keys by path, each key's values by name: Wine lists a key's values in name order, Windows in the order
  // written, and which of them is no part of what is compared.
  std::vector<std::vector<std::string>> groups;
  for (const std::string& line : registry) {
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
  std::vector<machine::Replacement> pending;
  machine::ReadPendingReplacements(&pending);
  for (const machine::Replacement& replacement : pending) {
    lines.push_back(PendingLine(ToUtf8(replacement.destination, codepage::Ansi()), ToUtf8(driverDirectory_, codepage::Ansi())));
  }
  return lines;
}

void CaseMachine::Clean() { fixture::Clean(work_, driverDirectory_, tempDirectory_); }

}  // namespace differential
