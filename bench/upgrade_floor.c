/* The least this very upgrade can cost, in one process, with its output made beforehand: read
 * the old TOLVANE.CFG whole, write the new configuration's bytes and the list's (given, no
 * parsing or formatting) to two temporary files and flush each, keep the old file under a
 * second name and flush it, rename the list and the old file's second name into place and
 * flush the folder, then rename the new configuration over TOLVANE.CFG and flush the folder
 * again. The program's own run does all of this and no less.
 * Usage: upgrade_floor NEW-CONFIG NEW-LIST, run in the folder that holds TOLVANE.CFG; the two
 * files hold the bytes to write (outside the folder), mapped rather than read: the floor spends
 * nothing on making them. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#define FLOOR_NAME "upgrade_floor"
#include "floor_calls.h"

/* The bytes of `name`, mapped and paged in. */
static const char *map_all(const char *name, size_t *size) {
  int fd = open(name, O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) fail(name);
  *size = (size_t)st.st_size;
  if (*size == 0) return "";
  void *bytes = mmap(NULL, *size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (bytes == MAP_FAILED) fail(name);
  close(fd);
  return bytes;
}

/* Reads the open file whole, as the program reads the old configuration. */
static void read_all(int fd, const char *name) {
  size_t size;
  free(read_whole(fd, name, &size));
}

static void move(const char *from, const char *to) {
  if (rename(from, to) != 0) fail(to);
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: upgrade_floor NEW-CONFIG NEW-LIST\n");
    return 2;
  }
  size_t config_size, list_size;
  const char *config = map_all(argv[1], &config_size);
  const char *list = map_all(argv[2], &list_size);

  int old = open("TOLVANE.CFG", O_RDONLY);
  if (old < 0) fail("TOLVANE.CFG");
  read_all(old, "TOLVANE.CFG");
  write_flushed("NEWCFG.$$$", config, config_size);
  write_flushed("ACCESS.$$$", list, list_size);
  if (link("TOLVANE.CFG", "OLDCFG.$$$") != 0 || fsync(old) != 0) fail("OLDCFG.$$$");
  close(old);
  move("ACCESS.$$$", "access.lst");
  move("OLDCFG.$$$", "TOLVANE.OLD");
  flush_folder();
  move("NEWCFG.$$$", "TOLVANE.CFG");
  flush_folder();
  return 0;
}
