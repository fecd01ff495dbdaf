#include "quenza/proxy_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "core/async/event_loop.h"
#include "core/async/stream.h"
#include "core/utils/errors.h"
#include "quenza/audio_player.h"
#include "quenza/audio_source.h"
#include "quenza/proxy_http_limits.h"
#include "quenza/proxy_http_request.h"
#include "quenza_platform_interface/quenza_log.h"

namespace yosk::quenza {
namespace {

const char* kTag = "player.audioProxy";
using Bytes = std::vector<std::uint8_t>;

std::string reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    default: return "Internal Server Error";
  }
}

std::string headText(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                     std::optional<std::int64_t> length) {
  std::string h = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  for (const auto& [k, v] : headers) h += k + ": " + v + "\r\n";
  if (length) h += "content-length: " + std::to_string(*length) + "\r\n";
  h += "connection: close\r\n\r\n";
  return h;
}

// What the loop tells the I/O thread about one connection.
struct Command {
  enum Kind { kHead, kBody, kFinish, kAbort } kind;
  std::uint64_t conn = 0;
  std::string head;  // the response head, sent before the first body bytes or at finish
  std::optional<std::int64_t> declaredLength;
  Bytes bytes;
};

}  // namespace

struct ProxyHttpServer::Impl : std::enable_shared_from_this<ProxyHttpServer::Impl> {
  // --- loop side
  struct Response {
    std::shared_ptr<StreamAudioSource> source;
    async::Subscription subscription;
    std::optional<std::int64_t> declared;
    std::int64_t sent = 0;
    bool finished = false;
  };
  std::shared_ptr<async::LoopHandle> loop;
  std::chrono::milliseconds idleTimeout;
  std::map<std::string, std::shared_ptr<StreamAudioSource>> handlers;
  std::unordered_map<std::uint64_t, std::shared_ptr<Response>> responses;
  bool running = false;
  std::atomic<int> port{0};
  std::optional<async::Future<void>> stopping;

  // --- shared
  std::mutex mutex;
  std::deque<Command> commands;
  int wakeFd = -1;
  std::atomic<bool> quit{false};

  // --- I/O thread
  std::thread thread;
  int listenFd = -1;
  std::uint64_t refusedSinceReport = 0;
  std::chrono::steady_clock::time_point nextRefusalReport{};

  explicit Impl(std::chrono::milliseconds idle) : idleTimeout(idle) {}

