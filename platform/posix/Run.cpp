// The brackets of one run on the posix machine: what the layer keeps for a run starts fresh at its beginning
// and is given up at its end, when the run's registry changes are written and its hold on the temporary files
// ends.
#include "Backend.h"
#include "Leftovers.h"
#include "Paths.h"
#include "RegistryStore.h"
#include "Trust.h"

namespace platform::backend {

void BeginRun() {
  posix::ReleaseTempFiles();
  posix::BeginTrustRun();
  posix::BeginDirectoryRun();
  posix::BeginRegistryRun();
}

Long EndRun() {
  // The run's temporary files are recorded as pending replacements or removed by now.
  posix::ReleaseTempFiles();
  posix::EndDirectoryRun();
  Long ended = static_cast<Long>(posix::EndRegistryRun());
  posix::EndTrustRun();
  return ended;
}

}  // namespace platform::backend
