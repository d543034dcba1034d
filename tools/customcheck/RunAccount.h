// The account of one run of the export, which install and plan both give: the list's entries as the export's
// readers read them, each with the line it comes from, and what became of each, read from the library's own
// trace (the typed points of TracePoints.h). install reads the trace of the shipped library's call, plan that
// of the same run sequence over its dry-run layer; what the trace does not tell (a replacement waiting for the
// next start, the attributes a copy was left with) a witness of the run answers. So both reports come from
// one reading and say the same thing in the same words (RunReport.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Commands.h"
#include "Machine.h"
#include "RunReport.h"
#include "Trace.h"

namespace customcheck::tool {

// The list's entries, read before the run by the export's own readers.
struct ListEntries {
  struct File {
    std::string source;
    std::string target;
    std::string destination;  // the driver directory and the target, joined as the copy pass joins them
    std::int32_t mode = 0;
    std::size_t line = 0;     // of the list file; 0 when no line shows the row
  };
  struct Value {
    std::string subKey;
    std::string name;
    platform::Dword type = 0;  // what the writer records, as RecordedValueOf gives it
    std::string data;
    std::size_t line = 0;
  };
  std::vector<File> files;
  std::vector<Value> values;
  // The values' names below HKEY_LOCAL_MACHINE, in entry order, for reading what the registry holds.
  std::vector<platform::machine::ValueName> ValueNames() const;
};
ListEntries ReadListEntries(const ListInputs& inputs, const std::string& driverDirectory);

// What the account needs to know of the machine after the run that the trace does not tell.
class RunWitness {
 public:
  virtual ~RunWitness() = default;
  // Whether the run left the destination to be replaced at the next start; pendingSource receives the file
  // that holds the new content, "" when the witness cannot know it (a plan). Asked once for each row that was
  // copied, in the rows' order.
  virtual bool WaitsForRestart(const std::string& destination, std::string* pendingSource) const = 0;
  // Whether the file the run copied to destination is read-only.
  virtual bool ReadOnlyAfter(const std::string& destination) const = 0;
};

// The report of a run that returned result and wrote trace, its entries read before it, with valuesBefore
// what the registry held for each value before the run (ListEntries::ValueNames' order).
void AccountForRun(const ListInputs& inputs, const ListEntries& entries, int result,
                   const std::vector<TraceLine>& trace, const std::vector<platform::machine::Value>& valuesBefore,
                   const RunWitness& witness, RunReport* report);

}  // namespace customcheck::tool
