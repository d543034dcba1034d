// The shipped library, loaded as a setup script loads it and its export bound by its plain name.
#pragma once

#include <string>

#include "CustomCheck.h"

namespace customcheck::tool {

// Windows: CustomCheck.dll beside this program, by its full path only. POSIX: the runtime name
// (libcustomcheck.so.1) beside this program, then on the loader's search path, which the program's run path
// extends by the install's library directory. On failure, null and in *error one line: what was looked for,
// where, and the system's own reason (the loader's message, or the Windows error code and its text).
CustomFileCheckUnderDirProc LoadExport(std::string* error);

}  // namespace customcheck::tool
