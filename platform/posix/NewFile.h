// A file written in full before any name refers to it, then put in place of another by one rename: a failure
// or a killed process leaves the old file whole.
#pragma once

#include <string>

namespace platform::posix {

class NewFile {
 public:
  // The new file will live in directory (a host path) and replace destination, a file of that directory.
  NewFile(std::string directory, std::string destination);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Creates the file, open for writing with mode 0600. With O_TMPFILE it has no name until Publish(); where
  // the file system lacks that, it is written under the destination's side name. False with errno set.
  bool Open();
  int descriptor() const { return fd_; }
  // Moves the file over destination in one rename. False with errno set; the file is then removed.
  bool Publish(const std::string& destination);

 private:
  bool LinkAnonymous();

  std::string directory_;
  std::string destination_;
  std::string name_;
  int fd_ = -1;
  bool published_ = false;
};

}  // namespace platform::posix
