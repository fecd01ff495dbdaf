#pragma once
// Crash tests: a child program that reports each step it has made durable on
// its standard output, killed at random moments by the test.
#include <spawn.h>
#include <unistd.h>

#include <cstdint>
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

// Reads the lines the child reports: `wanted` of them, or all until the end
// of its output when wanted < 0. Calls onLine with each; returns how many.
template <class OnLine>
int readReportedLines(int fd, int wanted, std::string& pending, OnLine onLine) {
  int seen = 0;
  char buf[256];
  while (wanted < 0 || seen < wanted) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      onLine(pending.substr(0, nl));
      pending.erase(0, nl + 1);
      ++seen;
    }
  }
  return seen;
}

// The last number the child reported in those lines, or `last` without one.
inline std::int64_t readLastReportedNumber(int fd, int wanted, std::int64_t last, std::string& pending) {
  readReportedLines(fd, wanted, pending, [&](const std::string& line) { last = std::stoll(line); });
  return last;
}

}  // namespace yosk::storage::testing
