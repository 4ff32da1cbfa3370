// Runs a program with its standard output and standard error on a new
// pseudo-terminal, the way it runs in a terminal window, and reads and drops
// everything it writes there. Exits with the program's status.
// Usage: on_terminal <program> [args...]
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int master, slave;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, slave, 1);
  posix_spawn_file_actions_adddup2(&actions, slave, 2);
  posix_spawn_file_actions_addclose(&actions, master);
  pid_t pid;
  if (posix_spawnp(&pid, argv[1], &actions, nullptr, argv + 1, environ) != 0) return 1;
  ::close(slave);
  // Once the program and every copy of the terminal's other end are gone,
  // reading the master fails with EIO: that is its end.
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  int status;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
