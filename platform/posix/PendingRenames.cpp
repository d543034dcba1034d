// The list of pending replacements: appended to by MoveFileEx with the delay flag, read by the host, and played
// back entry by entry at the (simulated) next system start. <root>/pending-renames.applying names the entry a
// start is moving, so that a start killed after the move and before the entry left the list knows it done.
#include "PendingRenames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>

#include "Descriptor.h"
#include "Errors.h"
#include "Leftovers.h"
#include "Lock.h"
#include "MachineRoot.h"
#include "NewFile.h"
#include "Paths.h"
#include "Syscalls.h"
#include "Trust.h"

namespace platform::posix {

namespace {


// One whole line of the list, with what it records.
struct ListLine {
  std::size_t number;  // counted from 1, in the list as it was read
  std::string text;    // without its line break
  bool records = false;
  PendingRename rename;
};

// The whole lines of text; a last line without its line break is a write that never finished and is left out.
std::vector<ListLine> ParseList(const std::string& text) {
  std::vector<ListLine> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    ListLine line;
    line.number = lines.size() + 1;
    line.text = text.substr(start, end - start);
    std::size_t tab = line.text.find('\t');
    if (tab != std::string::npos && line.text.find('\t', tab + 1) == std::string::npos) {
      line.rename = {line.text.substr(0, tab), line.text.substr(tab + 1)};
      line.records = !line.rename.source.empty() && !line.rename.destination.empty() &&
                     line.rename.source[0] == '/' && line.rename.destination[0] == '/';
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

void Split(const std::vector<ListLine>& lines, std::vector<PendingRename>* renames,
           std::vector<PendingListProblem>* problems) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].records) {
      if (renames != nullptr) renames->push_back(lines[i].rename);
    } else if (problems != nullptr) {
      problems->push_back({lines[i].number, lines[i].text});
    }
  }
}

// Reads a file of the machine that may be missing ("" then), refusing anything but a regular file without
// waiting for it (a FIFO planted there would otherwise block the open or the read).
Dword ReadMachineFile(Place place, std::string* text) {
  text->clear();
  std::string path;
  Dword error = PlacePath(place, &path);
  if (error != kErrorSuccess) return error;
  Descriptor fd(sys::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return kErrorSuccess;
    return errno == ELOOP ? kErrorAccessDenied : ErrorFromErrno(errno, path);
  }
  struct stat info;
  if (sys::fstat(fd.get(), &info) != 0) return ErrorFromErrno(errno);
  // Only a regular file of this machine's own (Trust.h): another user's list could move any file anywhere.
  if (!S_ISREG(info.st_mode) || !Distrust(path, info).empty()) return kErrorAccessDenied;
  if (!ReadWhole(fd.get(), text)) return ErrorFromErrno(errno);
  return kErrorSuccess;
}

std::string LineOf(const PendingRename& rename) { return rename.source + "\t" + rename.destination + "\n"; }

// Makes the last change of a directory's entries durable.
void SyncDirectory(const std::string& directory) {
  int fd = sys::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    sys::fsync(fd);
    sys::close(fd);
  }
}

// Replaces the list with text, whole, in one rename.
Dword WriteList(const std::string& text) {
  std::string root;
  std::string path;
  Dword error = PlacePath(Place::kRoot, &root);
  if (error == kErrorSuccess) error = PlacePath(Place::kPendingRenames, &path);
  if (error != kErrorSuccess) return error;
  NewFile file(root, path);
  if (!file.Open()) return ErrorFromErrno(errno, root + "/");
  if (!WriteAll(file.descriptor(), text.data(), text.size()) || sys::fchmod(file.descriptor(), 0644) != 0 ||
      sys::fsync(file.descriptor()) != 0 || !file.Place(false, false)) {
    return ErrorFromErrno(errno);
  }
  SyncDirectory(root);
  return kErrorSuccess;
}

