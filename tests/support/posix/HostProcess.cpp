// Starting the host on POSIX: posix_spawn, standard output and error kept apart through pipes, or on a
// pseudo-terminal, as a user at a terminal runs it.
#include "HostProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

extern char** environ;

namespace support {

namespace {

// A JSON document the host wrote, kept for the validation of every document against its schema (json.schema):
// in the build's json-outputs folder, when this process may write there.
void KeepJsonDocument(const std::string& out) {
  std::size_t start = out.find_first_not_of(" \t\r\n");
  if (start == std::string::npos || out[start] != '{') return;
  static int kept = 0;
  std::error_code ignored;
  std::filesystem::create_directories(CUSTOMCHECK_JSON_OUTPUTS, ignored);
  std::string path = std::string(CUSTOMCHECK_JSON_OUTPUTS) + "/" + std::to_string(getpid()) + "-" +
                     std::to_string(++kept) + ".json";
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(out.data(), 1, out.size(), file);
    std::fclose(file);
  }
}

std::string Drain(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
  close(fd);
  return text;
}
}  // namespace

HostOutcome RunHostProcess(const std::vector<std::string>& args, const std::string& directory,
                           const std::string& output) {
  HostOutcome outcome;
  int out[2];
  int err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output.empty()) {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::vector<std::string> command = {CUSTOMCHECK_HOST};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : command) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  std::string saved = std::filesystem::current_path().string();
  std::filesystem::current_path(directory);
  pid_t child = -1;
  int spawned = posix_spawn(&child, CUSTOMCHECK_HOST, &actions, nullptr, argv.data(), environ);
  std::filesystem::current_path(saved);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  EXPECT_EQ(spawned, 0);
  // Standard error is small; read standard output first, then the rest.
  outcome.out = Drain(out[0]);
  outcome.err = Drain(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  KeepJsonDocument(outcome.out);
  return outcome;
}

TerminalOutcome RunHostOnTerminal(const std::vector<std::string>& args, const std::string& directory,
                                  const std::string& prompt, const std::string& reply) {
  TerminalOutcome outcome;
  std::vector<std::string> command = {CUSTOMCHECK_HOST};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : command) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  int terminal = -1;
  pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) {
    ADD_FAILURE() << "cannot open a pseudo-terminal";
    return outcome;
  }
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    execv(CUSTOMCHECK_HOST, argv.data());
    _exit(127);
  }
  bool replied = reply.empty();
  constexpr int kHangMilliseconds = 20000;
  // How long a host that waits at the prompt must stay silent and running before the reply is typed: a host
  // that does not wait has ended by then.
  constexpr int kQuietMilliseconds = 500;
  for (;;) {
    bool prompted = !replied && outcome.out.find(prompt) != std::string::npos;
    pollfd readable = {terminal, POLLIN, 0};
    int ready = poll(&readable, 1, prompted ? kQuietMilliseconds : kHangMilliseconds);
    if (ready == 0 && prompted) {
      outcome.waitedForReply = waitpid(child, nullptr, WNOHANG) == 0;
      if (write(terminal, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) break;
      replied = true;
      continue;
    }
    if (ready == 0) {
      ADD_FAILURE() << "the host hangs on the terminal; its output so far:\n" << outcome.out;
      kill(child, SIGKILL);
      break;
    }
    char chunk[4096];
    ssize_t got = read(terminal, chunk, sizeof chunk);
    if (got <= 0) break;  // EIO once the host has ended and closed the terminal
    outcome.out.append(chunk, static_cast<std::size_t>(got));
  }
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace support
