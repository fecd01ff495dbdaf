#pragma once
// Crash tests: a child program that reports each step it has made durable on
// its standard output, killed at random moments by the test.
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace yosk::storage::testing {

struct CrashChild {
  pid_t pid = -1;
  int out = -1;  // the read end of the child's standard output
};

// Starts `program` with one argument; its standard output is a pipe.
inline CrashChild spawnCrashChild(const std::string& program, const std::string& argument) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
  CrashChild child;
  if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv, environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  child.out = fds[0];
  return child;
}

}  // namespace yosk::storage::testing
