// The host on Windows: the machine is the system itself, with nothing to settle and no commands of its own,
// and the console's text is already in the ANSI code page.
#include "HostMachine.h"

#include <io.h>

#include "Commands.h"

namespace customcheck::tool {

HostProblem UseMachineOptions(const Invocation&) { return {}; }

HostProblem SettleMachineRoot(const std::string&) { return {}; }

bool RunMachineCommand(const Invocation&, int*) { return false; }

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

bool ToMachineText(const std::string& argument, std::string* text) {
  *text = argument;
  return true;
}

}  // namespace customcheck::tool