// Records in the journal the entry about to be moved (or nothing, for ""), synced.
Dword WriteJournal(const std::string& line) {
  std::string path;
  Dword error = PlacePath(Place::kPendingJournal, &path);
  if (error != kErrorSuccess) return error;
  Descriptor fd(sys::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (fd.get() >= 0) NoteEntryMade(path);
  if (fd.get() < 0) return errno == ELOOP ? kErrorAccessDenied : ErrorFromErrno(errno);
  struct stat info;
  if (sys::fstat(fd.get(), &info) != 0) return ErrorFromErrno(errno);
  if (!S_ISREG(info.st_mode) || !Distrust(path, info).empty()) return kErrorAccessDenied;
  if (sys::ftruncate(fd.get(), 0) != 0 || !WriteAll(fd.get(), line.data(), line.size()) || sys::fsync(fd.get()) != 0) {
    return ErrorFromErrno(errno);
  }
  return kErrorSuccess;
}

// path (absolute, as the list records it) below the root: the components after the root's, or "" when it is
// not below the root or names a component "." or "..", which no recorded path has.
std::string BelowRoot(const std::string& path, const std::string& root) {
  auto collapsed = [](const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c != '/' || out.empty() || out.back() != '/') out.push_back(c);
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
  };
  std::string base = collapsed(root) + "/";
  std::string full = collapsed(path);
  if (full.compare(0, base.size(), base) != 0 || full.size() == base.size()) return std::string();
  std::string relative = full.substr(base.size());
  for (std::size_t start = 0; start <= relative.size();) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string component = relative.substr(start, end - start);
    if (component.empty() || component == "." || component == "..") return std::string();
    start = end + 1;
  }
  return relative;
}

// Whether the next start may move an entry at all: 0, 5 for one that this machine never records and only a
// list another user wrote could hold, or the error code of a look that failed. Its source must be a temporary
// file of the machine's own (OSTxxxx.tmp, in its temporary directory), its destination a place below the root.
Dword MayMove(const PendingRename& rename) {
  std::size_t slash = rename.source.find_last_of('/');
  if (!IsTemporaryFileName(rename.source.substr(slash + 1))) return kErrorAccessDenied;
  if (BelowRoot(rename.destination, MachineRoot()).empty()) return kErrorAccessDenied;
  struct stat here;
  // A source whose directory is gone has nothing to move, which the look at the source tells.
  if (sys::stat(rename.source.substr(0, slash).c_str(), &here) != 0) return kErrorSuccess;
  std::string why;
  Descriptor temp(OpenBelowRoot(PlaceBelowRoot(Place::kTempDirectory), &why));
  if (temp.get() < 0) return why.empty() ? ErrorFromErrno(errno, rename.source) : kErrorAccessDenied;
  struct stat there;
  if (sys::fstat(temp.get(), &there) != 0) return ErrorFromErrno(errno);
  return here.st_dev == there.st_dev && here.st_ino == there.st_ino ? kErrorSuccess : kErrorAccessDenied;
}

// Moves an entry that MayMove lets through: from the temporary directory onto its place below the root, each
// reached from the root without passing a link (Trust.h), and the move made durable with its directory.
// Returns 0 or the move's error code.
Dword MoveEntry(const PendingRename& rename) {
  const std::string name = rename.source.substr(rename.source.find_last_of('/') + 1);
  const std::string relative = BelowRoot(rename.destination, MachineRoot());
  std::string why;
  Descriptor temp(OpenBelowRoot(PlaceBelowRoot(Place::kTempDirectory), &why));
  if (temp.get() < 0) return why.empty() ? ErrorFromErrno(errno, rename.source) : kErrorAccessDenied;
  std::size_t last = relative.find_last_of('/');
  Descriptor parent(OpenBelowRoot(last == std::string::npos ? std::string() : relative.substr(0, last), &why));
  if (parent.get() < 0) return why.empty() ? ErrorFromErrno(errno, rename.destination) : kErrorAccessDenied;
  const std::string leaf = last == std::string::npos ? relative : relative.substr(last + 1);
  if (sys::renameat(temp.get(), name.c_str(), parent.get(), leaf.c_str()) != 0) {
    return ErrorFromErrno(errno, rename.destination);
  }
  NoteEntryRemoved(rename.source);
  NoteEntryMade(rename.destination);
  Descriptor directory(sys::openat(parent.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) sys::fsync(directory.get());
  return kErrorSuccess;
}

}  // namespace

