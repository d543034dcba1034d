// The dry-run layer: each changing operation of the platform table replaced by one that changes the overlay
// and records its effect; lookups see the overlay first, then the machine.
#include "DryRun.h"

#include <cstdio>
#include <cstring>

#include "CodePage.h"
#include "FileInstall.h"
#include "RunSequence.h"
#include "WindowsNames.h"

namespace customcheck::tool {

namespace {

using platform::Dword;
using platform::FindData;

// The dry run whose layer is in the operations table.
DryRun& TheDryRun() { return platform::ContextOf<DryRun>(); }

bool Fail(Dword code) {
  platform::Defaults().SetLastError(code);
  return false;
}

// The path split before its last name, walked by the code page's characters as Win32 walks it.
platform::names::AnsiSplit Split(const std::string& path) {
  return platform::names::SplitAtLastName(path, platform::codepage::Ansi());
}

// Whether path is directory or one of the directories above it.
bool IsAtOrAbove(const std::string& path, const std::string& directory) {
  std::string below = directory;
  while (!below.empty()) {
    if (platform::machine::SamePath(path, below)) return true;
    platform::names::AnsiSplit split = Split(below);
    if (!split.separated || split.directory.empty()) break;
    below = split.directory;
  }
  return false;
}

// The directory a path's last name is in; separators run together count as one, as Windows reads them.
std::string Parent(const std::string& path) {
  platform::names::AnsiSplit split = Split(path);
  return split.separated ? split.directory : ".";
}

bool IsSet(Dword attributes, Dword bit) { return (attributes & bit) != 0; }

// Whether a directory stands when the install gets to it: the install creates the driver and temporary
// directories, and those above them; any other stands when it is there now or the run made it.
bool DirectoryStands(const DryRun& run, const std::string& directory) {
  return IsAtOrAbove(directory, run.driverDir()) || platform::machine::SamePath(directory + "/", run.tempDir()) ||
         platform::machine::SamePath(directory + "\\", run.tempDir()) || run.Find(directory.c_str());
}

platform::FindHandle DryFindFirstFile(const char* path, FindData* data) {
  std::optional<FindData> found = TheDryRun().Find(path);
  if (!found) {
    Fail(platform::kErrorFileNotFound);
    return platform::InvalidFindHandle();
  }
  *data = *found;
  return &TheDryRun();  // any handle but the invalid one; closing it does nothing
}

bool DryFindClose(platform::FindHandle) { return true; }

// What Win32 answers an attribute call before it looks at the disk (names::JudgeName): the code of an empty path
// or a refused name (a wildcard among them, which only a search takes), else 0.
Dword AttributePathVerdict(const char* path) {
  namespace names = platform::names;
  return names::ErrorOf(names::JudgeName(names::ReadAnsiPath(path, platform::codepage::Ansi())));
}

Dword DryGetFileAttributes(const char* path) {
  if (Dword verdict = AttributePathVerdict(path); verdict != 0) {
    Fail(verdict);
    return platform::kInvalidFileAttributes;
  }
  std::optional<FindData> found = TheDryRun().Find(path);
  if (!found) {
    Fail(platform::kErrorFileNotFound);
    return platform::kInvalidFileAttributes;
  }
  return found->fileAttributes;
}

bool DrySetFileAttributes(const char* path, Dword attributes) {
  if (Dword verdict = AttributePathVerdict(path); verdict != 0) return Fail(verdict);
  std::optional<FindData> found = TheDryRun().Find(path);
  if (!found) return Fail(platform::kErrorFileNotFound);
  bool wasReadOnly = IsSet(found->fileAttributes, platform::kFileAttributeReadonly);
  bool readOnly = IsSet(attributes, platform::kFileAttributeReadonly);
  if (wasReadOnly != readOnly) {
    TheDryRun().Record(Effect(readOnly ? EffectKind::kReadOnlySet : EffectKind::kReadOnlyCleared, path));
  }
  found->fileAttributes = (found->fileAttributes & ~platform::kFileAttributeReadonly) |
                          (attributes & platform::kFileAttributeReadonly);
  TheDryRun().Store(path, found);
  return true;
}

// What Win32 makes of a copy's path before it opens it (names::JudgeName, as the POSIX machine's CopyFile
// judges it): 0 when the copy goes on, 1 when it succeeds there and then (a copy to NUL), else the error code.
Dword CopyPathVerdict(const DryRun& run, const char* path, bool source) {
  namespace names = platform::names;
  names::WindowsPath read = names::ReadAnsiPath(path, platform::codepage::Ansi());
  const names::NameVerdict verdict = names::JudgeName(read);
  switch (verdict) {
    case names::NameVerdict::kLookUp: return 0;
    case names::NameVerdict::kEmpty:
    case names::NameVerdict::kRefused: return names::ErrorOf(verdict);
    case names::NameVerdict::kNoName: {
      // "dir\" is the directory itself, which a search does not find but its attributes do.
      Dword attributes = platform::Defaults().GetFileAttributes(path);
      bool directory = attributes != platform::kInvalidFileAttributes && IsSet(attributes, platform::kFileAttributeDirectory);
      return directory ? platform::kErrorAccessDenied : platform::kErrorInvalidName;
    }
    case names::NameVerdict::kDevice: {
      // A device is there only in a directory that is.
      if (read.badDirectory || !DirectoryStands(run, Parent(path))) return platform::kErrorPathNotFound;
      Dword error = names::CopyDeviceError(read.device, source);
      return error == platform::kErrorSuccess ? 1 : error;
    }
  }
  return 0;
}

bool DryCopyFile(const char* source, const char* destination, bool failIfExists) {
  DryRun& run = TheDryRun();
  for (const char* path : {source, destination}) {
    Dword verdict = CopyPathVerdict(run, path, path == source);
    if (verdict == 1) {
      // NUL takes the copy: there is nothing more to it than an empty file that is always there.
      FindData device = {};
      device.fileAttributes = platform::kFileAttributeArchive;
      run.Store(destination, device);
      run.Record(Effect(EffectKind::kCopied, destination, source));
      return true;
    }
    if (verdict != 0) return Fail(verdict);
  }
  std::optional<FindData> from = run.Find(source);
  if (!from) return Fail(platform::kErrorFileNotFound);
  if (IsSet(from->fileAttributes, platform::kFileAttributeDirectory)) {
    return Fail(platform::kErrorAccessDenied);
  }
  std::optional<FindData> to = run.Find(destination);
  if (to) {
    if (failIfExists) return Fail(platform::kErrorFileExists);
    if (IsSet(to->fileAttributes, platform::kFileAttributeDirectory | platform::kFileAttributeReadonly)) {
      return Fail(platform::kErrorAccessDenied);
    }
    // In use: the pass takes the replacement route, so this is no failure of its own.
    if (!run.WasWritten(destination) && platform::machine::InUse(destination)) return Fail(platform::kErrorSharingViolation);
  } else {
    if (!DirectoryStands(run, Parent(destination))) {
      return Fail(platform::kErrorPathNotFound);
    }
  }
  FindData copy = *from;
  std::snprintf(copy.fileName, sizeof copy.fileName, "%s", Split(destination).name.c_str());
  run.Store(destination, copy);
  run.MarkWritten(destination);
  run.Record(Effect(EffectKind::kCopied, destination, source));
  return true;
}

Dword DryGetTempPath(Dword capacity, char* buffer) {
  const std::string& directory = TheDryRun().tempDir();
  if (directory.size() + 1 > capacity) return static_cast<Dword>(directory.size() + 1);
  std::memcpy(buffer, directory.c_str(), directory.size() + 1);
  return static_cast<Dword>(directory.size());
}

unsigned DryGetTempFileName(const char* directory, const char* prefix, unsigned, char* buffer) {
  unsigned number = TheDryRun().NextTempNumber();
  char name[platform::kPathChars];
  std::snprintf(name, sizeof name, "%s%.3s%x.tmp", directory, prefix, number);
  std::memcpy(buffer, name, std::strlen(name) + 1);
  FindData empty = {};
  empty.fileAttributes = platform::kFileAttributeArchive;
  TheDryRun().Store(name, empty);
  TheDryRun().MarkWritten(name);
  return number;
}

bool DryMoveFileEx(const char* existing, const char* newName, Dword) {
  TheDryRun().Record(Effect(EffectKind::kScheduled, newName, existing));
  return true;
}

bool DryDeleteFile(const char* path) {
  TheDryRun().Store(path, std::nullopt);
  TheDryRun().Record(Effect(EffectKind::kDeleted, path));
  return true;
}

bool DryGetPrinterDriverDirectory(const char*, const char*, Dword, char* buffer, Dword capacity, Dword* needed) {
  const std::string& directory = TheDryRun().driverDir();
  if (needed != nullptr) *needed = static_cast<Dword>(directory.size() + 1);
  if (directory.empty()) return Fail(platform::kErrorPathNotFound);
  if (directory.size() + 1 > capacity) return Fail(platform::kErrorInsufficientBuffer);
  std::memcpy(buffer, directory.c_str(), directory.size() + 1);
  return true;
}

// A key the dry run opened: the path it was asked for.
struct DryKey {
  std::string path;
};

platform::Long DryRegCreateKey(platform::RegistryKey, const char* subKey, platform::RegistryKey* result) {
  Dword error = TheDryRun().RegistryError();
  if (error != 0) return static_cast<platform::Long>(error);
  *result = new DryKey{subKey};
  return 0;
}

platform::Long DryRegSetValueEx(platform::RegistryKey key, const char* name, Dword, Dword type,
                                const unsigned char* data, Dword size) {
  Effect effect(EffectKind::kValueWritten, static_cast<DryKey*>(key)->path, name);
  effect.type = type;
  effect.data.assign(reinterpret_cast<const char*>(data), size);
  TheDryRun().Record(std::move(effect));
  return 0;
}

platform::Long DryRegCloseKey(platform::RegistryKey key) {
  delete static_cast<DryKey*>(key);
  return 0;
}

// The box is the install's to show; the plan tells the failure from the trace.
int DryMessageBox(platform::WindowHandle, const char*, const char*, Dword) { return 1; }

void DryOutputDebugString(const char* line) { TheDryRun().Trace(line); }

}  // namespace

DryRun::DryRun(std::string driverDir, std::string tempDir)
    : driverDir_(std::move(driverDir)), tempDir_(std::move(tempDir)), saved_(platform::Current()) {
  platform::Operations& ops = platform::Current();
  ops.FindFirstFile = DryFindFirstFile;
  ops.FindClose = DryFindClose;
  ops.GetFileAttributes = DryGetFileAttributes;
  ops.SetFileAttributes = DrySetFileAttributes;
  ops.CopyFile = DryCopyFile;
  ops.GetTempPath = DryGetTempPath;
  ops.GetTempFileName = DryGetTempFileName;
  ops.MoveFileEx = DryMoveFileEx;
  ops.DeleteFile = DryDeleteFile;
  ops.GetPrinterDriverDirectory = DryGetPrinterDriverDirectory;
  ops.RegCreateKey = DryRegCreateKey;
  ops.RegSetValueEx = DryRegSetValueEx;
  ops.RegCloseKey = DryRegCloseKey;
  ops.MessageBox = DryMessageBox;
  ops.OutputDebugString = DryOutputDebugString;
  ops.context = this;
}

DryRun::~DryRun() { platform::Current() = saved_; }

int DryRun::Foresee(const std::string& packageDir, const std::string& listFile) {
  // The temporary directory is cached for the life of a process; the dry run asks for it as a fresh process
  // would, and leaves the cache as it found it.
  char cached[kPathChars];
  std::memcpy(cached, TempPathCache, sizeof cached);
  TempPathCache[0] = '\0';
  int result = RunCustomCheck(packageDir.c_str(), listFile.c_str(), this);
  std::memcpy(TempPathCache, cached, sizeof cached);
  return result;
}

std::optional<FindData> DryRun::Find(const char* path) const {
  auto it = overlay_.find(platform::machine::PathKey(path));
  if (it != overlay_.end()) return it->second;
  FindData data = {};
  platform::FindHandle search = platform::Defaults().FindFirstFile(path, &data);
  if (search == platform::InvalidFindHandle()) return std::nullopt;
  platform::Defaults().FindClose(search);
  return data;
}

void DryRun::Store(const std::string& path, std::optional<FindData> entry) { overlay_[platform::machine::PathKey(path)] = entry; }

platform::Dword DryRun::RegistryError() {
  if (!registryError_) registryError_ = platform::machine::RegistryReadable();
  return *registryError_;
}

void DryRun::Record(Effect effect) {
  // An effect outside any entry belongs to no row of the plan, which reports nothing else.
  if (stage_ == RunStage::kCopyPass && !files_.empty()) {
    files_.back().push_back(std::move(effect));
  } else if (stage_ == RunStage::kRegistry && !values_.empty()) {
    values_.back().push_back(std::move(effect));
  }
}

}  // namespace customcheck::tool
