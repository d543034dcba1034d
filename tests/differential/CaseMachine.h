// One platform's machine for the cases of Cases.h, fresh for each: the package put in place, the driver
// directory and the registry as the case has them before the run, the export run with its messages and trace
// captured, and what the machine holds afterwards written down in a form both platforms share, every path
// below a place of the machine given by that place's name (<package>, <driver>, <temp>).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Cases.h"

namespace differential {

class CaseMachine {
 public:
  // work: a directory of the POSIX machine's own (its machine roots and packages go there; at most 16
  // characters long, so that the paths have Wine's lengths); not used on Windows, where the machine is the
  // system's and the packages go below C:\.
  explicit CaseMachine(std::string work);
  ~CaseMachine();
  CaseMachine(const CaseMachine&) = delete;
  CaseMachine& operator=(const CaseMachine&) = delete;

  // Runs the case from a fresh machine and returns the observation's lines; problem is set (and the lines
  // empty) when the case could not be put on the machine.
  std::vector<std::string> RunCase(const Case& c, std::string* problem);

  // Puts the case on a fresh machine as Run does, for a caller that runs the export its own way (through the
  // host, say): the case's entries in use stay held until Release, and the package directory is the one the
  // export is to be given.
  bool Stage(const Case& c, std::string* problem);
  void Release();
  const std::string& packageDirectory() const { return packageDirectory_; }

 private:
  bool Prepare(const Case& c, std::string* problem);
  std::vector<std::string> Observe(const Case& c);
  void Clean();
  std::string Normalized(const std::string& text) const;

  std::string work_;
  std::string packageDirectory_;  // the case's, as the export is given it
  std::string driverDirectory_;   // as the platform gives it
  std::string tempDirectory_;     // as the platform gives it, with its separator
  std::vector<std::shared_ptr<void>> held_;  // the staged case's entries in use
};

// Text as an observation holds it: bytes from 0x21 to 0x7E as they are (but '%'), every other as %XX.
std::string Escaped(const std::string& text);
// A file's content as an observation names it: its length and a 64-bit hash.
std::string ContentOf(const std::string& bytes);

}  // namespace differential