Dword ReadPendingRenames(std::vector<PendingRename>* renames, std::vector<PendingListProblem>* problems) {
  renames->clear();
  if (problems != nullptr) problems->clear();
  std::string text;
  Dword error = ReadMachineFile(Place::kPendingRenames, &text);
  if (error != kErrorSuccess) return error;
  Split(ParseList(text), renames, problems);
  return kErrorSuccess;
}

Dword PendingSources(std::set<std::string>* sources) {
  sources->clear();
  std::string text;
  std::string journal;
  Dword error = ReadMachineFile(Place::kPendingRenames, &text);
  if (error == kErrorSuccess) error = ReadMachineFile(Place::kPendingJournal, &journal);
  if (error != kErrorSuccess) return error;
  for (const ListLine& line : ParseList(text + journal)) {
    if (line.records) sources->insert(line.rename.source);
  }
  return kErrorSuccess;
}

Dword IsPendingSource(const std::string& path, bool* pending) {
  std::set<std::string> sources;
  Dword error = PendingSources(&sources);
  if (error != kErrorSuccess) return error;
  *pending = sources.count(AbsolutePath(path)) != 0;
  return kErrorSuccess;
}

Dword ApplyPendingRenames(std::vector<AppliedRename>* applied, std::vector<PendingListProblem>* problems) {
  applied->clear();
  if (problems != nullptr) problems->clear();
  std::string text;
  std::string journal;
  Dword error = ReadMachineFile(Place::kPendingRenames, &text);
  if (error == kErrorSuccess) error = ReadMachineFile(Place::kPendingJournal, &journal);
  if (error != kErrorSuccess || (text.empty() && journal.empty())) return error;

  // One entry at a time, each under the lock of its own, read again under it (a writer may have added to the
  // list since): a writer that waits for the lock waits for one move, never for the whole list, and has its
  // turn before the next. The lines that record nothing are told by their number in the list as first read.
  std::vector<ListLine> firstRead;
  for (bool first = true, waited = false;; first = false) {
    if (waited) GiveWaitersATurn();
    MachineLock lock(Place::kPendingRenamesLock);
    if (lock.error() != kErrorSuccess) return lock.error();
    error = ReadMachineFile(Place::kPendingRenames, &text);
    if (error == kErrorSuccess) error = ReadMachineFile(Place::kPendingJournal, &journal);
    if (error != kErrorSuccess) return error;
    std::vector<ListLine> lines = ParseList(text);
    if (first) firstRead = lines;
    std::size_t next = 0;
    while (next < lines.size() && !lines[next].records) ++next;
    if (next == lines.size()) {
      // Nothing is being moved any more: a journal that still names an entry (a start stopped after the
      // list's last entry left it) is cleared, so that its source's name may be given out again.
      if (!journal.empty()) error = WriteJournal("");
      // A last line cut short is not rewritten: the list then holds only whole lines.
      if (error == kErrorSuccess && !text.empty() && text.back() != '\n') {
        std::string rest;
        for (const ListLine& kept : lines) rest += kept.text + "\n";
        error = WriteList(rest);
      }
      Split(firstRead, nullptr, problems);
      return error;
    }
    const PendingRename rename = lines[next].rename;
    std::string line = LineOf(rename);
    Dword moved = kErrorSuccess;
    struct stat source;
    if (journal == line && !EntryExists(rename.source)) {
      // A start stopped after this move and before the entry left the list: the move is done. The journal
      // names an entry only while its source is there to be moved, and the source's name cannot have been
      // given to another file since, as GetTempFileName skips pending sources.
    } else if ((moved = MayMove(rename)) != kErrorSuccess ||
               (moved = sys::lstat(rename.source.c_str(), &source) != 0 ? ErrorFromErrno(errno, rename.destination)
                        : S_ISREG(source.st_mode)                       ? kErrorSuccess
                                                                        : kErrorAccessDenied) != kErrorSuccess) {
      // Refused (a source that is no regular file too), or nothing to move; and the journal must not name the
      // entry: a start stopped before the entry leaves the list would take the missing source for a move
      // already made.
      if (journal == line) {
        error = WriteJournal("");
        if (error != kErrorSuccess) return error;
      }
    } else {
      error = WriteJournal(line);
      if (error != kErrorSuccess) return error;
      moved = MoveEntry(rename);
      if (moved != kErrorSuccess) {
        // Forgotten before the entry leaves the list, so that a start stopped in between tries it again
        // instead of taking a source that went meanwhile for a move already made.
        error = WriteJournal("");
        if (error != kErrorSuccess) return error;
      }
    }
    lines.erase(lines.begin() + static_cast<long>(next));
    std::string rest;
    for (const ListLine& kept : lines) rest += kept.text + "\n";
    error = WriteList(rest);
    if (error != kErrorSuccess) return error;
    applied->push_back({rename, moved});
    waited = lock.OthersWaiting();
  }
}

