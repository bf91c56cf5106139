/* Preloaded into the tool to stand for a file system without locks (some
 * NFS mounts): every flock fails with ENOLCK, as it does there. */
#include <errno.h>
#include <sys/file.h>

int flock(int fd, int operation) {
  (void)fd;
  (void)operation;
  errno = ENOLCK;
  return -1;
}
