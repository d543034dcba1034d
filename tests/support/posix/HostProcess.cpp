// Starting the host on POSIX: posix_spawn, standard output and error kept apart through pipes.
#include "HostProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

extern char** environ;

namespace support {

namespace {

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
  return outcome;
}

}  // namespace support
