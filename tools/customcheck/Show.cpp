// customcheck show and customcheck restart, the POSIX machine's own commands: its state, and its next system
// start. The Windows host offers neither (Cli.cpp), so this file is built for POSIX alone.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CodePage.h"
#include "Commands.h"
#include "Escape.h"
#include "FileTime.h"
#include "Machine.h"
#include "RegistryText.h"
#include "RegistryValues.h"
#include "RunReport.h"
#include "Trace.h"
#include "posix/MachineRoot.h"
#include "posix/Paths.h"
#include "posix/PendingRenames.h"

namespace customcheck::tool {

namespace {

// A fixed place of the POSIX machine, for a command that has settled its root first; "" without one.
std::string PlaceOf(platform::posix::Place place) {
  std::string path;
  return platform::posix::PlacePath(place, &path) == platform::kErrorSuccess ? path : std::string();
}

// A line of the list of pending replacements that records none, as restart reports it.
std::string DescribeProblem(const platform::posix::PendingListProblem& problem) {
  return "line " + std::to_string(problem.line) + " of " + ShownHostText(PlaceOf(platform::posix::Place::kPendingRenames)) +
         " is not 'source<TAB>destination' with absolute paths, and is kept: " + Quote(problem.text, 200);
}

}  // namespace

int Restart(const std::string& format) {
  std::vector<platform::posix::AppliedRename> applied;
  std::vector<platform::posix::PendingListProblem> problems;
  platform::Dword error = platform::posix::ApplyPendingRenames(&applied, &problems);
  const std::string list = ShownHostText(PlaceOf(platform::posix::Place::kPendingRenames));
  bool failed = false;
  for (const auto& entry : applied) failed = failed || entry.error != 0;
  constexpr int kExitReplacementFailed = 1;
  const int status = error != 0 ? kExitIo : failed || !problems.empty() ? kExitReplacementFailed : 0;
  // What went wrong is said on standard error in either format.
  for (const auto& entry : applied) {
    if (entry.error == 0) continue;
    std::fprintf(stderr, "customcheck: could not replace %s with %s (error %u)\n",
                 ShownHostText(entry.rename.destination).c_str(), ShownHostText(entry.rename.source).c_str(), entry.error);
  }
  for (const auto& problem : problems) std::fprintf(stderr, "customcheck: %s\n", DescribeProblem(problem).c_str());
  if (error != 0) {
    std::fprintf(stderr, "customcheck: cannot read or rewrite %s (error %u%s)\n", list.c_str(), error,
                 error == platform::kErrorLockViolation ? ": another process holds its lock" : "");
  }

  if (format == "json") {
    nlohmann::json replacements = nlohmann::json::array();
    for (const auto& entry : applied) {
      nlohmann::json item = {{"destination", ForJson(ShownHostText(entry.rename.destination))},
                             {"source", ForJson(ShownHostText(entry.rename.source))},
                             {"outcome", entry.error == 0 ? "replaced" : "failed"}};
      if (entry.error != 0) item["error"] = {{"code", entry.error}, {"text", ForJson(DescribeError(entry.error))}};
      replacements.push_back(item);
    }
    nlohmann::json kept = nlohmann::json::array();
    for (const auto& problem : problems) kept.push_back({{"line", problem.line}, {"text", ForJson(ShownHostText(problem.text))}});
    nlohmann::json document = {{"version", kReportVersion}, {"command", "restart"}, {"list", ForJson(list)},
                               {"replacements", replacements}, {"kept", kept}};
    if (error != 0) document["listError"] = {{"code", error}, {"text", ForJson(DescribeError(error))}};
    std::fputs((document.dump(2) + "\n").c_str(), stdout);
    return status;
  }
  for (const auto& entry : applied) {
    if (entry.error != 0) continue;
    std::printf("replaced %s with %s\n", ShownHostText(entry.rename.destination).c_str(),
                ShownHostText(entry.rename.source).c_str());
  }
  if (error == 0 && applied.empty() && problems.empty()) std::printf("no replacements were pending\n");
  return status;
}

int Show(const std::string& format) {
  std::string root = PlaceOf(platform::posix::Place::kRoot);
  std::string driverDir = PlaceOf(platform::posix::Place::kDriverDirectory);
  // A side name is a copy on its way into place (or one a killed writer left, which a later run takes away),
  // never a driver file.
  std::vector<platform::machine::Entry> files = platform::machine::ListDirectory(driverDir);
  files.erase(std::remove_if(files.begin(), files.end(),
                             [](const platform::machine::Entry& entry) { return platform::posix::IsSideName(entry.name); }),
              files.end());

  // The values below the driver key, by sub-key: the driver key itself holds the values of a sub-key that
  // names nothing (a list's "\\"), and its sub-keys the others.
  struct Value {
    std::string subKey;
    platform::machine::KeyValues::Named value;
  };
  std::string driverKey = std::string("HKEY_LOCAL_MACHINE\\") + DriverKeyPath;
  std::vector<platform::machine::KeyValues> keys;
  const std::string driverKeyPath(DriverKeyPath, sizeof DriverKeyPath - 2);
  platform::Dword error = platform::machine::ListKeys(driverKeyPath, &keys);
  std::vector<Value> values;
  for (const platform::machine::KeyValues& key : keys) {
    const std::size_t prefix = driverKey.size() - 1;
    std::string subKey = key.path.size() > prefix ? key.path.substr(prefix + 1) : std::string();
    for (const auto& value : key.values) values.push_back({subKey, value});
  }
  std::vector<platform::posix::PendingRename> pending;
  std::vector<platform::posix::PendingListProblem> problems;
  platform::Dword pendingError = platform::posix::ReadPendingRenames(&pending, &problems);
  // What cannot be read is said on standard error as well, and makes the exit status 74.
  int status = 0;
  if (error != 0) {
    std::fprintf(stderr, "customcheck: cannot read the store %s (%s)\n",
                 ShownHostText(PlaceOf(platform::posix::Place::kRegistryStore)).c_str(), DescribeError(error).c_str());
    status = kExitIo;
  }
  if (pendingError != 0) {
    std::fprintf(stderr, "customcheck: cannot read %s (error %u)\n", ShownHostText(PlaceOf(platform::posix::Place::kPendingRenames)).c_str(),
                 pendingError);
    status = kExitIo;
  }

  if (format == "json") {
    nlohmann::json document = {{"version", kReportVersion},
                               {"command", "show"},
                               {"root", ForJson(ShownHostText(root))},
                               {"driverDirectory", ForJson(ShownHostText(driverDir))}};
    nlohmann::json entries = nlohmann::json::array();
    for (const platform::machine::Entry& file : files) {
      entries.push_back({{"name", ForJson(ShownHostText(file.name))},
                         {"directory", file.directory},
                         {"readOnly", file.readOnly},
                         {"size", file.size},
                         {"lastWrite", platform::UtcText(file.lastWrite)}});
    }
    document["files"] = entries;
    if (error != 0) {
      document["registryError"] = {{"code", error}, {"text", DescribeError(error)}};
    }
    nlohmann::json shown = nlohmann::json::array();
    for (const Value& value : values) {
      shown.push_back({{"subKey", ForJson(Shown(value.subKey))},
                       {"name", ForJson(Shown(value.value.name))},
                       {"type", ValueTypeName(value.value.type)},
                       {"data", ForJson(Shown(platform::registry::FormatValueData(value.value.type, value.value.data)))}});
    }
    document["values"] = shown;
    nlohmann::json replacements = nlohmann::json::array();
    for (const auto& entry : pending) {
      replacements.push_back({{"destination", ForJson(ShownHostText(entry.destination))}, {"source", ForJson(ShownHostText(entry.source))}});
    }
    document["pending"] = replacements;
    if (pendingError != 0) {
      document["pendingError"] = {{"code", pendingError}, {"text", DescribeError(pendingError)}};
    }
    nlohmann::json unread = nlohmann::json::array();
    for (const auto& problem : problems) unread.push_back({{"line", problem.line}, {"text", ForJson(ShownHostText(problem.text))}});
    document["pendingNotUnderstood"] = unread;
    std::fputs((document.dump(2) + "\n").c_str(), stdout);
    return status;
  }

  std::printf("machine root: %s (code page %u)\n", ShownHostText(root).c_str(), platform::codepage::Ansi());
  std::printf("driver directory: %s\n", ShownHostText(driverDir).c_str());
  if (files.empty()) std::printf("  (empty)\n");
  for (const platform::machine::Entry& file : files) {
    // A directory's size says nothing about what it holds.
    std::string size = file.directory ? "-" : std::to_string(static_cast<unsigned long long>(file.size));
    std::printf("  %s %10s  %s  %s%s\n", file.directory ? "directory" : (file.readOnly ? "read-only" : "writable "),
                size.c_str(), platform::UtcText(file.lastWrite).c_str(), ShownHostText(file.name).c_str(),
                file.directory ? "/" : "");
  }
  std::printf("values below %s:\n", driverKey.c_str());
  if (error != 0) {
    std::printf("  the store %s cannot be read (%s)\n", ShownHostText(PlaceOf(platform::posix::Place::kRegistryStore)).c_str(),
                DescribeError(error).c_str());
  } else if (values.empty()) {
    std::printf("  (none)\n");
  }
  for (const Value& value : values) {
    std::printf("  %s\\%s = %s\n", Shown(value.subKey).c_str(),
                value.value.name.empty() ? "@" : Shown(value.value.name).c_str(),
                Shown(platform::registry::FormatValueData(value.value.type, value.value.data)).c_str());
  }
  std::printf("pending replacements (applied by customcheck restart):\n");
  if (pendingError != 0) {
    std::printf("  (the list cannot be read)\n");
  } else if (pending.empty() && problems.empty()) {
    std::printf("  (none)\n");
  }
  for (const auto& entry : pending) {
    std::printf("  %s <- %s\n", ShownHostText(entry.destination).c_str(), ShownHostText(entry.source).c_str());
  }
  for (const auto& problem : problems) {
    std::printf("  (line %zu, not understood and kept: %s)\n", problem.line, Quote(problem.text, 200).c_str());
  }
  return status;
}

}  // namespace customcheck::tool
