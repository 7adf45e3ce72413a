/* What the floors of bench/ share: the calls a safe replacement makes, each failing loudly.
 * Each floor defines FLOOR_NAME, its name in messages, before including this. */
#ifndef FLOOR_CALLS_H
#define FLOOR_CALLS_H

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void fail(const char *what) {
  fprintf(stderr, FLOOR_NAME ": %s: %s\n", what, strerror(errno));
  exit(1);
}

/* The whole of the open file `fd`, read into memory of its own. */
static char *read_whole(int fd, const char *name, size_t *size) {
  struct stat st;
  if (fstat(fd, &st) != 0) fail(name);
  char *bytes = malloc(st.st_size ? (size_t)st.st_size : 1);
  if (bytes == NULL) fail("malloc");
  size_t done = 0;
  while (done < (size_t)st.st_size) {
    ssize_t n = read(fd, bytes + done, (size_t)st.st_size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(name);
    done += (size_t)n;
  }
  *size = done;
  return bytes;
}

static void write_flushed(const char *name, const char *bytes, size_t size) {
  int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) fail(name);
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(name);
    bytes += n;
    size -= (size_t)n;
  }
  if (fsync(fd) != 0 || close(fd) != 0) fail(name);
}

static void flush_folder(void) {
  int fd = open(".", O_RDONLY | O_DIRECTORY);
  if (fd < 0 || fsync(fd) != 0) fail(".");
  close(fd);
}

#endif
