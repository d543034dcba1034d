// Loading the shipped library on Windows: CustomCheck.dll beside this program, by its full path, and the one
// line that says why it cannot be loaded.
#include "Library.h"

#include <vector>

#include "win32/Win32.h"

// The build names the library's file (CMake's runtime name for it).
#ifndef CUSTOMCHECK_LIBRARY_NAME
#error "CUSTOMCHECK_LIBRARY_NAME must name the shipped library's file"
#endif

namespace customcheck::tool {

namespace {

constexpr const char* kLibraryName = CUSTOMCHECK_LIBRARY_NAME;
constexpr const char* kExportName = "CustomFileCheckUnderDir";

// Long enough for any path Windows hands out, "\\?\" paths included.
constexpr DWORD kModulePathChars = 32768;

// The directory of this program, with its trailing separator; empty when it cannot be had.
std::string ProgramDirectory() {
  std::vector<char> path(kModulePathChars);
  DWORD length = GetModuleFileNameA(nullptr, path.data(), kModulePathChars);
  if (length == 0 || length >= kModulePathChars) return std::string();
  std::string text(path.data(), length);
  std::size_t slash = text.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

// "error 126: The specified module could not be found": the number and the system's text for it.
std::string DescribeSystemError(DWORD code) {
  char* text = nullptr;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  // The system's texts end in a line break and often a full stop; the line goes on after them.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.')) {
    message.pop_back();
  }
  // Some texts name the file as "%1"; FORMAT_MESSAGE_IGNORE_INSERTS leaves the mark for us to fill in.
  std::size_t mark = message.find("%1");
  if (mark != std::string::npos) message.replace(mark, 2, kLibraryName);
  return "error " + std::to_string(code) + (message.empty() ? std::string() : ": " + message);
}

}  // namespace

CustomFileCheckUnderDirProc LoadExport(std::string* error) {
  // By its full path only: a search by name would also try the working directory and PATH, and so pick up
  // the CustomCheck.dll of whatever package folder the user happens to be in.
  const std::string directory = ProgramDirectory();
  if (directory.empty()) {
    *error = std::string("cannot load ") + kLibraryName + ": this program's own path is not known";
    return nullptr;
  }
  const std::string path = directory + kLibraryName;
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    *error = "cannot load " + path + ": " + DescribeSystemError(GetLastError());
    return nullptr;
  }
  auto proc = reinterpret_cast<CustomFileCheckUnderDirProc>(
      reinterpret_cast<void*>(GetProcAddress(module, kExportName)));
  if (proc == nullptr) *error = path + " does not export " + kExportName;
  return proc;
}

}  // namespace customcheck::tool
