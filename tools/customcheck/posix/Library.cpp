// Loading the shipped library on POSIX: its runtime name beside this program, then on the loader's search path,
// and the one line that says what is missing when it cannot be loaded.
#include "Library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

// The build names the library's file (CMake's runtime name for it) and the install's library directory
// relative to the program's, the same directory that it writes into the program's run path.
#ifndef CUSTOMCHECK_LIBRARY_NAME
#error "CUSTOMCHECK_LIBRARY_NAME must name the shipped library's file"
#endif
#ifndef CUSTOMCHECK_LIBRARY_DIR_FROM_PROGRAM
#error "CUSTOMCHECK_LIBRARY_DIR_FROM_PROGRAM must name the install's library directory, relative to bin"
#endif

namespace customcheck::tool {

namespace {

constexpr const char* kLibraryName = CUSTOMCHECK_LIBRARY_NAME;
constexpr const char* kExportName = "CustomFileCheckUnderDir";

// The directory of this program, without symbolic links (as the loader resolves $ORIGIN) and with its
// trailing separator; empty when it cannot be had.
std::string ProgramDirectory() {
  char* path = realpath("/proc/self/exe", nullptr);
  std::string text = path != nullptr ? path : "";
  std::free(path);
  std::size_t slash = text.find_last_of('/');
  return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

// A directory without "." and "dir/.." steps and without a trailing separator, so that the same directory
// reached two ways is listed once.
std::string NormalDirectory(const std::string& directory) {
  if (directory.empty()) return ".";
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= directory.size()) {
    std::size_t end = directory.find('/', start);
    if (end == std::string::npos) end = directory.size();
    std::string part = directory.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (directory[0] != '/') {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string text = directory[0] == '/' ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i > 0 ? "/" : "") + parts[i];
  return text.empty() ? "." : text;
}

// The directories the loader searches for a name that this program opens, in its order: LD_LIBRARY_PATH,
// the run path and the system's directories, those that exist (the loader's cache comes besides).
std::vector<std::string> LoaderSearchPath() {
  std::vector<std::string> directories;
// glibc tells its search path (RTLD_DI_SERINFO is an enumerator there, not a macro to test).
#ifdef __GLIBC__
  void* self = dlopen(nullptr, RTLD_NOW);
  Dl_serinfo size;
  if (self != nullptr && dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0) {
    std::vector<unsigned char> storage(size.dls_size);
    auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
    *info = size;
    if (dlinfo(self, RTLD_DI_SERINFOSIZE, info) == 0 && dlinfo(self, RTLD_DI_SERINFO, info) == 0) {
      for (unsigned i = 0; i < info->dls_cnt; ++i) directories.push_back(info->dls_serpath[i].dls_name);
    }
  }
  if (self != nullptr) dlclose(self);
#endif
  return directories;
}

std::string LoaderError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

}  // namespace

CustomFileCheckUnderDirProc LoadExport(std::string* error) {
  const std::string directory = ProgramDirectory();
  const std::string besidePath = directory + kLibraryName;
  void* module = nullptr;
  std::string besideError;
  if (!directory.empty()) {
    module = dlopen(besidePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) besideError = LoaderError();
  }
  std::string searchError;
  if (module == nullptr) {
    module = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) searchError = LoaderError();
  }
  if (module == nullptr) {
    std::vector<std::string> tried;
    auto addTried = [&tried](const std::string& where) {
      std::string normal = NormalDirectory(where);
      for (const std::string& known : tried) {
        if (known == normal) return;
      }
      tried.push_back(normal);
    };
    if (!directory.empty()) {
      addTried(directory);
      addTried(directory + CUSTOMCHECK_LIBRARY_DIR_FROM_PROGRAM);
    }
    for (const std::string& where : LoaderSearchPath()) addTried(where);
    std::string list;
    for (std::size_t i = 0; i < tried.size(); ++i) list += (i > 0 ? ", " : "") + tried[i];
    // A library beside the program that exists but does not load (another architecture, cut short) says
    // more than the search that found nothing after it.
    const bool besideExists = !directory.empty() && access(besidePath.c_str(), F_OK) == 0;
    *error = std::string("cannot load ") + kLibraryName + " (looked in " + (list.empty() ? "" : list + " and ") +
             "the loader's cache): " + (besideExists ? besideError : searchError);
    return nullptr;
  }
  auto proc = reinterpret_cast<CustomFileCheckUnderDirProc>(dlsym(module, kExportName));
  if (proc == nullptr) *error = std::string(kLibraryName) + " does not export " + kExportName;
  return proc;
}

}  // namespace customcheck::tool
