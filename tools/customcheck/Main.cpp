// customcheck: the command-line host. It loads the shipped library as a setup script does, binds the export by
// its plain name and calls it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CustomCheck.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {

constexpr int kExitUsage = 64;
constexpr int kExitNoInput = 66;
constexpr int kExitSoftware = 70;

const char* ResultName(int result) {
  static const char* const kNames[] = {"CFC_SUCCESS",          "CFC_FILE_INVALID",    "CFC_PATH_FAILURE",
                                       "CFC_REGLIST_FORMAT",   "CFC_REGISTRY_FAILURE", "CFC_FILELIST_FORMAT",
                                       "CFC_COPY_FAILURE"};
  return (result >= 0 && result <= 6) ? kNames[result] : "an unknown result";
}

// The directory of this program, where the library is installed beside it.
std::string ProgramDirectory() {
#ifdef _WIN32
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string text = path;
  std::size_t slash = text.find_last_of("\\/");
#else
  char path[4096] = {};
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string text = length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
  std::size_t slash = text.find_last_of('/');
#endif
  return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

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
  if (module == nullptr) module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    *error = dlerror();
    return nullptr;
  }
  auto proc = reinterpret_cast<CustomFileCheckUnderDirProc>(dlsym(module, "CustomFileCheckUnderDir"));
#endif
  if (proc == nullptr) *error = name + " does not export CustomFileCheckUnderDir";
  return proc;
}

int Usage(const char* message) {
  if (message != nullptr) std::fprintf(stderr, "customcheck: %s\n", message);
  std::fprintf(stderr, "usage: customcheck [--root DIR] install PACKAGE_DIR LIST_FILE\n");
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::size_t next = 0;
  if (next < args.size() && args[next] == "--root") {
    if (next + 1 >= args.size()) return Usage("--root needs a directory");
#ifdef _WIN32
    return Usage("--root is for the POSIX machine; on Windows the machine is the system itself");
#else
    setenv("CUSTOMCHECK_ROOT", args[next + 1].c_str(), 1);
    next += 2;
#endif
  }
  if (next >= args.size()) return Usage(nullptr);
  std::string command = args[next++];
  if (command != "install") return Usage(("unknown command '" + command + "'").c_str());
  if (args.size() - next != 2) return Usage("install takes PACKAGE_DIR and LIST_FILE");
  const std::string& package = args[next];
  const std::string& list = args[next + 1];
  std::string error;
  CustomFileCheckUnderDirProc install = LoadExport(&error);
  if (install == nullptr) {
    std::fprintf(stderr, "customcheck: %s\n", error.c_str());
    return kExitSoftware;
  }
  int result = install(package.c_str(), list.c_str());
  std::printf("result: %d (%s)\n", result, ResultName(result));
  return (result >= 0 && result <= 6) ? result : kExitNoInput;
}
