// customcheck show and customcheck restart: the POSIX machine's state, and the next system start.
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "Escape.h"
#include "MachineState.h"
#include "RegistryValues.h"

#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "AsciiCase.h"
#include "posix/MachineRoot.h"
#include "posix/PendingRenames.h"
#include "posix/RegistryStore.h"
#endif

namespace customcheck::tool {

#ifdef _WIN32

int Restart() {
  std::fprintf(stderr, "customcheck: restart is for the POSIX machine; on Windows the next system start applies "
                       "the pending replacements\n");
  return kExitUnavailable;
}

int Show() {
  std::fprintf(stderr, "customcheck: show is for the POSIX machine; on Windows look at the driver directory and "
                       "the registry themselves\n");
  return kExitUnavailable;
}

#else

namespace {

// A line of the list of pending replacements that records none, as restart and show report it.
std::string DescribeProblem(const platform::posix::PendingListProblem& problem) {
  return "line " + std::to_string(problem.line) + " of " + Shown(platform::posix::PendingRenamesPath()) +
         " is not 'source<TAB>destination' with absolute paths, and is kept: " + Quote(problem.text, 200);
}

}  // namespace

int Restart() {
  std::vector<platform::posix::AppliedRename> applied;
  std::vector<platform::posix::PendingListProblem> problems;
  platform::Dword error = platform::posix::ApplyPendingRenames(&applied, &problems);
  bool failed = false;
  for (const auto& entry : applied) {
    if (entry.error == 0) {
      std::printf("replaced %s with %s\n", Shown(entry.rename.destination).c_str(),
                  Shown(entry.rename.source).c_str());
    } else {
      std::fprintf(stderr, "customcheck: could not replace %s with %s (error %u)\n",
                   Shown(entry.rename.destination).c_str(), Shown(entry.rename.source).c_str(), entry.error);
      failed = true;
    }
  }
  for (const auto& problem : problems) std::fprintf(stderr, "customcheck: %s\n", DescribeProblem(problem).c_str());
  if (error != 0) {
    std::fprintf(stderr, "customcheck: cannot read or rewrite %s (error %u%s)\n",
                 Shown(platform::posix::PendingRenamesPath()).c_str(), error,
                 error == platform::kErrorLockViolation ? ": another process holds its lock" : "");
    return kExitIo;
  }
  if (applied.empty() && problems.empty()) std::printf("no replacements were pending\n");
  return failed || !problems.empty() ? kExitIo : 0;
}

int Show() {
  std::string root = platform::posix::MachineRoot();
  std::string driverDir = platform::posix::DriverDirectory();
  std::printf("machine root: %s\n", Shown(root).c_str());
  std::printf("driver directory: %s\n", Shown(driverDir).c_str());
  std::vector<std::string> names;
  if (DIR* dir = opendir(driverDir.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) std::printf("  (empty)\n");
  for (const std::string& name : names) {
    FileState file = StatFile(driverDir + "/" + name);
    std::printf("  %s %10llu  %s  %s%s\n", file.readOnly ? "read-only" : "writable ",
                static_cast<unsigned long long>(file.size), FormatTime(file.lastWrite).c_str(), Shown(name).c_str(),
                file.directory ? "/" : "");
  }

  std::string driverKey = std::string("HKEY_LOCAL_MACHINE\\") + DriverKeyPath;
  std::printf("values below %s:\n", driverKey.c_str());
  platform::posix::RegistryStore store;
  platform::Dword error = platform::posix::ReadRegistryStore(&store);
  int shown = 0;
  int status = 0;
  if (error != 0) {
    std::printf("  (the store cannot be read)\n");
    std::fprintf(stderr, "customcheck: cannot read the store %s (error %u)\n",
                 Shown(platform::posix::RegistryStorePath()).c_str(), error);
    status = kExitIo;
  } else {
    std::string prefix = driverKey.substr(0, driverKey.size() - 1);
    for (const auto& key : store.keys()) {
      if (key.path.size() <= prefix.size() || key.path[prefix.size()] != '\\' ||
          !platform::EqualIgnoringCase(std::string_view(key.path).substr(0, prefix.size()), prefix)) {
        continue;
      }
      std::string subKey = key.path.substr(prefix.size() + 1);
      for (const auto& value : key.values) {
        std::printf("  %s\\%s = %s\n", Shown(subKey).c_str(), value.name.empty() ? "@" : Shown(value.name).c_str(),
                    Shown(FormatValueData(value.type, value.data)).c_str());
        ++shown;
      }
    }
    if (shown == 0) std::printf("  (none)\n");
  }

  std::printf("pending replacements (applied by customcheck restart):\n");
  std::vector<platform::posix::PendingRename> pending;
  std::vector<platform::posix::PendingListProblem> problems;
  error = platform::posix::ReadPendingRenames(&pending, &problems);
  if (error != 0) {
    std::printf("  (the list cannot be read)\n");
    std::fprintf(stderr, "customcheck: cannot read %s (error %u)\n",
                 Shown(platform::posix::PendingRenamesPath()).c_str(), error);
    status = kExitIo;
  } else if (pending.empty() && problems.empty()) {
    std::printf("  (none)\n");
  }
  for (const auto& entry : pending) {
    std::printf("  %s <- %s\n", Shown(entry.destination).c_str(), Shown(entry.source).c_str());
  }
  for (const auto& problem : problems) {
    std::printf("  (line %zu, not understood and kept: %s)\n", problem.line, Quote(problem.text, 200).c_str());
  }
  return status;
}

#endif

}  // namespace customcheck::tool
