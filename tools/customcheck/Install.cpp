// customcheck install: one call of the export, as a setup script makes it, and a report of the machine's
// state afterwards compared with before: each listed file copied, left in place or waiting for the next
// start, each listed value written.
#include <cstdio>
#include <cstring>
#include <vector>

#include "Commands.h"
#include "CustomCheck.h"
#include "Escape.h"
#include "FileInstall.h"
#include "Library.h"
#include "ListFile.h"
#include "MachineState.h"
#include "RegistryValues.h"

namespace customcheck::tool {

namespace {

struct FileRow {
  std::string source;
  std::string target;
  std::string destination;
  FileState before;
};

struct ValueRow {
  std::string subKey;
  std::string name;
  ValueState before;
};

std::string KeyOf(const std::string& subKey) {
  std::string key = DriverKeyPath;
  return key + subKey;
}

}  // namespace

const char* ResultName(int result) {
  static const char* const kNames[] = {"CFC_SUCCESS",        "CFC_FILE_INVALID",     "CFC_PATH_FAILURE",
                                       "CFC_REGLIST_FORMAT", "CFC_REGISTRY_FAILURE", "CFC_FILELIST_FORMAT",
                                       "CFC_COPY_FAILURE"};
  return (result >= 0 && result <= 6) ? kNames[result] : "not a result code";
}

int Install(const std::string& packageDir, const std::string& listFile) {
  std::string listPath;
  if (!CheckInputs(packageDir, listFile, &listPath)) return kExitNoInput;
  std::string error;
  CustomFileCheckUnderDirProc install = LoadExport(&error);
  if (install == nullptr) {
    std::fprintf(stderr, "customcheck: %s\n", error.c_str());
    return kExitSoftware;
  }

  // The rows, read here with the same readers, tell what to look at before and after.
  std::string driverDir = DriverDirectory();
  std::vector<FileRow> files;
  std::vector<ValueRow> values;
  if (GetCustomFileList(listPath.c_str())) {
    for (std::size_t i = 0, count = FileEntriesOf(CustomFileList); i < count; ++i) {
      const CustomFileEntry& entry = CustomFileList[i];
      char destination[kTextChars] = {};
      FormDestinationPath(destination, driverDir.c_str(), entry.targetName);
      files.push_back({entry.sourceName, entry.targetName, destination, StatFile(destination)});
    }
  }
  if (GetCustomRegList(listPath.c_str())) {
    for (std::size_t i = 0, count = WrittenEntriesOf(CustomRegList); i < count; ++i) {
      const CustomRegEntry& entry = CustomRegList[i];
      values.push_back({entry.subKey, entry.valueName, ReadValue(KeyOf(entry.subKey), entry.valueName)});
    }
  }
  std::vector<Replacement> pendingBefore = PendingReplacements();

  std::fflush(stdout);
  int result = install(packageDir.c_str(), listFile.c_str());

  std::vector<Replacement> pendingAfter = PendingReplacements();
  if (!files.empty()) std::printf("files (into %s):\n", Shown(driverDir).c_str());
  for (const FileRow& row : files) {
    FileState after = StatFile(row.destination);
    std::string outcome;
    for (std::size_t i = pendingBefore.size(); i < pendingAfter.size(); ++i) {
      if (SamePath(pendingAfter[i].destination, row.destination)) {
        outcome = "waits for the next start; the new content is in " + Shown(pendingAfter[i].source);
      }
    }
    if (!outcome.empty()) {
    } else if (after != row.before && after.exists) {
      outcome = after.readOnly ? "copied, read-only" : "copied";
    } else if (after.exists) {
      outcome = "left in place";
    } else {
      outcome = "not installed";
    }
    std::printf("  %s -> %s: %s\n", Shown(row.source).c_str(), Shown(row.target).c_str(), outcome.c_str());
  }
  if (!values.empty()) std::printf("values (below HKEY_LOCAL_MACHINE\\%s):\n", DriverKeyPath);
  for (const ValueRow& row : values) {
    ValueState after = ReadValue(KeyOf(row.subKey), row.name);
    const char* outcome = !after.found ? "not written" : (after == row.before ? "unchanged" : "written");
    std::printf("  %s\\%s = %s: %s\n", Shown(row.subKey).c_str(), Shown(row.name).c_str(),
                Shown(DescribeValue(after)).c_str(), outcome);
  }
  std::printf("result: %d (%s)\n", result, ResultName(result));
  return (result >= 0 && result <= 6) ? result : kExitSoftware;
}

}  // namespace customcheck::tool
