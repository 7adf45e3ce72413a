/* The least this very upgrade can cost on Linux, with every legitimate way of moving its bytes,
 * in one process and with its output made beforehand. It makes the same bytes under the same
 * three names with the same five flushes as the program:
 * - the old TOLVANE.CFG is mapped, not copied into memory of its own;
 * - the new configuration and the list are written to two temporary files, the bulk of each
 *   with O_DIRECT from page-aligned memory, aligned as statx(STATX_DIOALIGN) asks, and the tail
 *   that is no whole block buffered and handed to the disk at once (sync_file_range); where the
 *   file system takes no direct writes (EINVAL: tmpfs before Linux 6.6, FUSE) each chunk is
 *   buffered and handed to the disk as it is written;
 * - both are made durable with fdatasync once both are written, the old file with fdatasync
 *   after its link to a second name;
 * - the list and the old file's second name are renamed into place and the folder flushed, then
 *   the new configuration is renamed over TOLVANE.CFG and the folder flushed again.
 * Usage: true_floor NEW-CONFIG NEW-LIST, run in the folder that holds TOLVANE.CFG; the two files
 * hold the bytes to write (outside the folder), mapped: the floor spends nothing on making
 * them. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

/* A buffered write is handed to the disk in pieces of this size, as a writer makes them. */
enum { chunk_bytes = 1 << 20 };

static void fail(const char *what) {
  fprintf(stderr, "true_floor: %s: %s\n", what, strerror(errno));
  exit(1);
}

/* The bytes of the open file `fd`, mapped and paged in (page-aligned, as a mapping is). */
static const char *map_open(int fd, const char *name, size_t *size) {
  struct stat st;
  if (fstat(fd, &st) != 0) fail(name);
  *size = (size_t)st.st_size;
  if (*size == 0) return NULL;
  void *bytes = mmap(NULL, *size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (bytes == MAP_FAILED) fail(name);
  return bytes;
}

static const char *map_named(const char *name, size_t *size) {
  int fd = open(name, O_RDONLY);
  if (fd < 0) fail(name);
  const char *bytes = map_open(fd, name, size);
  close(fd);
  return bytes;
}

/* Writes all `size` bytes at `offset`; false only for EINVAL, which a direct write may meet
 * though the file system offered it. */
static int write_at(int fd, const char *bytes, size_t size, off_t offset, const char *name) {
  while (size > 0) {
    ssize_t n = pwrite(fd, bytes, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EINVAL) return 0;
    if (n <= 0) fail(name);
    bytes += n;
    size -= (size_t)n;
    offset += n;
  }
  return 1;
}

/* Through the page cache from `offset` on, each chunk handed to the disk once written. */
static void write_buffered(int fd, const char *bytes, size_t size, off_t offset, const char *name) {
  while (size > 0) {
    size_t n = size < chunk_bytes ? size : chunk_bytes;
    if (!write_at(fd, bytes, n, offset, name) ||
        sync_file_range(fd, offset, (off_t)n, SYNC_FILE_RANGE_WRITE) != 0)
      fail(name);
    bytes += n;
    size -= n;
    offset += (off_t)n;
  }
}

/* How many of the first bytes of `size` at `bytes` the open file takes as one direct write:
 * none where it takes no direct writes or the memory is not aligned as it asks. The bulk ends
 * on a whole block too: a buffered tail that began inside a block the direct write made would
 * have that block read back from the disk. */
static size_t direct_bulk(int fd, const char *bytes, size_t size) {
  struct statx st;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &st) != 0 || !(st.stx_mask & STATX_DIOALIGN) ||
      st.stx_dio_offset_align == 0 || st.stx_dio_mem_align == 0 ||
      (uintptr_t)bytes % st.stx_dio_mem_align != 0)
    return 0;
  size_t align = st.stx_dio_offset_align;
  if (st.stx_blksize > align && st.stx_blksize % align == 0) align = st.stx_blksize;
  return size - size % align;
}

/* A new file `name` holding `size` bytes at `bytes`, written and handed to the disk, not yet
 * flushed. */
static int write_new(const char *name, const char *bytes, size_t size) {
  int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) fail(name);
  size_t bulk = direct_bulk(fd, bytes, size);
  int flags = fcntl(fd, F_GETFL);
  if (bulk > 0 && flags >= 0 && fcntl(fd, F_SETFL, flags | O_DIRECT) == 0) {
    int direct = write_at(fd, bytes, bulk, 0, name);
    if (fcntl(fd, F_SETFL, flags) != 0) fail(name);
    if (!direct) bulk = 0; /* taken as a whole again, buffered */
  } else {
    bulk = 0;
  }
  write_buffered(fd, bytes + bulk, size - bulk, (off_t)bulk, name);
  return fd;
}

static void flush(int fd, const char *name) {
  if (fdatasync(fd) != 0) fail(name);
}

static void move(const char *from, const char *to) {
  if (rename(from, to) != 0) fail(to);
}

static void flush_folder(void) {
  int fd = open(".", O_RDONLY | O_DIRECTORY);
  if (fd < 0) fail(".");
  flush(fd, ".");
  close(fd);
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: true_floor NEW-CONFIG NEW-LIST\n");
    return 2;
  }
  size_t config_size, list_size, old_size;
  const char *config = map_named(argv[1], &config_size);
  const char *list = map_named(argv[2], &list_size);

  int old = open("TOLVANE.CFG", O_RDONLY);
  if (old < 0) fail("TOLVANE.CFG");
  map_open(old, "TOLVANE.CFG", &old_size);
  int new_config = write_new("NEWCFG.$$$", config, config_size);
  int new_list = write_new("ACCESS.$$$", list, list_size);
  flush(new_config, "NEWCFG.$$$");
  flush(new_list, "ACCESS.$$$");
  if (close(new_config) != 0 || close(new_list) != 0) fail("close");
  if (link("TOLVANE.CFG", "OLDCFG.$$$") != 0) fail("OLDCFG.$$$");
  flush(old, "OLDCFG.$$$");
  close(old);
  move("ACCESS.$$$", "access.lst");
  move("OLDCFG.$$$", "TOLVANE.OLD");
  flush_folder();
  move("NEWCFG.$$$", "TOLVANE.CFG");
  flush_folder();
  return 0;
}
