// customcheck plan: what an install would do on this machine, told from the library's own run sequence over
// the dry-run layer: its trace read as install reads the shipped library's (RunAccount.h), and the dry run's
// overlay for what the trace does not tell.
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "DryRun.h"
#include "Machine.h"
#include "RunAccount.h"
#include "RunReport.h"
#include "Trace.h"

namespace customcheck::tool {

namespace {

// The machine as the dry run leaves it: its overlay over the machine, and the replacements it scheduled.
class DryRunAfter : public RunWitness {
 public:
  explicit DryRunAfter(const DryRun& run) : run_(run) {}
  bool WaitsForRestart(const std::string& destination, std::string*) const override {
    // The temporary file is named when the install makes it: a plan does not know its name.
    for (const std::vector<Effect>& effects : run_.files()) {
      for (const Effect& effect : effects) {
        if (effect.kind == EffectKind::kScheduled && platform::machine::SamePath(effect.path, destination)) return true;
      }
    }
    return false;
  }
  bool ReadOnlyAfter(const std::string& destination) const override {
    std::optional<platform::FindData> found = run_.Find(destination.c_str());
    return found && (found->fileAttributes & platform::kFileAttributeReadonly) != 0;
  }

 private:
  const DryRun& run_;
};

}  // namespace

int Plan(const ListInputs& inputs, RunReport* report) {
  report->plan = true;
  report->driverDirectory = platform::machine::DriverDirectory();
  ListEntries entries = ReadListEntries(inputs, report->driverDirectory);
  std::vector<platform::machine::Value> valuesBefore;
  platform::machine::ReadValues(entries.ValueNames(), &valuesBefore);
  DryRun run(report->driverDirectory, platform::machine::TempDirectory());
  int result = run.Foresee(inputs.packageDir, inputs.listFile);
  std::vector<TraceLine> trace;
  for (const std::string& line : run.trace()) trace.push_back(ParseTraceLine(line));
  AccountForRun(inputs, entries, result, trace, valuesBefore, DryRunAfter(run), report);
  return result;
}

}  // namespace customcheck::tool
