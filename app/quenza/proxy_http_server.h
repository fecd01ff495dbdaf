#pragma once
// The loopback HTTP server of one audio player: the native player reads every
// stream source from it with ordinary range requests. It binds 127.0.0.1 only,
// on a port the system chooses; a source's address is "/id/<random UUID>", so
// addresses cannot be guessed. An unknown path is answered 404, any method but
// GET 405; a request head over 16 KiB, or with a line over 8 KiB, is dropped
// unanswered; a connection that sends no whole request within the idle
// time-out is closed. An answered connection stays open as long as the client
// holds it, even when it stops reading (libmpv, paused with its read-ahead full).
//
// The sockets live on one I/O thread per server; the sources are asked on the
// loop, and bytes cross between the two only through queues and posts.
#include <chrono>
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
