/* The least a store kept in one file must do to change durably: read the file, write it whole to a new file,
 * sync that, rename it over the old one and sync the directory. bench/run times it as the limit of writing
 * values into a store of that size.
 *
 *   Rewrite FILE
 *
 * The exit status is 0, 64 for a wrong call, or 1 when a step fails. */
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int Fail(const char* step, const char* path) {
  perror(path);
  fprintf(stderr, "Rewrite: %s failed\n", step);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: Rewrite FILE\n");
    return 64;
  }
  const char* path = argv[1];
  char next[4096];
  snprintf(next, sizeof next, "%s.new", path);
  int in = open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail("open", path);
  int out = open(next, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return Fail("create", next);
  static char buffer[64 * 1024];
  for (;;) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0) return Fail("read", path);
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      ssize_t written = write(out, buffer + done, (size_t)(got - done));
      if (written < 0) return Fail("write", next);
      done += written;
    }
  }
  if (fsync(out) != 0) return Fail("fsync", next);
  close(out);
  close(in);
  if (rename(next, path) != 0) return Fail("rename", path);
  char copy[4096];
  snprintf(copy, sizeof copy, "%s", path);
  int directory = open(dirname(copy), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0 || fsync(directory) != 0) return Fail("fsync of the directory", path);
  close(directory);
  return 0;
}
