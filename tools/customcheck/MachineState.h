// What the host can see of the machine, beside platform/Machine.h: a file as the library finds it, read the
// same way before and after an install so that its report tells what is on disk. The lookup goes through the
// platform layer's own operation, so that the host finds a name exactly as the library does.
#pragma once

#include <cstdint>
#include <string>

#include "Platform.h"

namespace customcheck::tool {

struct FileState {
  bool exists = false;
  bool directory = false;
  bool readOnly = false;
  std::uint64_t size = 0;
  std::uint64_t lastWrite = 0;  // 100-nanosecond units since 1601
};

// A path as the library forms it (Windows style), looked up as the library looks it up.
FileState StatFile(const std::string& path);
// True when such a path names a directory, as GetFileAttributes tells it: "." and ".." too, and the working
// directory's own folder however it is spelled.
bool IsDirectory(const std::string& path);

}  // namespace customcheck::tool
