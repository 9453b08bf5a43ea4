// zev-wait-pid PID: returns once process PID has ended (or at once when there
// is none), waiting on a pidfd, which works for a process that is not the
// caller's child. The shell tests wait with it for the hook's detached run
// instead of sleeping. An empty or invalid PID waits for nothing.
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '\0') return 0;
  char* end = nullptr;
  long pid = std::strtol(argv[1], &end, 10);
  if (*end != '\0' || pid <= 0) return 0;
  int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (fd < 0) return errno == ESRCH ? 0 : 2;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  close(fd);
  return 0;
}
