/*
 * Spawns dbus-daemon with its stdout on a pipe and reads from that pipe the address clients
 * connect to. The constructor returns only with a non-empty address and throws otherwise, so
 * address() is usable for the object's whole life. The destructor ends the daemon and waits for
 * it.
 */
#pragma once
// A private D-Bus session bus for a test: `dbus-daemon --session` of its own,
// started at construction and ended at destruction. Nothing reaches the
// user's own session bus.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

extern char** environ;

namespace yosk::player::testing {

class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on stdout has no close-on-exec flag, so the daemon keeps it while the original
    // pipe ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char arg0[] = "dbus-daemon";
    char arg1[] = "--session";
    char arg2[] = "--print-address";
    char arg3[] = "--nofork";
    char* argv[] = {arg0, arg1, arg2, arg3, nullptr};
    const int spawned = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
      ::close(out[0]);
      throw std::runtime_error("dbus-daemon could not be started (is the dbus-daemon package installed?)");
    }
    // The daemon prints its address once it listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char c = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      // Reads byte by byte to stop exactly at the newline. A daemon that exits early ends the loop
      // too: the parent's write end is closed, so read returns 0.
      if (::read(out[0], &c, 1) != 1 || c == '\n') break;
      address_ += c;
    }
    ::close(out[0]);
    if (c != '\n' || address_.empty()) {
      // The destructor does not run when a constructor throws, so the child is ended here.
      stop();
      throw std::runtime_error("dbus-daemon did not print its address");
    }
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
  ~PrivateSessionBus() { stop(); }

  const std::string& address() const { return address_; }

 private:
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace yosk::player::testing
