// The brackets of one run on the posix machine: what the layer keeps for a run starts fresh at its beginning
// and is given up at its end, when the run's registry changes are written and its hold on the temporary files
// ends.
#include <cstdlib>
#include <string>

#include "Backend.h"
#include "CodePage.h"
#include "Leftovers.h"
#include "Platform.h"
#include "Paths.h"
#include "RegistryStore.h"
#include "Trust.h"

namespace platform::backend {

Long BeginRun() {
  // A machine without a code page reads no name: the run would read every one in some other code page.
  if (codepage::Ansi() == codepage::kNone) {
    std::string text = "\r\nCUSTOMCHECK_CODEPAGE is '" + codepage::ForDisplay(std::getenv("CUSTOMCHECK_CODEPAGE"),
                       codepage::kUtf8, codepage::Display::kAscii) +
                       "', which names no code page this machine has.\r\nIt has " + codepage::MachineCodePagesText() +
                       ". Nothing was installed.";
    // Through the table, as the core shows its boxes, so that whoever stands in for the box sees it.
    platform::MessageBox(nullptr, text.c_str(), "CustomCheck", kMbOk | kMbIconError);
    return static_cast<Long>(kErrorInvalidParameter);
  }
  posix::ReleaseTempFiles();
  posix::BeginTrustRun();
  posix::BeginDirectoryRun();
  posix::BeginRegistryRun();
  return 0;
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
