// A file written in full before it takes the name of the file it replaces, then put in that file's place in one
// step: a failure or a killed process leaves the old file whole. While it is written it has no name at all
// where the file system offers anonymous files (O_TMPFILE), else the destination's side name.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform::posix {

class NewFile {
 public:
  // The new file will live in directory (a host path) and take the place of destination, a name in it.
  NewFile(std::string directory, std::string destination);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Creates the file, open for writing. With O_TMPFILE it has no name until Place() and takes the permission
  // bits mode (less the process's mask); where the file system lacks that, it is written under the
  // destination's side name with mode 0600, so that nobody else reads it while it is written. False with errno
  // set.
  bool Open(mode_t mode = 0600);
  int descriptor() const { return fd_; }
  // Whether the file has no name, and so the bits asked of Open().
  bool anonymous() const { return fd_ >= 0 && name_.empty(); }
  // Puts the file at the destination, whole, in one step. When the destination was found free, the anonymous
  // file is linked there directly: link() never replaces, so a destination that appeared meanwhile fails it
  // with EEXIST, and the file is then renamed over it like any existing one, unless mustBeNew forbids that.
  // False with errno set; the file is removed when the NewFile goes.
  bool Place(bool free, bool mustBeNew);

 private:
  bool LinkDescriptor(const std::string& target);
  bool LinkAnonymous();

  std::string directory_;
  std::string destination_;
  std::string name_;
  int fd_ = -1;
  bool placed_ = false;
};

}  // namespace platform::posix
