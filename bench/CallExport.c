/* The least a caller of the library can do: load it, bind the export by its plain name and call it once, with
 * nothing before or after. bench/run measures it beside `customcheck install` to tell the library's own cost
 * from the host's (its report of the machine before and after, and its C++ runtime).
 *
 *   CallExport LIBRARY ROOT PACKAGE_DIR LIST_FILE
 *
 * The exit status is the export's result code, or 64 for a wrong call and 70 when the library cannot be used. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

typedef int (*CustomFileCheckUnderDirProc)(const char* installDir, const char* listFileName);

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: CallExport LIBRARY ROOT PACKAGE_DIR LIST_FILE\n");
    return 64;
  }
  setenv("CUSTOMCHECK_ROOT", argv[2], 1);
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "CallExport: %s\n", dlerror());
    return 70;
  }
  CustomFileCheckUnderDirProc install = (CustomFileCheckUnderDirProc)dlsym(library, "CustomFileCheckUnderDir");
  if (install == NULL) {
    fprintf(stderr, "CallExport: %s has no CustomFileCheckUnderDir\n", argv[1]);
    return 70;
  }
  return install(argv[3], argv[4]);
}
