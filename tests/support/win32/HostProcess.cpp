// Starting the host under Wine: CreateProcessA, standard output and error each into a file of its own.
#include "HostProcess.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "win32/Win32.h"

namespace support {

namespace {

std::string ProgramDirectory() {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string directory(path, length);
  return directory.substr(0, directory.find_last_of('\\'));
}

// One argument as the C runtime splits a command line: quoted, with backslashes before a quote doubled.
std::string Quoted(const std::string& arg) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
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
    GetTempFileNameA(directory, "cch", 0, name);
    path = name;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    handle = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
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
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      lines += text[i];
    }
    return lines;
  }
  std::string path;
  HANDLE handle = INVALID_HANDLE_VALUE;
};

}  // namespace

HostOutcome RunHostProcess(const std::vector<std::string>& args, const std::string& directory,
                           const std::string& output) {
  HostOutcome outcome;
  (void)output;  // POSIX only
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
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, directory.c_str(), &startup,
                      &process)) {
    ADD_FAILURE() << "cannot start " << command << ": error " << GetLastError();
    CloseHandle(input);
    return outcome;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(input);
  outcome.status = static_cast<int>(code);
  outcome.out = out.Read();
  outcome.err = err.Read();
  return outcome;
}

}  // namespace support
