// The shipped library, loaded as a setup script loads it and its export bound by its plain name.
#pragma once

#include <string>

#include "CustomCheck.h"

namespace customcheck::tool {

// CustomCheck.dll (Windows) or libcustomcheck.so, from beside this program or the loader's search path.
CustomFileCheckUnderDirProc LoadExport(std::string* error);

}  // namespace customcheck::tool
