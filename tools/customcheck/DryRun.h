// The dry run behind `customcheck plan`: the library's own run sequence, in this process, over a layer that
// stands in for the platform's changing operations. Whatever the run reads comes from the machine; whatever it
// would change lands in an overlay instead, so that later steps see the earlier ones' effects and nothing on
// the machine changes. Each change is recorded as a typed effect of the list entry it serves.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "Machine.h"
#include "Platform.h"
#include "RunSequence.h"

namespace customcheck::tool {

enum class EffectKind {
  kCopied,           // path: the file written (a destination or a temporary file); other: its source
  kScheduled,        // path: the destination replaced at the next start; other: the temporary file
  kReadOnlyCleared,  // path: the file that lost its read-only attribute
  kReadOnlySet,      // path: the file made read-only
  kDeleted,          // path
  kValueWritten,     // path: the key below HKEY_LOCAL_MACHINE; other: the value name; type and data
};

struct Effect {
  Effect(EffectKind kind, std::string path, std::string other = std::string())
      : kind(kind), path(std::move(path)), other(std::move(other)) {}
  EffectKind kind;
  std::string path;
  std::string other;
  platform::Dword type = 0;
  std::string data;
};

class DryRun : public RunObserver {
 public:
  // The layer stands in for the platform's operations while the object lives; driverDir and tempDir are what
  // the platform would give as the printer-driver and temporary directories ("" for a driver directory that
  // cannot be had).
  DryRun(std::string driverDir, std::string tempDir);
  ~DryRun() override;
  DryRun(const DryRun&) = delete;
  DryRun& operator=(const DryRun&) = delete;

  // Runs the export's run sequence once over the layer and returns its result code.
  int Foresee(const std::string& packageDir, const std::string& listFile);

  // The last stage the run began: where it ended.
  RunStage stage() const { return stage_; }
  // The effects of each file entry and each registry entry the run began, by their index in their table; the
  // last begun is the one that failed, when the run failed in its stage.
  const std::vector<std::vector<Effect>>& files() const { return files_; }
  const std::vector<std::vector<Effect>>& values() const { return values_; }
  // The trace lines the run sequence wrote, as the library writes them to its trace.
  const std::vector<std::string>& trace() const { return trace_; }
  void Trace(const char* line) { trace_.emplace_back(line); }

  // What the layer's operations do, with the run's state.
  std::optional<platform::FindData> Find(const char* path) const;
  void Record(Effect effect);
  void Store(const std::string& path, std::optional<platform::FindData> entry);
  // Whether the run itself wrote the file, which nobody else then holds in use: copied over it or made it.
  // An attribute the run changed leaves the file another process may hold.
  void MarkWritten(const std::string& path) { written_.insert(platform::machine::PathKey(path)); }
  bool WasWritten(const std::string& path) const { return written_.count(platform::machine::PathKey(path)) != 0; }
  const std::string& driverDir() const { return driverDir_; }
  const std::string& tempDir() const { return tempDir_; }
  unsigned NextTempNumber() { return ++tempNumber_; }
  // What a key of the registry meets: 0, or the error of a registry that cannot be read. Asked of the machine
  // once a run, however many keys the run opens.
  platform::Dword RegistryError();

 private:
  void StageBegins(RunStage stage) override { stage_ = stage; }
  void FileEntryBegins(std::size_t index) override { files_.resize(index + 1); }
  void RegEntryBegins(std::size_t index) override { values_.resize(index + 1); }

  std::string driverDir_;
  std::string tempDir_;
  std::map<std::string, std::optional<platform::FindData>> overlay_;  // by the platform's form of a path
  std::set<std::string> written_;                                     // likewise
  RunStage stage_ = RunStage::kListPath;
  std::vector<std::vector<Effect>> files_;
  std::vector<std::vector<Effect>> values_;
  std::optional<platform::Dword> registryError_;
  std::vector<std::string> trace_;
  unsigned tempNumber_ = 0;
  platform::Operations saved_;
};

}  // namespace customcheck::tool
