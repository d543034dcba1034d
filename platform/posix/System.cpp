// The posix backend's stand-ins for the user, the code page, the debug output and the print spooler.
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Backend.h"
#include "CodePage.h"
#include "Errors.h"
#include "Descriptor.h"
#include "Leftovers.h"
#include "MachineRoot.h"
#include "Paths.h"
#include "Syscalls.h"

namespace platform::backend {

using namespace posix;

Dword GetLastError() { return LastError(); }
void SetLastError(Dword code) { SetError(code); }

int MessageBox(WindowHandle owner, const char* text, const char* caption, Dword type) {
  (void)owner;
  (void)type;
  if (text == nullptr) return 0;
  // The message as one block: Windows line breaks become the terminal's, so that nothing is overprinted, and
  // the text is converted from the code page for the terminal, control characters written out.
  std::string lines;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\r') {
      if (p[1] != '\n') lines += '\n';
      continue;
    }
    lines += *p;
  }
  const unsigned codePage = codepage::Ansi();
  const codepage::Display display = codepage::TerminalDisplay();
  std::string block = "\n---- ";
  block += codepage::ForDisplay(caption != nullptr ? caption : "Error", codePage, display);
  block += " ----\n";
  block += codepage::ForDisplay(lines, codePage, display, true);
  block += "\n----\n";
  const char* pause = std::getenv("CUSTOMCHECK_PAUSE");
  bool interactive = pause != nullptr && *pause != '\0' && isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
  if (interactive) block += "Press Enter to continue. ";
  if (std::fwrite(block.data(), 1, block.size(), stderr) != block.size()) return 0;
  std::fflush(stderr);
  if (interactive) {
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
  }
  constexpr int kIdOk = 1;
  return kIdOk;
}

bool IsBadStringPtr(const char* text, std::size_t max) {
  (void)max;
  return text == nullptr;
}

bool IsDBCSLeadByte(unsigned char byte) { return codepage::IsLeadByte(codepage::Ansi(), byte); }

namespace {

// Writes a trace line to the descriptor a reader of the trace handed over. Only a pipe or a socket is written
// to: a descriptor that names one of the caller's own files (an inherited variable, a number reused) is left
// alone. A reader that has gone away costs the line and nothing more: a socket is written with MSG_NOSIGNAL,
// a pipe with SIGPIPE blocked in this thread and the signal the write raised taken back, so that the caller
// never dies of it; the caller's errno is kept.
void WriteTraceLine(int fd, const std::string& line) {
  int saved = errno;
  struct stat info;
  if (sys::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode)) {
    for (std::size_t done = 0; done < line.size();) {
      ssize_t sent = send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) break;
      done += static_cast<std::size_t>(sent);
    }
  } else if (sys::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) {
    sigset_t pipeSignal;
    sigset_t before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    // A SIGPIPE that was pending already is the caller's, and stays pending.
    sigset_t pending;
    sigemptyset(&pending);
    bool pendingBefore = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    bool broken = !WriteAll(fd, line.data(), line.size()) && errno == EPIPE;
    if (broken && !pendingBefore) {
      const struct timespec now = {0, 0};
      while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  errno = saved;
}

}  // namespace

void OutputDebugString(const char* text) {
  if (text == nullptr) return;
  // A program that reads the trace (the host's install report) hands over a descriptor of its own.
  const char* descriptor = std::getenv("CUSTOMCHECK_TRACE_FD");
  if (descriptor != nullptr && *descriptor != '\0') {
    char* end = nullptr;
    long fd = std::strtol(descriptor, &end, 10);
    if (*end == '\0' && fd >= 0 && fd <= INT_MAX) WriteTraceLine(static_cast<int>(fd), std::string(text) + "\n");
  }
  const char* enabled = std::getenv("CUSTOMCHECK_TRACE");
  if (enabled == nullptr || *enabled == '\0') return;
  std::fprintf(stderr, "trace: %s\n", text);
}

void Sleep(Dword milliseconds) {
  struct timespec left = {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

bool GetPrinterDriverDirectory(const char* server, const char* environment, Dword level, char* buffer,
                               Dword capacity, Dword* needed) {
  if (server != nullptr || environment != nullptr || level != 1) return FailWith(kErrorInvalidParameter);
  std::string hostDirectory;
  Dword placed = PlacePath(Place::kDriverDirectory, &hostDirectory);
  if (placed != kErrorSuccess) return FailWith(placed);
  std::string directory;
  if (!PathFromHost(hostDirectory, &directory)) return FailWith(kErrorNoUnicodeTranslation);
  Dword size = static_cast<Dword>(directory.size() + 1);
  if (needed != nullptr) *needed = size;
  if (buffer == nullptr || capacity < size) return FailWith(kErrorInsufficientBuffer);
  Dword error = CreateSpoolerLayout();
  if (error != kErrorSuccess) return FailWith(error);
  // Side names that writers killed at work left are taken away as a run takes the directory up.
  RemoveLeftovers(Place::kDriverDirectory);
  std::memcpy(buffer, directory.c_str(), size);
  return true;
}

}  // namespace platform::backend
