// Loading the shipped library.
#include "Library.h"

#ifdef _WIN32
#include "win32/Win32.h"
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace customcheck::tool {

namespace {
// The directory of this program, with its trailing separator.
std::string ProgramDirectory() {
#ifdef _WIN32
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string text = path;
  std::size_t slash = text.find_last_of("\\/");
#else
  char path[4096] = {};
  // readlink writes no terminating null and returns -1 on failure, so the text is built from the
  // returned length and a failure leaves it empty.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string text = length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
  std::size_t slash = text.find_last_of('/');
#endif
  // Keeping the separator lets the caller append the file name directly: /opt/bin/customcheck
  // gives /opt/bin/. Where no separator is found the result is empty, and the first load attempt
  // then uses the bare name.
  return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}
}  // namespace

CustomFileCheckUnderDirProc LoadExport(std::string* error) {
#ifdef _WIN32
  const std::string name = "CustomCheck.dll";
  HMODULE module = LoadLibraryA((ProgramDirectory() + name).c_str());
  if (module == nullptr) module = LoadLibraryA(name.c_str());
  if (module == nullptr) {
    *error = "cannot load " + name;
    return nullptr;
  }
  auto proc = reinterpret_cast<CustomFileCheckUnderDirProc>(
      reinterpret_cast<void*>(GetProcAddress(module, "CustomFileCheckUnderDir")));
#else
  const std::string name = "libcustomcheck.so";
  void* module = dlopen((ProgramDirectory() + name).c_str(), RTLD_NOW | RTLD_LOCAL);
  // With no slash in the name, dlopen searches the loader's own paths instead of one directory.
  if (module == nullptr) module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    *error = dlerror();
    return nullptr;
  }
  auto proc = reinterpret_cast<CustomFileCheckUnderDirProc>(dlsym(module, "CustomFileCheckUnderDir"));
#endif
  if (proc == nullptr) *error = name + " does not export CustomFileCheckUnderDir";
  // The module handle is not closed here, so the function pointer stays valid after the return.
  return proc;
}

}  // namespace customcheck::tool
