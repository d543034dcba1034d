// customcheck show and customcheck restart: the POSIX machine's state, and the next system start.
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "Escape.h"
#include "MachineState.h"
#include "RunReport.h"
#include "Trace.h"
#include "RegistryValues.h"

#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include <nlohmann/json.hpp>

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

int Show(const std::string&) {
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

int Show(const std::string& format) {
  std::string root = platform::posix::MachineRoot();
  std::string driverDir = platform::posix::DriverDirectory();
  std::vector<std::string> names;
  if (DIR* dir = opendir(driverDir.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::vector<FileState> files;
  for (const std::string& name : names) files.push_back(StatFile(driverDir + "/" + name));

  // The values below the driver key, by sub-key.
  struct Value {
    std::string subKey;
    const platform::posix::RegistryValue* value;
  };
  std::string driverKey = std::string("HKEY_LOCAL_MACHINE\\") + DriverKeyPath;
  platform::posix::RegistryStore store;
  platform::Dword error = platform::posix::ReadRegistryStore(&store);
  std::vector<Value> values;
  if (error == 0) {
    std::string prefix = driverKey.substr(0, driverKey.size() - 1);
    for (const auto& key : store.keys()) {
      if (key.path.size() <= prefix.size() || key.path[prefix.size()] != '\\' ||
          !platform::EqualIgnoringCase(std::string_view(key.path).substr(0, prefix.size()), prefix)) {
        continue;
      }
      for (const auto& value : key.values) values.push_back({key.path.substr(prefix.size() + 1), &value});
    }
  }
  std::vector<Replacement> pending = PendingReplacements();

  if (format == "json") {
    nlohmann::json document = {{"version", kReportVersion},
                               {"command", "show"},
                               {"root", ForJson(root)},
                               {"driverDirectory", ForJson(driverDir)}};
    nlohmann::json entries = nlohmann::json::array();
    for (std::size_t i = 0; i < names.size(); ++i) {
      entries.push_back({{"name", ForJson(names[i])},
                         {"directory", files[i].directory},
                         {"readOnly", files[i].readOnly},
                         {"size", files[i].size},
                         {"lastWrite", FormatTime(files[i].lastWrite)}});
    }
    document["files"] = entries;
    if (error != 0) {
      document["registryError"] = {{"code", error}, {"text", DescribeError(error)}};
    }
    nlohmann::json shown = nlohmann::json::array();
    for (const Value& value : values) {
      shown.push_back({{"subKey", ForJson(value.subKey)},
                       {"name", ForJson(value.value->name)},
                       {"type", value.value->type},
                       {"data", ForJson(FormatValueData(value.value->type, value.value->data))}});
    }
    document["values"] = shown;
    nlohmann::json replacements = nlohmann::json::array();
    for (const Replacement& entry : pending) {
      replacements.push_back({{"destination", ForJson(entry.destination)}, {"source", ForJson(entry.source)}});
    }
    document["pending"] = replacements;
    std::fputs((document.dump(2) + "\n").c_str(), stdout);
    return 0;
  }

  std::printf("machine root: %s\n", Shown(root).c_str());
  std::printf("driver directory: %s\n", Shown(driverDir).c_str());
  if (names.empty()) std::printf("  (empty)\n");
  for (std::size_t i = 0; i < names.size(); ++i) {
    const FileState& file = files[i];
    std::printf("  %s %10llu  %s  %s%s\n", file.readOnly ? "read-only" : "writable ",
                static_cast<unsigned long long>(file.size), FormatTime(file.lastWrite).c_str(),
                Shown(names[i]).c_str(), file.directory ? "/" : "");
  }
  std::printf("values below %s:\n", driverKey.c_str());
  if (error != 0) {
    std::printf("  the store %s cannot be read (error %u)\n", Shown(platform::posix::RegistryStorePath()).c_str(),
                error);
  } else if (values.empty()) {
    std::printf("  (none)\n");
  }
  for (const Value& value : values) {
    std::printf("  %s\\%s = %s\n", Shown(value.subKey).c_str(),
                value.value->name.empty() ? "@" : Shown(value.value->name).c_str(),
                Shown(FormatValueData(value.value->type, value.value->data)).c_str());
  }
  std::printf("pending replacements (applied by customcheck restart):\n");
  if (pending.empty()) std::printf("  (none)\n");
  for (const Replacement& entry : pending) {
    std::printf("  %s <- %s\n", Shown(entry.destination).c_str(), Shown(entry.source).c_str());
  }
  return 0;
}

#endif

}  // namespace customcheck::tool
