// The host's side of the machine it works on, which differs by platform (posix/HostMachine.cpp,
// win32/HostMachine.cpp): the POSIX machine's root and code page settled from the command line, its own
// commands (show, restart), and whether a stream is a terminal. What the host reads of a machine is
// platform/Machine.h's.
#pragma once

#include <cstdio>
#include <string>

#include "Cli.h"

namespace customcheck::tool {

// A problem that ends the run before any report: its exit status (0 for none), its line, and whether that is a
// usage error.
struct HostProblem {
  int status = 0;
  std::string message;
  bool usage = false;
};

// Takes --root, --codepage and --pause into the environment that the library reads (POSIX; the Windows host
// offers none of them).
HostProblem UseMachineOptions(const Invocation& invocation);
// The POSIX machine's root, settled once before a command that uses it runs: made absolute and pinned in
// CUSTOMCHECK_ROOT, so that the library and the host agree on it and nothing recorded in the machine depends
// on the working directory. Only install makes a root that is not there; the commands that read a machine
// refuse one that is missing, so that a mistyped root is not shown as an empty machine. check reads no
// machine, so it looks at a root only when one was named (--root, CUSTOMCHECK_ROOT). Windows: nothing to
// settle.
HostProblem SettleMachineRoot(const std::string& command);
// Runs one of the machine's own commands (POSIX: show and restart): true with its exit status in *status,
// false for any other command.
bool RunMachineCommand(const Invocation& invocation, int* status);
// Whether a stream is a terminal.
bool IsTerminal(std::FILE* stream);

}  // namespace customcheck::tool
