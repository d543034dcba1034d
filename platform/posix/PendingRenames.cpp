// The list of pending replacements: appended to by MoveFileEx with the delay flag, read by the host, and played
// back and emptied at the (simulated) next system start. Each access holds the list's lock for its whole length.
#include "PendingRenames.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Descriptor.h"
#include "Errors.h"
#include "MachineRoot.h"
#include "Paths.h"

namespace platform::posix {

namespace {

// Opens the list of pending replacements, locked: shared when it is opened for reading only, so that readers
// do not wait for each other, and exclusive otherwise.
int OpenPendingList(int flags) {
  std::string path = PendingRenamesPath();
  int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return -1;
  if (flock(fd, (flags & O_ACCMODE) == O_RDONLY ? LOCK_SH : LOCK_EX) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

void ParsePendingList(const std::string& text, std::vector<PendingRename>* renames) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    std::size_t tab = line.find('\t');
    // A line cut short by a crash while it was written has no tab or no end: it records nothing.
    if (tab == std::string::npos || end == text.size()) continue;
    renames->push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
}

}  // namespace

Dword ReadPendingRenames(std::vector<PendingRename>* renames) {
  renames->clear();
  Descriptor list(OpenPendingList(O_RDONLY));
  if (list.get() < 0) return errno == ENOENT ? kErrorSuccess : ErrorFromErrno(errno);
  std::string text;
  if (!ReadWhole(list.get(), &text)) return ErrorFromErrno(errno);
  ParsePendingList(text, renames);
  return kErrorSuccess;
}

Dword ApplyPendingRenames(std::vector<AppliedRename>* applied) {
  applied->clear();
  Descriptor list(OpenPendingList(O_RDWR));
  if (list.get() < 0) return errno == ENOENT ? kErrorSuccess : ErrorFromErrno(errno);
  std::string text;
  if (!ReadWhole(list.get(), &text)) return ErrorFromErrno(errno);
  std::vector<PendingRename> renames;
  ParsePendingList(text, &renames);
  for (const PendingRename& rename : renames) {
    Dword error = kErrorSuccess;
    if (std::rename(rename.source.c_str(), rename.destination.c_str()) != 0) {
      error = ErrorFromErrno(errno, rename.destination);
    } else {
      NoteEntryRemoved(rename.source);
      NoteEntryMade(rename.destination);
    }
    applied->push_back({rename, error});
  }
  // As at a real start, every entry is tried once and the list is then empty, whatever each move gave.
  if (ftruncate(list.get(), 0) != 0 || fsync(list.get()) != 0) return ErrorFromErrno(errno);
  return kErrorSuccess;
}

Dword AppendPendingRename(const std::string& source, const std::string& destination) {
  // One line a pair: a path with a tab or a line break in it could not be read back as it was written.
  if (source.find_first_of("\t\n") != std::string::npos || destination.find_first_of("\t\n") != std::string::npos) {
    return kErrorInvalidParameter;
  }
  Dword error = CreateDirectories(MachineRoot());
  if (error != kErrorSuccess) return error;
  Descriptor list(OpenPendingList(O_WRONLY | O_APPEND | O_CREAT));
  if (list.get() < 0) return ErrorFromErrno(errno);
  NoteEntryMade(PendingRenamesPath());
  std::string line = source + "\t" + destination + "\n";
  if (!WriteAll(list.get(), line.data(), line.size()) || fsync(list.get()) != 0) return ErrorFromErrno(errno);
  return kErrorSuccess;
}

}  // namespace platform::posix
