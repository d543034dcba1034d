// customcheck plan: what an install would do on this machine, found by running the library's own stages in
// this process over a dry-run layer. Whatever the stages read comes from the machine; whatever they would
// change lands in an overlay instead, so that later steps see the earlier ones' effects and nothing changes.
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "AsciiCase.h"
#include "Commands.h"
#include "CustomCheck.h"
#include "FileInstall.h"
#include "ListFile.h"
#include "MachineState.h"
#include "Platform.h"
#include "RegistryValues.h"
#include "Reporting.h"

#ifndef _WIN32
#include "posix/MachineRoot.h"
#include "posix/Paths.h"
#include "posix/RegistryStore.h"
#endif

namespace customcheck::tool {

namespace {

using platform::Dword;
using platform::FindData;

// What the stages would have done, and what they would have seen of it.
struct DryRun {
  std::map<std::string, std::optional<FindData>> overlay;  // by normalized path; nullopt: deleted
  std::vector<std::string> notes;                           // of the entry being planned
  std::vector<std::string> messages;                        // shown for that entry
  std::string driverDir;
  std::string tempDir;
  unsigned tempNumber = 0;
};
DryRun* gDry = nullptr;

std::string Normalize(const std::string& path) {
#ifdef _WIN32
  std::string key = path;
  for (char& c : key) c = (c == '/') ? '\\' : platform::LowerAscii(c);
  return key;
#else
  return platform::posix::HostPath(path.c_str());
#endif
}

std::optional<FindData> Find(const char* path) {
  auto it = gDry->overlay.find(Normalize(path));
  if (it != gDry->overlay.end()) return it->second;
  FindData data = {};
  platform::FindHandle search = platform::Defaults().FindFirstFile(path, &data);
  if (search == platform::InvalidFindHandle()) return std::nullopt;
  platform::Defaults().FindClose(search);
  return data;
}

bool Fail(Dword code) {
  platform::Defaults().SetLastError(code);
  return false;
}

std::string Parent(const std::string& path) {
  std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

platform::FindHandle DryFindFirstFile(const char* path, FindData* data) {
  std::optional<FindData> found = Find(path);
  if (!found) {
    Fail(platform::kErrorFileNotFound);
    return platform::InvalidFindHandle();
  }
  *data = *found;
  return &gDry->overlay;  // any handle but the invalid one; closing it does nothing
}

bool DryFindClose(platform::FindHandle) { return true; }

Dword DryGetFileAttributes(const char* path) {
  std::optional<FindData> found = Find(path);
  if (!found) {
    Fail(platform::kErrorFileNotFound);
    return platform::kInvalidFileAttributes;
  }
  return found->fileAttributes;
}

bool DrySetFileAttributes(const char* path, Dword attributes) {
  std::optional<FindData> found = Find(path);
  if (!found) return Fail(platform::kErrorFileNotFound);
  bool wasReadOnly = (found->fileAttributes & platform::kFileAttributeReadonly) != 0;
  bool readOnly = (attributes & platform::kFileAttributeReadonly) != 0;
  if (wasReadOnly != readOnly) {
    gDry->notes.push_back(std::string(readOnly ? "makes " : "clears the read-only attribute of ") + path +
                          (readOnly ? " read-only" : ""));
  }
  found->fileAttributes = (found->fileAttributes & ~platform::kFileAttributeReadonly) |
                          (attributes & platform::kFileAttributeReadonly);
  gDry->overlay[Normalize(path)] = found;
  return true;
}

bool DryCopyFile(const char* source, const char* destination, bool failIfExists) {
  std::optional<FindData> from = Find(source);
  if (!from) return Fail(platform::kErrorFileNotFound);
  if (from->fileAttributes & platform::kFileAttributeDirectory) return Fail(platform::kErrorAccessDenied);
  std::optional<FindData> to = Find(destination);
  if (to) {
    if (failIfExists) return Fail(platform::kErrorFileExists);
    if (to->fileAttributes & (platform::kFileAttributeDirectory | platform::kFileAttributeReadonly)) {
      return Fail(platform::kErrorAccessDenied);
    }
    bool replacedHere = gDry->overlay.count(Normalize(destination)) != 0;
    if (!replacedHere && InUse(destination)) return Fail(platform::kErrorSharingViolation);
  } else {
    // The install creates the driver and temporary directories; any other missing directory stays missing.
    std::string parent = Parent(destination);
    bool known = SamePath(parent, gDry->driverDir) || SamePath(parent + "/", gDry->tempDir) ||
                 SamePath(parent + "\\", gDry->tempDir);
    if (!known && !Find(parent.c_str())) return Fail(platform::kErrorPathNotFound);
  }
  FindData copy = *from;
  std::string name = destination;
  std::size_t slash = name.find_last_of("\\/");
  std::snprintf(copy.fileName, sizeof copy.fileName, "%s", name.substr(slash + 1).c_str());
  gDry->overlay[Normalize(destination)] = copy;
  gDry->notes.push_back(std::string("copies ") + source + " to " + destination);
  return true;
}

Dword DryGetTempPath(Dword capacity, char* buffer) {
  const std::string& directory = gDry->tempDir;
  if (directory.size() + 1 > capacity) return static_cast<Dword>(directory.size() + 1);
  std::memcpy(buffer, directory.c_str(), directory.size() + 1);
  return static_cast<Dword>(directory.size());
}

unsigned DryGetTempFileName(const char* directory, const char* prefix, unsigned, char* buffer) {
  char name[platform::kMaxPath];
  std::snprintf(name, sizeof name, "%s%.3s%x.tmp", directory, prefix, ++gDry->tempNumber);
  std::memcpy(buffer, name, std::strlen(name) + 1);
  FindData empty = {};
  empty.fileAttributes = platform::kFileAttributeArchive;
  gDry->overlay[Normalize(name)] = empty;
  return gDry->tempNumber;
}

bool DryMoveFileEx(const char* existing, const char* newName, Dword) {
  gDry->notes.push_back(std::string("schedules ") + existing + " to replace " + newName + " at the next start");
  return true;
}

bool DryDeleteFile(const char* path) {
  gDry->overlay[Normalize(path)] = std::nullopt;
  return true;
}

bool DryGetPrinterDriverDirectory(const char*, const char*, Dword, char* buffer, Dword capacity, Dword* needed) {
  const std::string& directory = gDry->driverDir;
  if (needed != nullptr) *needed = static_cast<Dword>(directory.size() + 1);
  if (directory.empty()) return Fail(platform::kErrorPathNotFound);
  if (directory.size() + 1 > capacity) return Fail(platform::kErrorInsufficientBuffer);
  std::memcpy(buffer, directory.c_str(), directory.size() + 1);
  return true;
}

platform::Long DryRegCreateKey(platform::RegistryKey, const char* subKey, platform::RegistryKey* result) {
#ifndef _WIN32
  platform::posix::RegistryStore store;
  Dword error = platform::posix::ReadRegistryStore(&store);
  if (error != 0) return static_cast<platform::Long>(error);
#endif
  *result = new std::string(subKey);
  return 0;
}

platform::Long DryRegSetValueEx(platform::RegistryKey key, const char* name, Dword, Dword type,
                                const unsigned char* data, Dword size) {
  ValueState value;
  value.found = true;
  value.type = type;
  value.data.assign(reinterpret_cast<const char*>(data), size);
  (void)key;
  (void)name;
  gDry->notes.push_back("sets " + DescribeValue(value));
  return 0;
}

platform::Long DryRegCloseKey(platform::RegistryKey key) {
  delete static_cast<std::string*>(key);
  return 0;
}

int DryMessageBox(platform::WindowHandle, const char* text, const char*, Dword) {
  // One line: the frame and the line breaks of the box are left out.
  std::string line;
  for (const char* p = text; *p != '\0'; ++p) {
    char c = (*p == '\r' || *p == '\n' || *p == '\t') ? ' ' : *p;
    if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
    line += c;
  }
  const std::string frame = "*** Copying process FAILED *** ";
  if (line.rfind(frame, 0) == 0) line.erase(0, frame.size());
  while (!line.empty() && line.back() == ' ') line.pop_back();
  gDry->messages.push_back(line);
  return 1;
}

void DryOutputDebugString(const char*) {}

void InstallDryRun() {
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
}

std::string Describe(int result, const DryRun& run, const char* done) {
  std::string text;
  if (result != CFC_SUCCESS) {
    text = std::string("fails with ") + ResultName(result);
    if (!run.messages.empty()) text += ": " + run.messages.back();
    return text;
  }
  text = done;
  for (const std::string& message : run.messages) text += "; warning: " + message;
  return text;
}

}  // namespace

int Plan(const std::string& packageDir, const std::string& listFile) {
  std::string listPath;
  if (!CheckInputs(packageDir, listFile, &listPath)) return kExitNoInput;
  char formed[kTextChars] = {};
  if (StringCchCatA(formed, kTextChars, packageDir.c_str()) < 0 || StringCchCatA(formed, kTextChars, "\\") < 0 ||
      StringCchCatA(formed, kTextChars, listFile.c_str()) < 0) {
    std::printf("the list path does not fit in %zu characters\nresult: %d (%s) expected\n", kTextChars - 1,
                CFC_PATH_FAILURE, ResultName(CFC_PATH_FAILURE));
    return CFC_PATH_FAILURE;
  }
  if (!GetCustomRegList(formed)) {
    std::printf("the CUSTOMREG section is rejected (customcheck check tells where)\nresult: %d (%s) expected\n",
                CFC_REGLIST_FORMAT, ResultName(CFC_REGLIST_FORMAT));
    return CFC_REGLIST_FORMAT;
  }
  if (!GetCustomFileList(formed)) {
    std::printf("the CUSTOMFILES section is rejected (customcheck check tells where)\nresult: %d (%s) expected\n",
                CFC_FILELIST_FORMAT, ResultName(CFC_FILELIST_FORMAT));
    return CFC_FILELIST_FORMAT;
  }

  DryRun run;
#ifdef _WIN32
  run.driverDir = DriverDirectory();
  char temp[platform::kMaxPath] = {};
  platform::Defaults().GetTempPath(sizeof temp, temp);
  run.tempDir = temp;
#else
  run.driverDir = platform::posix::DriverDirectory();
  run.tempDir = platform::posix::TempDirectory();
#endif
  gDry = &run;
  InstallDryRun();
  // The stages run one entry at a time over the same overlay, so that each outcome belongs to its entry.
  std::vector<CustomFileEntry> files;
  for (const CustomFileEntry* entry = CustomFileList; std::strcmp(entry->sourceName, LIST_TERMINATOR) != 0; ++entry) {
    files.push_back(*entry);
  }
  std::vector<CustomRegEntry> values;
  for (const CustomRegEntry* entry = CustomRegList; std::strcmp(entry->valueName, LIST_TERMINATOR) != 0; ++entry) {
    values.push_back(*entry);
    if (std::strcmp(entry->subKey, LIST_TERMINATOR) == 0) break;
  }
  TempPathCache[0] = '\0';
  int result = CFC_SUCCESS;
  std::printf("files (into %s):\n", run.driverDir.c_str());
  if (files.empty()) {
    result = CopyCustomFiles(packageDir.c_str());
    if (result != CFC_SUCCESS) std::printf("  the driver directory cannot be had: %s\n", ResultName(result));
  }
  for (const CustomFileEntry& entry : files) {
    std::printf("  %s -> %s: ", entry.sourceName, entry.targetName);
    if (result != CFC_SUCCESS) {
      std::printf("not reached\n");
      continue;
    }
    run.notes.clear();
    run.messages.clear();
    CustomFileList[0] = entry;
    std::strcpy(CustomFileList[1].sourceName, LIST_TERMINATOR);
    result = CopyCustomFiles(packageDir.c_str());
    std::string done = "copy";
    bool copied = false;
    for (const std::string& note : run.notes) {
      if (note.rfind("schedules ", 0) == 0) done = "wait for the next start (the destination is in use)";
      if (note.rfind("copies ", 0) == 0) copied = true;
    }
    if (!copied) {
      done = entry.copyMode == MODE_KEEP_EXISTING ? "leave in place (it exists, and this mode never replaces it)"
                                                  : "leave in place (the installed file is newer than the source)";
    } else if (done == "copy" && entry.copyMode == MODE_OVERWRITE_READONLY) {
      done = "copy, read-only";
    }
    std::printf("%s\n", Describe(result, run, done.c_str()).c_str());
  }
  std::printf("values (below HKEY_LOCAL_MACHINE\\%s):\n", DriverKeyPath);
  for (const CustomRegEntry& entry : values) {
    std::printf("  %s\\%s: ", entry.subKey, entry.valueName);
    if (result != CFC_SUCCESS) {
      std::printf("not reached\n");
      continue;
    }
    run.notes.clear();
    run.messages.clear();
    CustomRegList[0] = entry;
    std::strcpy(CustomRegList[1].subKey, LIST_TERMINATOR);
    std::strcpy(CustomRegList[1].valueName, LIST_TERMINATOR);
    result = WriteCustomKey() ? CFC_SUCCESS : CFC_REGISTRY_FAILURE;
    std::string done = run.notes.empty() ? "write" : "write " + run.notes.back().substr(std::strlen("sets "));
    std::printf("%s\n", Describe(result, run, done.c_str()).c_str());
  }
  platform::RestoreDefaults();
  gDry = nullptr;
  std::printf("result: %d (%s) expected\n", result, ResultName(result));
  return result;
}

}  // namespace customcheck::tool
