// The brackets of one run on the posix machine: what the layer keeps for a run starts fresh at its beginning
// and is given up at its end, when the run's registry changes are written.
#include "Backend.h"
#include "Paths.h"
#include "RegistryStore.h"

namespace platform::backend {

void BeginRun() {
  posix::BeginDirectoryRun();
  posix::BeginRegistryRun();
}

Long EndRun() {
  posix::EndDirectoryRun();
  return static_cast<Long>(posix::EndRegistryRun());
}

}  // namespace platform::backend
