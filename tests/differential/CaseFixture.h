// The differential test's hands on one platform's machine: a fresh machine for each case, the case's files put
// in place, the driver directory's tree walked, and the machine put back afterwards. One file for each
// platform (posix/CaseFixture.cpp, win32/CaseFixture.cpp), chosen by the build, so that CaseMachine.cpp is the
// same on both; what it looks at through the library's eyes goes through platform/Machine.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CaseFold.h"
#include "Cases.h"

namespace differential::fixture {

// An entry of a tree as an observation lists it.
struct Seen {
  std::string path;  // below the walked directory, '\' between components, UTF-8
  bool directory = false;
  std::string content;
  bool readOnly = false;
  std::int64_t writeTime = 0;
};

// Makes a fresh machine for a case and says where its packages go: posix a new machine root in work (at most
// 16 characters long), named so that the driver directory has Wine's length; win32 the system's own, the
// packages below C:\. False with problem.
bool FreshMachine(const std::string& work, std::string* packageBase, std::string* problem);
// Removes the packages and, posix, the machine root; win32 puts the system back as it was before the case:
// what a case put below spool\drivers (the spooler's own entries aside), the driver key, the pending
// replacements and the temporary files.
void Clean(const std::string& work, const std::string& driverDirectory, const std::string& tempDirectory);

// A native path below base: the case's relative path, '\' between components in the code page.
std::string Below(const std::string& base, const std::string& relative);
// Makes a native directory and its parents; true when it stands.
bool MakeDirectories(const std::string& path);
// Makes the directories of relative below base, then the entry with its content, time and read-only bit.
bool WriteEntry(const std::string& base, const std::string& relative, const Entry& entry);
// Removes a native path, a whole tree and read-only entries included.
void RemoveTree(const std::string& path);
// Every entry below a native directory, with its content.
void Walk(const std::string& directory, std::vector<Seen>* seen);
// Whether a native path names a read-only file.
bool IsReadOnly(const std::string& path);

// What a Wine prefix's spool\drivers holds from the start, which no case touches, by its path below there.
inline bool IsWineOwn(const std::string& path) {
  for (const char* own :
       {"color\\srgb color space profile.icm", "w32x86\\3\\wineps.drv", "win40\\0\\wineps16.drv"}) {
    if (platform::FoldedUtf8Name(path) == platform::FoldedUtf8Name(own)) return true;
  }
  return false;
}

}  // namespace differential::fixture
