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

int Restart() {
  std::vector<platform::posix::AppliedRename> applied;
  platform::Dword error = platform::posix::ApplyPendingRenames(&applied);
  for (const auto& entry : applied) {
    if (entry.error == 0) {
      std::printf("replaced %s with %s\n", Shown(entry.rename.destination).c_str(),
                  Shown(entry.rename.source).c_str());
    } else {
      std::printf("could not replace %s with %s (error %u)\n", Shown(entry.rename.destination).c_str(),
                  Shown(entry.rename.source).c_str(), entry.error);
    }
  }
  if (error != 0) {
    std::fprintf(stderr, "customcheck: cannot read or empty %s (error %u)\n",
                 platform::posix::PendingRenamesPath().c_str(), error);
    return kExitIo;
  }
  if (applied.empty()) std::printf("no replacements were pending\n");
  return 0;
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
  if (error != 0) {
    std::printf("  the store %s cannot be read (error %u)\n", Shown(platform::posix::RegistryStorePath()).c_str(),
                error);
  } else {
    std::string prefix = driverKey.substr(0, driverKey.size() - 1);
    for (platform::registry::Store::Key key = 0; key < store.KeyCount(); ++key) {
      std::string_view path = store.PathOf(key);
      if (path.size() <= prefix.size() || path[prefix.size()] != '\\' ||
          !platform::EqualIgnoringCase(path.substr(0, prefix.size()), prefix)) {
        continue;
      }
      std::string subKey(path.substr(prefix.size() + 1));
      for (const auto& value : store.ValuesOf(key)) {
        std::printf("  %s\\%s = %s\n", Shown(subKey).c_str(), value.name.empty() ? "@" : Shown(value.name).c_str(),
                    Shown(platform::registry::FormatValueData(value.type, value.data)).c_str());
        ++shown;
      }
    }
    if (shown == 0) std::printf("  (none)\n");
  }

  std::printf("pending replacements (applied by customcheck restart):\n");
  std::vector<Replacement> pending = PendingReplacements();
  if (pending.empty()) std::printf("  (none)\n");
  for (const Replacement& entry : pending) {
    std::printf("  %s <- %s\n", Shown(entry.destination).c_str(), Shown(entry.source).c_str());
  }
  return 0;
}

#endif

}  // namespace customcheck::tool