Dword AppendPendingRename(const std::string& source, const std::string& destination) {
  // One line a pair: a path with a tab or a line break in it could not be read back as it was written.
  if (source.find_first_of("\t\n") != std::string::npos || destination.find_first_of("\t\n") != std::string::npos) {
    return kErrorInvalidParameter;
  }
  std::string line = LineOf({AbsolutePath(source), AbsolutePath(destination)});
  std::string root;
  std::string path;
  Dword error = PlacePath(Place::kRoot, &root);
  if (error == kErrorSuccess) error = PlacePath(Place::kPendingRenames, &path);
  if (error == kErrorSuccess) error = CreateDirectories(root);
  if (error != kErrorSuccess) return error;
  MachineLock lock(Place::kPendingRenamesLock);
  if (lock.error() != kErrorSuccess) return lock.error();
  Descriptor list(sys::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  if (list.get() < 0) return errno == ELOOP ? kErrorAccessDenied : ErrorFromErrno(errno);
  NoteEntryMade(path);
  struct stat info;
  if (sys::fstat(list.get(), &info) != 0) return ErrorFromErrno(errno);
  if (!S_ISREG(info.st_mode) || !Distrust(path, info).empty()) return kErrorAccessDenied;
  // A last line without its line break is a write that failed or was killed: it is cut off, so that this
  // entry does not join it.
  off_t end = info.st_size;
  char last = '\n';
  if (end > 0 && sys::pread(list.get(), &last, 1, end - 1) != 1) return ErrorFromErrno(errno);
  if (last != '\n') {
    std::string text;
    if (sys::lseek(list.get(), 0, SEEK_SET) != 0 || !ReadWhole(list.get(), &text)) return ErrorFromErrno(errno);
    std::size_t cut = text.rfind('\n');
    end = cut == std::string::npos ? 0 : static_cast<off_t>(cut + 1);
  }
  auto undo = [&](int failure) {
    // The list goes back to its whole lines, so that no part of this entry stays to join the next one.
    if (sys::ftruncate(list.get(), end) == 0) sys::fsync(list.get());
    return ErrorFromErrno(failure);
  };
  if (end != info.st_size && sys::ftruncate(list.get(), end) != 0) return ErrorFromErrno(errno);
  for (std::size_t done = 0; done < line.size();) {
    ssize_t written = sys::pwrite(list.get(), line.data() + done, line.size() - done, end + static_cast<off_t>(done));
    if (written <= 0) return undo(written < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(written);
  }
  if (sys::fsync(list.get()) != 0) return undo(errno);
  return kErrorSuccess;
}

}  // namespace platform::posix
