// Starting the host: posix_spawn on POSIX, CreateProcessA under Wine, standard output and error kept apart.
#include "HostProcess.h"

#include <gtest/gtest.h>

#include <cstdio>

#ifdef _WIN32
#include "win32/Win32.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

extern char** environ;
#endif

namespace support {

namespace {

#ifdef _WIN32
// The path is cut at its last backslash, which goes too, so the caller adds its own separator.
std::string ProgramDirectory() {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string directory(path, length);
  return directory.substr(0, directory.find_last_of('\\'));
}

// One argument as the C runtime splits a command line: quoted, with backslashes before a quote doubled.
std::string Quoted(const std::string& arg) {
  std::string out = "\"";
  // Backslashes are held back until the next character is known, since they need doubling only
  // before a quote.
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n + 1, the odd one escaping the quote: a\"b, with one
    // backslash, comes out as "a\\\"b". Before any other character they are written as they were.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

// A file that takes one of the host's outputs, inherited by it and read back afterwards.
struct Capture {
  Capture() {
    char directory[MAX_PATH] = {};
    GetTempPathA(sizeof directory, directory);
    char name[MAX_PATH] = {};
    // With 0 as the unique number the call creates the file itself, which reserves the name;
    // CreateFileA below then reopens it emptied.
    GetTempFileNameA(directory, "cch", 0, name);
    path = name;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    handle = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  // To be called once, after the host has ended: it closes the handle, takes the whole content and
  // deletes the file.
  std::string Read() {
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
      char chunk[4096];
      for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
      std::fclose(file);
    }
    DeleteFileA(path.c_str());
    // The host writes text mode: a line ends in CRLF on Windows.
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Only a CR directly before an LF is dropped, so a lone CR in the output stays visible to
      // the test.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      lines += text[i];
    }
    return lines;
  }
  std::string path;
  HANDLE handle = INVALID_HANDLE_VALUE;
};
#else
// A JSON document the host wrote, kept for the validation of every document against its schema (json.schema):
// in the build's json-outputs folder, when this process may write there.
void KeepJsonDocument(const std::string& out) {
  std::size_t start = out.find_first_not_of(" \t\r\n");
  if (start == std::string::npos || out[start] != '{') return;
  static int kept = 0;
  // A folder that cannot be made is no test failure: fopen then fails too and the document is
  // simply not kept.
  std::error_code ignored;
  std::filesystem::create_directories(CUSTOMCHECK_JSON_OUTPUTS, ignored);
  // The process id keeps test processes that run side by side apart, the counter the documents of
  // one process.
  std::string path = std::string(CUSTOMCHECK_JSON_OUTPUTS) + "/" + std::to_string(getpid()) + "-" +
                     std::to_string(++kept) + ".json";
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(out.data(), 1, out.size(), file);
    std::fclose(file);
  }
}

// Reads until end of file, which comes only once every copy of the pipe's write end is closed,
// then closes fd.
std::string Drain(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
  close(fd);
  return text;
}
#endif

}  // namespace

HostOutcome RunHostProcess(const std::vector<std::string>& args, const std::string& directory,
                           const std::string& output) {
  HostOutcome outcome;
#ifdef _WIN32
  (void)output;
  std::string host = ProgramDirectory() + "\\customcheck.exe";
  std::string command = Quoted(host);
  for (const std::string& arg : args) command += " " + Quoted(arg);
  Capture out;
  Capture err;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = out.handle;
  startup.hStdError = err.handle;
  PROCESS_INFORMATION process = {};
  // The command line goes in as a writable buffer, as the parameter is not const. With no separate
  // program name, the program is its first quoted word, so a path with spaces works.
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, directory.c_str(), &startup,
                      &process)) {
    ADD_FAILURE() << "cannot start " << command << ": error " << GetLastError();
    CloseHandle(input);
    return outcome;
  }
  // Waiting before reading cannot block the host, because its outputs are files and not pipes that
  // fill up.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(input);
  outcome.status = static_cast<int>(code);
  outcome.out = out.Read();
  outcome.err = err.Read();
#else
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
    // Opened without O_CREAT or O_TRUNC, so output must already exist. The pipe then stays empty
    // and outcome.out with it.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::vector<std::string> command = {CUSTOMCHECK_HOST};
  command.insert(command.end(), args.begin(), args.end());
  // These pointers lead into the strings of command, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (std::string& arg : command) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  std::string saved = std::filesystem::current_path().string();
  // The child inherits the working directory, so this process moves there for the spawn and back.
  // The directory belongs to the whole process, so no other thread may rely on it meanwhile.
  std::filesystem::current_path(directory);
  pid_t child = -1;
  int spawned = posix_spawn(&child, CUSTOMCHECK_HOST, &actions, nullptr, argv.data(), environ);
  std::filesystem::current_path(saved);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must be closed before draining, or Drain would never see the end of
  // file.
  close(out[1]);
  close(err[1]);
  EXPECT_EQ(spawned, 0);
  // Standard error is small; read standard output first, then the rest.
  outcome.out = Drain(out[0]);
  outcome.err = Drain(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A host ended by a signal has no exit status and is reported as -1.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  KeepJsonDocument(outcome.out);
#endif
  return outcome;
}

#ifndef _WIN32
TerminalOutcome RunHostOnTerminal(const std::vector<std::string>& args, const std::string& directory,
                                  const std::string& prompt, const std::string& reply) {
  TerminalOutcome outcome;
  std::vector<std::string> command = {CUSTOMCHECK_HOST};
  command.insert(command.end(), args.begin(), args.end());
  // Built before the fork, so that the child has nothing to allocate and goes straight to chdir
  // and execv.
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
    // A failed chdir shows up as status 126 and a failed execv as 127. _exit leaves out the exit
    // handlers and buffered output copied from the test process.
    if (chdir(directory.c_str()) != 0) _exit(126);
    execv(CUSTOMCHECK_HOST, argv.data());
    _exit(127);
  }
  // With no reply to type, the loop only collects output under the long limit.
  bool replied = reply.empty();
  constexpr int kHangMilliseconds = 20000;
  // How long a host that waits at the prompt must stay silent and running before the reply is typed: a host
  // that does not wait has ended by then.
  constexpr int kQuietMilliseconds = 500;
  for (;;) {
    // The search covers all output so far, so a prompt split over two reads is still found.
    bool prompted = !replied && outcome.out.find(prompt) != std::string::npos;
    pollfd readable = {terminal, POLLIN, 0};
    // Each chunk read starts the wait afresh: output 300 ms after the prompt gives the host
    // another full 500 ms of silence to show.
    int ready = poll(&readable, 1, prompted ? kQuietMilliseconds : kHangMilliseconds);
    if (ready == 0 && prompted) {
      // With WNOHANG, waitpid returns 0 while the child is still running.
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
  // Closing the terminal before the wait hangs up on a host that is still attached to it.
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}
#endif

}  // namespace support
