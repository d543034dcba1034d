// The host on the POSIX machine: its root and code page from the command line and the environment, its own
// commands, and the terminal's UTF-8 text converted to the machine's code page.
#include "HostMachine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "CodePage.h"
#include "Commands.h"
#include "Escape.h"
#include "posix/MachineRoot.h"
#include "posix/Trust.h"

namespace customcheck::tool {

HostProblem UseMachineOptions(const Invocation& invocation) {
  if (!invocation.root.empty()) {
    setenv("CUSTOMCHECK_ROOT", platform::posix::AbsolutePath(invocation.root).c_str(), 1);
  }
  // The code page is the library's to read, from the environment: --codepage sets it there, and a value the
  // library could not honour is refused here, whichever gave it, before anything reads a name in it.
  const char* environmentPage = std::getenv("CUSTOMCHECK_CODEPAGE");
  const std::string givenPage = environmentPage != nullptr ? environmentPage : "";
  if (!invocation.codepage.empty()) setenv("CUSTOMCHECK_CODEPAGE", invocation.codepage.c_str(), 1);
  if (platform::codepage::Ansi() == platform::codepage::kNone) {
    std::string takes = platform::codepage::MachineCodePagesText();
    if (!invocation.codepage.empty()) return {kExitUsage, "--codepage takes " + takes, true};
    return {kExitUsage, "CUSTOMCHECK_CODEPAGE is '" + ShownHostText(givenPage) +
                            "', which names no code page the machine has; it takes " + takes};
  }
  // The library's error boxes go on unless a wait was asked for, here or in the environment.
  if (invocation.pause) setenv("CUSTOMCHECK_PAUSE", "1", 1);
  return {};
}

HostProblem SettleMachineRoot(const std::string& command) {
  const char* named = std::getenv("CUSTOMCHECK_ROOT");
  if (command == "check" && (named == nullptr || *named == '\0')) return {};
  std::string problem = platform::posix::MachineRootProblem();
  if (!problem.empty()) return {kExitUsage, problem};
  std::string root = platform::posix::MachineRoot();
  setenv("CUSTOMCHECK_ROOT", root.c_str(), 1);
  struct stat info;
  if (stat(root.c_str(), &info) != 0) {
    if (command == "install") return {};
    return {kExitNoInput, "there is no machine root " + Quote(root, 400) + " (customcheck install makes one)"};
  }
  if (!S_ISDIR(info.st_mode)) return {kExitNoInput, "the machine root " + Quote(root, 400) + " is not a directory"};
  // A machine another user could change is refused, as ssh and sudo refuse such files (posix/Trust.h).
  if (command != "check") {
    problem = platform::posix::MachineProblem();
    if (!problem.empty()) return {kExitNoPermission, "refusing the machine root " + Quote(root, 400) + ": " + problem};
  }
  return {};
}

bool RunMachineCommand(const Invocation& invocation, int* status) {
  if (invocation.command == "restart") {
    *status = Restart(invocation.format);
    return true;
  }
  if (invocation.command == "show") {
    *status = Show(invocation.format);
    return true;
  }
  return false;
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

bool ToMachineText(const std::string& argument, std::string* text) {
  namespace codepage = platform::codepage;
  // The terminal's text as the export takes it, in the machine's code page.
  if (codepage::TerminalDisplay() != codepage::Display::kUtf8) {
    *text = argument;
    return true;
  }
  bool valid = false;
  std::u32string characters = codepage::FromUtf8(argument, &valid);
  return valid && codepage::EncodeExactly(characters, codepage::Ansi(), text);
}

}  // namespace customcheck::tool
