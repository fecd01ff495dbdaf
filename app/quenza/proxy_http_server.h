#pragma once
// The loopback HTTP server of one audio player: the native player reads every
// stream source from it with ordinary range requests. It binds 127.0.0.1 only,
// on a port the system chooses; a source's address is "/id/<random UUID>", so
// addresses cannot be guessed. An unknown path is answered 404, any method but
// GET 405; a request head over 16 KiB, or with a line over 8 KiB, is dropped
// unanswered; a connection that has not sent its whole request within the
// idle time-out of its accept is closed, however its bytes trickle in. An
// answered connection stays open as long as the client holds it, even when it
// stops reading (libmpv, paused with its read-ahead full).
//
// A flood on the port cannot starve the process: the server holds at most
// kMaxConnections, of which at most kMaxWaitingConnections still without a
// request (a new connection pushes out the oldest of those, and is refused
// when there is none); it never keeps a connection whose descriptor would
// leave fewer than kDescriptorReserve free (a quarter of the limit when that
// is smaller), and when accept fails for want of descriptors it waits a
// moment instead of polling a listener that stays readable.
//
// The sockets live on one I/O thread per server; the sources are asked on the
// loop, and bytes cross between the two only through queues and posts.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/async/future.h"

namespace yosk::quenza {

class StreamAudioSource;

class ProxyHttpServer {
 public:
  static constexpr std::chrono::seconds kDefaultIdleTimeout{30};
  // libmpv holds one or two at a time, a few more around a seek.
  static constexpr std::size_t kMaxConnections = 32;
  static constexpr std::size_t kMaxWaitingConnections = 8;
  static constexpr int kDescriptorReserve = 256;

  explicit ProxyHttpServer(std::chrono::milliseconds idleTimeout = kDefaultIdleTimeout);
  ~ProxyHttpServer();
  ProxyHttpServer(const ProxyHttpServer&) = delete;
  ProxyHttpServer& operator=(const ProxyHttpServer&) = delete;

  async::Future<void> ensureRunning();
  async::Future<void> start();
  async::Future<void> stop();
  bool running() const;
  int port() const;
  // Whether the address is one of this server's while it runs:
  // "http://127.0.0.1:<port>/…" with exactly its port.
  bool serves(const std::string& uri) const;

  // Registers (or replaces) the source's handler; answers its address.
  std::string addStreamAudioSource(const std::shared_ptr<StreamAudioSource>& source);
  // Forgets the source's handler; requests already being served go on.
  void removeStreamAudioSource(const std::string& sourceId);
  std::size_t handlerCount() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace yosk::quenza