  void send(Command c) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      commands.push_back(std::move(c));
    }
    std::uint64_t one = 1;
    (void)!::write(wakeFd, &one, sizeof one);
  }

  // ---- loop side ----------------------------------------------------------

  void onRequest(std::uint64_t conn, const std::string& target, const std::optional<std::string>& range) {
    // The request key: the path, "?", the query.
    auto q = target.find('?');
    std::string key = q == std::string::npos ? target + "?" : target;
    auto it = handlers.find(key);
    if (it == handlers.end()) {
      log(LogLevel::debug, kTag, "no source at " + target);
      send({Command::kHead, conn, headText(404, {}, 0), 0, {}});
      send({Command::kFinish, conn, {}, 0, {}});
      return;
    }
    serve(conn, it->second, range);
  }

  void serve(std::uint64_t conn, std::shared_ptr<StreamAudioSource> source, std::optional<std::string> rangeHeader) {
    std::optional<std::int64_t> start, end;
    if (rangeHeader) {
      if (auto range = parseByteRange(*rangeHeader)) {
        start = range->start;
        end = range->end;
      }
    }
    auto response = std::make_shared<Response>();
    response->source = source;
    responses[conn] = response;
    std::weak_ptr<Impl> weak = weak_from_this();
    bool hasRange = start.has_value();
    source->request(start, end ? std::optional<std::int64_t>(*end + 1) : std::nullopt)
        .then([weak, conn, response, hasRange](const StreamAudioResponse& answer) {
          if (auto self = weak.lock()) self->answer(conn, response, hasRange, answer);
        })
        .catchError([weak, conn, response](std::exception_ptr e) {
          auto self = weak.lock();
          if (!self) return;
          std::string text = "?";
          try {
            std::rethrow_exception(e);
          } catch (const std::exception& ex) {
            text = ex.what();
          } catch (...) {
          }
          log(LogLevel::warn, kTag, "Proxy request failed: " + text);
          self->finishWithStatus(conn, response, 500);
        });
  }

  void finishWithStatus(std::uint64_t conn, const std::shared_ptr<Response>& response, int status,
                        std::vector<std::pair<std::string, std::string>> headers = {}) {
    response->finished = true;
    responses.erase(conn);
    send({Command::kHead, conn, headText(status, headers, 0), 0, {}});
    send({Command::kFinish, conn, {}, 0, {}});
  }

  void answer(std::uint64_t conn, std::shared_ptr<Response> response, bool hasRange,
              const StreamAudioResponse& a) {
    if (response->finished || !responses.contains(conn)) return;  // the client went away
    std::vector<std::pair<std::string, std::string>> headers;
    headers.emplace_back("content-type", a.contentType);
    if (a.rangesSupported) headers.emplace_back("accept-ranges", "bytes");
    int status = 200;
    std::optional<std::int64_t> declared;
    if (!hasRange || !a.offset) {
      declared = a.contentLength;
    } else {
      if (!a.contentLength) {
        log(LogLevel::warn, kTag, "Proxy request failed: a range answer without a content length");
        finishWithStatus(conn, response, 500);
        return;
      }
      std::int64_t offset = *a.offset, length = *a.contentLength;
      if (a.sourceLength) {
        // A range past the data is not satisfiable; one that runs past the end
        // declares only the bytes that exist.
        if (offset >= *a.sourceLength) {
          finishWithStatus(conn, response, 416, {{"content-range", "bytes */" + std::to_string(*a.sourceLength)}});
          return;
        }
        length = std::min(length, *a.sourceLength - offset);
      }
      declared = length;
      std::string total = a.sourceLength ? std::to_string(*a.sourceLength) : "*";
      headers.emplace_back("content-range", "bytes " + std::to_string(offset) + "-" +
                                                std::to_string(offset + length - 1) + "/" + total);
      status = 206;
    }
    response->declared = declared;
    send({Command::kHead, conn, headText(status, headers, declared), declared, {}});
    std::weak_ptr<Impl> weak = weak_from_this();
    // The listener holds the response weakly: the response owns the listener.
    std::weak_ptr<Response> weakResponse = response;
    response->subscription = a.stream.listen(
        [weak, conn, weakResponse](const Bytes& chunk) {
          auto self = weak.lock();
          auto response = weakResponse.lock();
          if (!self || !response || response->finished) return;
          Bytes bytes = chunk;
          if (response->declared) {
            // Never more than declared: the rest would break the framing.
            auto room = std::max<std::int64_t>(0, *response->declared - response->sent);
            if (static_cast<std::int64_t>(bytes.size()) > room) bytes.resize(static_cast<std::size_t>(room));
          }
          if (bytes.empty()) return;
          response->sent += static_cast<std::int64_t>(bytes.size());
          self->send({Command::kBody, conn, {}, 0, std::move(bytes)});
        },
        [weakResponse](std::exception_ptr e) {
          auto response = weakResponse.lock();
          if (!response) return;
          if (auto player = response->source->player()) player->reportSourceError(e);
        },
        [weak, conn, weakResponse] {
          auto self = weak.lock();
          auto response = weakResponse.lock();
          if (self && response) self->streamEnded(conn, response);
        });
  }

  void streamEnded(std::uint64_t conn, const std::shared_ptr<Response>& response) {
    if (response->finished) return;
    std::int64_t declared = response->declared.value_or(0);
    if (declared >= 1 && response->sent == 0) {
      auto error = std::make_exception_ptr(std::runtime_error(
          "No content even though contentLength was specified to be greater than 0: " +
          std::to_string(declared) + "."));
      response->source->onProxyResponseEndedEarly(error);
      finishWithStatus(conn, response, 500);
      return;
    }
    response->finished = true;
    send({Command::kFinish, conn, {}, 0, {}});
    // The I/O thread reports a short response when it closes.
  }

  void onClosed(std::uint64_t conn, std::optional<std::string> error) {
    auto it = responses.find(conn);
    if (it == responses.end()) return;
    auto response = it->second;
    responses.erase(it);
    response->subscription.cancel();
    if (error && response->finished)
      response->source->onProxyResponseEndedEarly(std::make_exception_ptr(std::runtime_error(*error)));
  }

  // ---- I/O thread ---------------------------------------------------------

  struct Conn {
    int fd = -1;
    std::string in;
    bool requested = false;
    std::string headPending;
    bool headSent = false;
    std::optional<std::int64_t> declared;
    std::int64_t bodySent = 0;
    std::deque<Bytes> out;
    std::size_t outOffset = 0;
    bool finishing = false;
    bool closeAfterFlush = false;  // answered by the I/O thread itself
    std::size_t headBytes = 0;     // head bytes still queued in `out`
    std::chrono::steady_clock::time_point acceptedAt;
  };

  // From the I/O thread, which may outlive the loop (at the end of the
  // program or of a test): what comes after the loop went is dropped.
  void post(std::function<void(Impl&)> fn) {
    std::weak_ptr<Impl> weak = weak_from_this();
    async::EventLoop::postIfAlive(loop, [weak, fn = std::move(fn)] {
      if (auto self = weak.lock()) fn(*self);
    });
  }

  void run() {
    std::unordered_map<std::uint64_t, Conn> conns;
    std::uint64_t nextId = 1;
    std::chrono::steady_clock::time_point acceptPausedUntil{};
    auto closeConn = [&](std::uint64_t id, std::optional<std::string> error) {
      auto it = conns.find(id);
      if (it == conns.end()) return;
      ::close(it->second.fd);
      bool answered = it->second.requested;
      conns.erase(it);
      if (answered) post([id, error](Impl& self) { self.onClosed(id, error); });
    };
    while (!quit) {
      std::vector<pollfd> fds;
      std::vector<std::uint64_t> ids;
      auto before = std::chrono::steady_clock::now();
      // Out of descriptors the listener stays readable: it waits a moment
      // instead of being polled in a loop.
      fds.push_back({listenFd, static_cast<short>(before < acceptPausedUntil ? 0 : POLLIN), 0});
      fds.push_back({wakeFd, POLLIN, 0});
      for (auto& [id, c] : conns) {
        short events = POLLIN;
        if (!c.out.empty() || c.finishing) events |= POLLOUT;
        fds.push_back({c.fd, events, 0});
        ids.push_back(id);
      }
      ::poll(fds.data(), fds.size(), 100);
      auto now = std::chrono::steady_clock::now();
      if (fds[1].revents & POLLIN) {
        std::uint64_t v;
        (void)!::read(wakeFd, &v, sizeof v);
      }
      // Commands from the loop.
      std::deque<Command> pending;
      {
        std::lock_guard<std::mutex> lock(mutex);
        pending.swap(commands);
      }
      for (auto& cmd : pending) {
        auto it = conns.find(cmd.conn);
        if (it == conns.end()) continue;
        Conn& c = it->second;
        switch (cmd.kind) {
          case Command::kHead: c.headPending = cmd.head; c.declared = cmd.declaredLength; break;
          case Command::kBody: c.out.push_back(std::move(cmd.bytes)); break;
          case Command::kFinish: c.finishing = true; break;
          case Command::kAbort: closeConn(cmd.conn, std::nullopt); break;
        }
      }
      if (fds[0].revents & POLLIN) acceptPending(conns, nextId, now, acceptPausedUntil);
      reportRefusals(now);
      for (std::size_t i = 0; i < ids.size(); ++i) {
        auto it = conns.find(ids[i]);
        if (it == conns.end()) continue;
        Conn& c = it->second;
        short re = fds[i + 2].revents;
        if (re & POLLIN) {
          char buf[4096];
          ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            closeConn(ids[i], c.finishing ? std::optional<std::string>("the client went away") : std::nullopt);
            continue;
          }
          if (n > 0 && !c.requested) {
            c.in.append(buf, static_cast<std::size_t>(n));
            if (!readRequest(ids[i], c)) {
              closeConn(ids[i], std::nullopt);
              continue;
            }
          }
        }
        if ((re & (POLLERR | POLLHUP)) && !(re & POLLIN)) {
          closeConn(ids[i], c.finishing ? std::optional<std::string>("the client went away") : std::nullopt);
          continue;
        }
        if (!flush(c)) {
          closeConn(ids[i], std::string("the client went away"));
          continue;
        }
        if (c.finishing && c.out.empty() && (c.headSent || c.headPending.empty())) {
          std::optional<std::string> error;
          if (!c.closeAfterFlush && c.declared && c.bodySent < *c.declared)
            error = "Content size below specified contentLength. " + std::to_string(c.bodySent) +
                    " bytes written but expected " + std::to_string(*c.declared) + ".";
          if (error) {
            ::shutdown(c.fd, SHUT_RDWR);  // an incomplete body must not look whole
          }
          closeConn(ids[i], error);
          continue;
        }
        // A request must arrive whole within the time-out from the accept,
        // however its bytes trickle in. Once one is answered the client sets
        // the pace: libmpv stops reading while paused with its read-ahead
        // full, and an answer cut then could not always be asked again (a
        // stream of unknown length) once playback resumes. The client closes
        // what it no longer wants; stop() closes the rest.
        if (!c.requested && now - c.acceptedAt > idleTimeout) closeConn(ids[i], std::nullopt);
      }
    }
    for (auto& [id, c] : conns) ::close(c.fd);
  }

  // Takes connections from the backlog, a few per turn so that each one is
  // read at least once before newer ones can push it out. One that would
  // leave the process short of descriptors is closed at once; so is one past
  // the cap, unless a connection still without its request can make room:
  // the oldest of those goes (libmpv sends its request as soon as it
  // connects, a flood's connections do not).
  void acceptPending(std::unordered_map<std::uint64_t, Conn>& conns, std::uint64_t& nextId,
                     std::chrono::steady_clock::time_point now,
                     std::chrono::steady_clock::time_point& pausedUntil) {
    for (std::size_t taken = 0; taken < proxy_limits::kMaxWaitingConnections / 2; ++taken) {
      int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
          // EMFILE, ENFILE, ENOBUFS: nothing to take until something closes.
          pausedUntil = now + std::chrono::milliseconds(250);
          ++refusedSinceReport;
        }
        return;
      }
      if (fd >= descriptorCeiling()) {
        ::close(fd);
        ++refusedSinceReport;
        continue;
      }
      if (conns.size() >= proxy_limits::kMaxConnections || waitingCount(conns) >= proxy_limits::kMaxWaitingConnections) {
        auto oldest = conns.end();
        for (auto it = conns.begin(); it != conns.end(); ++it) {
          if (!it->second.requested && (oldest == conns.end() || it->first < oldest->first)) oldest = it;
        }
        ++refusedSinceReport;
        if (oldest == conns.end()) {
          ::close(fd);
          continue;
        }
        ::close(oldest->second.fd);
        conns.erase(oldest);  // never answered: the loop knows nothing of it
      }
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      Conn c;
      c.fd = fd;
      c.acceptedAt = now;
      conns.emplace(nextId++, std::move(c));
    }
  }

  static std::size_t waitingCount(const std::unordered_map<std::uint64_t, Conn>& conns) {
    std::size_t n = 0;
    for (const auto& [id, c] : conns) n += c.requested ? 0 : 1;
    return n;
  }

  // The lowest descriptor number the proxy may keep: the kernel hands out
  // the lowest free one, so an accepted number at or past this means fewer
  // than the reserve are left for the stores, PulseAudio and the network.
  static int descriptorCeiling() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INT_MAX;
    auto soft = static_cast<std::int64_t>(std::min<rlim_t>(limit.rlim_cur, INT_MAX));
    auto reserve = std::min<std::int64_t>(proxy_limits::kDescriptorReserve, soft / 4);
    return static_cast<int>(soft - reserve);
  }

  // One warning per burst of refused connections, at most every 10 s.
  void reportRefusals(std::chrono::steady_clock::time_point now) {
    if (refusedSinceReport == 0 || now < nextRefusalReport) return;
    auto count = std::exchange(refusedSinceReport, 0);
    nextRefusalReport = now + std::chrono::seconds(10);
    post([count](Impl&) {
      log(LogLevel::warn, kTag, "the local audio proxy refused or dropped " + std::to_string(count) +
                                    " connections (too many, or too few descriptors left)");
    });
  }

  // Parses the request head once it is complete; false to drop the connection.
  bool readRequest(std::uint64_t id, Conn& c) {
    auto request = readProxyRequestHead(c.in);
    switch (request.kind) {
      case ProxyRequestHead::Kind::incomplete: return true;
      case ProxyRequestHead::Kind::drop: return false;
      case ProxyRequestHead::Kind::methodNotAllowed:
        c.requested = true;
        c.headPending = headText(405, {{"allow", "GET"}}, 0);
        c.finishing = true;
        c.closeAfterFlush = true;
        return true;
      case ProxyRequestHead::Kind::get: break;
    }
    c.requested = true;
    post([id, target = std::move(request.target), range = std::move(request.range)](Impl& self) {
      self.onRequest(id, target, range);
    });
    return true;
  }

  // Writes what it can; false when the socket failed.
  bool flush(Conn& c) {
    bool sendHead = !c.headSent && !c.headPending.empty() && (c.finishing || !c.out.empty());
    if (sendHead) {
      c.out.push_front(Bytes(c.headPending.begin(), c.headPending.end()));
      c.headSent = true;
      c.outOffset = 0;
      c.headBytes = c.out.front().size();
    }
    while (!c.out.empty()) {
      Bytes& front = c.out.front();
      ssize_t n = ::send(c.fd, front.data() + c.outOffset, front.size() - c.outOffset, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) return true;
        return false;
      }
      std::size_t written = static_cast<std::size_t>(n);
      // Only body bytes count towards the declared length.
      if (c.headBytes > 0) {
        std::size_t h = std::min(c.headBytes, written);
        c.headBytes -= h;
        c.bodySent += static_cast<std::int64_t>(written - h);
      } else {
        c.bodySent += static_cast<std::int64_t>(written);
      }
      c.outOffset += written;
      if (c.outOffset == front.size()) {
        c.out.pop_front();
        c.outOffset = 0;
      }
    }
    return true;
  }
};

