// The floor of a directory walk: lists a tree depth-first on one thread with
// openat and getdents64 and does nothing else (no path is built, nothing is
// stat-ed, nothing written but the count). Each directory costs one openat,
// its getdents64 calls (two for a small one: the entries, then end of list)
// and one close. The entry type from the listing says which entries are
// directories; links are not followed. Only for a file system that gives no
// type (DT_UNKNOWN) is the entry looked up with fstatat.
//
//   floor_walk DIR
//
// Prints the number of directories walked, DIR included. Status 1 when DIR
// cannot be opened; directories below it that cannot be opened are counted
// as found and not walked, as find does.
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// One buffer per depth: the listing of a directory is read in pieces while
// its subdirectories are walked below it.
enum { kBufferSize = 32 * 1024, kMaxDepth = 4096 };

struct linux_dirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

static char* buffers[kMaxDepth];
static unsigned long long directories;

static int IsDirectory(int fd, const struct linux_dirent64* e) {
  if (e->d_type == DT_DIR) return 1;
  if (e->d_type != DT_UNKNOWN) return 0;
  struct stat st;
  return fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Walks the directory open on `fd` at `depth`; the caller closes `fd`.
static void Walk(int fd, int depth) {
  ++directories;
  if (depth >= kMaxDepth) return;
  if (buffers[depth] == NULL && (buffers[depth] = malloc(kBufferSize)) == NULL) {
    perror("floor_walk");
    exit(2);
  }
  char* buffer = buffers[depth];
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buffer, kBufferSize);
    if (n <= 0) return;
    for (long at = 0; at < n;) {
      const struct linux_dirent64* e = (const struct linux_dirent64*)(buffer + at);
      at += e->d_reclen;
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      if (!IsDirectory(fd, e)) continue;
      int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        ++directories;
        continue;
      }
      Walk(child, depth + 1);
      close(child);
    }
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: floor_walk DIR\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  Walk(fd, 0);
  close(fd);
  printf("%llu\n", directories);
  return 0;
}
