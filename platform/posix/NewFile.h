// A file written in full before it takes the name of the file it replaces, then put in that file's place in one
// step: a failure or a killed process leaves the old file whole. While it is written it has no name at all
// where the file system offers anonymous files (O_TMPFILE), else the destination's side name.
//
// The new file is locked (flock) from its creation until it stands in place, so that the side name of a
// writer at work is told from one that a killed writer left behind: a locked side name belongs to a writer at
// work and is left alone (this writer takes a side name of its own), an unlocked one is taken over. Writers
// of one destination at once therefore each put a whole file in place, one after the other.
#pragma once

#include <string>

namespace platform::posix {

class NewFile {
 public:
  // The new file will live in directory (a host path) and take the place of destination, a name in it.
  NewFile(std::string directory, std::string destination);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Creates the file, open for writing with mode 0600. With O_TMPFILE it has no name until Place(); where the
  // file system lacks that, it is written under a side name. False with errno set.
  bool Open();
  int descriptor() const { return fd_; }
  // Puts the file at the destination, whole, in one step. When the destination was found free, the anonymous
  // file is linked there directly: link() never replaces, so a destination that appeared meanwhile fails it
  // with EEXIST, and the file is then renamed over it like any existing one, unless mustBeNew forbids that.
  // False with errno set; the file is removed when the NewFile goes.
  bool Place(bool free, bool mustBeNew);
  // Puts the file in the place of another name of the same directory instead (a twin found while placing).
  void Retarget(std::string destination) { destination_ = std::move(destination); }

 private:
  bool LinkDescriptor(const std::string& target);
  bool ClaimSideName(bool anonymous);

  std::string directory_;
  std::string destination_;
  std::string name_;
  int fd_ = -1;
  bool placed_ = false;
};

// Removes what stands at a side name (a host path) unless it is the new file of a writer at work, which holds
// it locked. True when the name is free now (or was freed by somebody else), false when a writer at work has it.
bool FreeSideName(const std::string& name);

// Whether NewFile may use anonymous files where the file system offers them (true unless changed). Tests turn
// it off to take the way of file systems without O_TMPFILE here. Returns the setting it replaces.
bool SetAnonymousFiles(bool allowed);

}  // namespace platform::posix