ProxyHttpServer::ProxyHttpServer(std::chrono::milliseconds idleTimeout)
    : impl_(std::make_shared<Impl>(idleTimeout)) {}

ProxyHttpServer::~ProxyHttpServer() {
  impl_->quit = true;
  if (impl_->wakeFd >= 0) {
    std::uint64_t one = 1;
    (void)!::write(impl_->wakeFd, &one, sizeof one);
  }
  if (impl_->thread.joinable()) impl_->thread.join();
  if (impl_->listenFd >= 0) ::close(impl_->listenFd);
  if (impl_->wakeFd >= 0) ::close(impl_->wakeFd);
}

bool ProxyHttpServer::running() const { return impl_->running; }
int ProxyHttpServer::port() const { return impl_->port; }

bool ProxyHttpServer::serves(const std::string& uri) const {
  if (!impl_->running) return false;
  return uri.rfind("http://127.0.0.1:" + std::to_string(impl_->port) + "/", 0) == 0;
}

std::size_t ProxyHttpServer::handlerCount() const { return impl_->handlers.size(); }

async::Future<void> ProxyHttpServer::ensureRunning() {
  if (impl_->running) return async::Future<void>::value();
  return start();
}

async::Future<void> ProxyHttpServer::start() {
  auto& impl = *impl_;
  if (impl.thread.joinable()) {
    // A stopped server's thread ends before a new one starts.
    impl.quit = true;
    std::uint64_t one = 1;
    (void)!::write(impl.wakeFd, &one, sizeof one);
    impl.thread.join();
    ::close(impl.listenFd);
    ::close(impl.wakeFd);
    impl.listenFd = impl.wakeFd = -1;
  }
  impl.loop = async::EventLoop::current().handle();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    int err = errno;
    if (fd >= 0) ::close(fd);
    return async::Future<void>::error(PlatformError("proxy_bind_failed", std::strerror(err)));
  }
  impl.listenFd = fd;
  impl.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  impl.port = ntohs(addr.sin_port);
  impl.quit = false;
  impl.running = true;
  impl.thread = std::thread([self = impl_] { self->run(); });
  return async::Future<void>::value();
}

async::Future<void> ProxyHttpServer::stop() {
  auto& impl = *impl_;
  if (!impl.running) return async::Future<void>::value();
  impl.running = false;
  impl.quit = true;
  std::uint64_t one = 1;
  (void)!::write(impl.wakeFd, &one, sizeof one);
  for (auto& [id, r] : impl.responses) r->subscription.cancel();
  impl.responses.clear();
  // The thread notices within one poll; it is joined at the next start or at
  // destruction, so stop never blocks the loop.
  return async::Future<void>::value();
}

std::string ProxyHttpServer::addStreamAudioSource(const std::shared_ptr<StreamAudioSource>& source) {
  std::string path = "/id/" + source->id();
  impl_->handlers[path + "?"] = source;
  return "http://127.0.0.1:" + std::to_string(impl_->port) + path;
}

void ProxyHttpServer::removeStreamAudioSource(const std::string& sourceId) {
  impl_->handlers.erase("/id/" + sourceId + "?");
}

}  // namespace yosk::quenza
