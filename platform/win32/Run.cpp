// The brackets of one run: Windows keeps nothing for a run, so there is nothing to begin or end, and the DLL
// makes no call for them.
#include "Backend.h"

namespace platform::backend {

Long BeginRun() { return 0; }

Long EndRun() { return 0; }

}  // namespace platform::backend
