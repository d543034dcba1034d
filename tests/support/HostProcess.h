// The command-line host run as a user runs it, in a process of its own: its exit status and what it wrote.
#pragma once

#include <string>
#include <vector>

namespace support {

struct HostOutcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the host built beside the tests with args, in directory, standard input empty; standard output goes
// to the file output when one is named (POSIX), and is then not captured.
HostOutcome RunHostProcess(const std::vector<std::string>& args, const std::string& directory,
                           const std::string& output = std::string());

}  // namespace support
