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

#ifndef _WIN32
// The host run on a pseudo-terminal, as a user at a terminal runs it: standard input, output and error are
// the terminal, whose output comes back in `out` (line ends as the terminal writes them, "\r\n").
struct TerminalOutcome {
  int status = -1;
  std::string out;
  bool waitedForReply = false;  // it was still running, writing nothing more, when the reply was due
};
// When reply is not empty, it is typed once the output holds prompt, after the test has seen the host wait
// there; a host that does not end within 20 seconds of its last output is killed and fails the test.
TerminalOutcome RunHostOnTerminal(const std::vector<std::string>& args, const std::string& directory,
                                  const std::string& prompt = std::string(), const std::string& reply = std::string());
#endif

}  // namespace support
