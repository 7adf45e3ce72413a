/* The least a whole upgrade must cost, in one process: read the old file, write its bytes to
 * two temporary files and flush each, rename the first over its target and flush the folder,
 * rename the second and flush the folder again. The program's own commit does no less.
 * Usage: floor OLD TARGET1 TARGET2, run in the targets' folder; the temporaries are
 * TARGET1.tmp and TARGET2.tmp. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define FLOOR_NAME "floor"
#include "floor_calls.h"

static char *read_all(const char *name, size_t *size) {
  int fd = open(name, O_RDONLY);
  if (fd < 0) fail(name);
  char *bytes = read_whole(fd, name, size);
  close(fd);
  return bytes;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: floor OLD TARGET1 TARGET2\n");
    return 2;
  }
  char temporary[2][4096];
  for (int i = 0; i < 2; ++i) {
    if (snprintf(temporary[i], sizeof temporary[i], "%s.tmp", argv[2 + i]) >=
        (int)sizeof temporary[i]) {
      errno = ENAMETOOLONG;
      fail(argv[2 + i]);
    }
  }
  size_t size;
  char *bytes = read_all(argv[1], &size);
  write_flushed(temporary[0], bytes, size);
  write_flushed(temporary[1], bytes, size);
  for (int i = 0; i < 2; ++i) {
    if (rename(temporary[i], argv[2 + i]) != 0) fail(argv[2 + i]);
    flush_folder();
  }
  free(bytes);
  return 0;
}
