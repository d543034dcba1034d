/* Calls the installed library's export once: the header, the link line and the run-time lookup of a program
 * built against an install. Exit status: the result code. */
#include <CustomCheck.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: consumer PACKAGE_DIR LIST_FILE\n");
    return 64;
  }
  int result = CustomFileCheckUnderDir(argv[1], argv[2]);
  printf("result %d\n", result);
  return result;
}
