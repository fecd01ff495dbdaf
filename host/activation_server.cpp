/*
 * Accepts local clients on a Unix stream socket and answers each from Qt notifiers, without
 * blocking the event loop on a slow one. listen() opens the socket, onAccept() wraps each client
 * in a Connection with its own notifier and timer, and onReadable() collects bytes until the
 * fixed-size message is complete, then checks it and replies. A connection ends in finish(),
 * whether answered, closed early or timed out; the destructor closes those still open.
 * connections_ owns them, and the callbacks hold raw pointers that are valid until finish() erases
 * the entry.
 */
#include "host/activation_server.h"

#include <QSocketNotifier>
#include <QTimer>
#include <openssl/crypto.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/single_instance_guard.h"

namespace yosk::host {

struct ActivationServer::Connection {
  int fd = -1;
  ActivationPeer peer{};
  std::unique_ptr<QSocketNotifier> notifier;
  std::unique_ptr<QTimer> timeout;
  ActivationBytes bytes{};
  std::size_t got = 0;
};

ActivationServer::ActivationServer(Activate activate) : activate_(std::move(activate)) {}

ActivationServer::~ActivationServer() {
  for (auto& c : connections_) {
    OPENSSL_cleanse(c->bytes.data(), c->bytes.size());
    ::close(c->fd);
  }
  notifier_.reset();
  // fd_ is set only once listen() has succeeded, so a server that never got that far removes no
  // socket file here.
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
}

int ActivationServer::listen(const std::filesystem::path& socketPath) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = socketPath.string();
  // The comparison is >= because the terminating zero must fit too: with the 108 bytes Linux gives
  // sun_path, 107 characters is the longest path accepted.
  if (path.size() >= sizeof addr.sun_path) return ENAMETOOLONG;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  // The caller holds the instance lock, so a socket file left here is stale.
  ::unlink(path.c_str());
  // bind() creates the socket file under this mask, so it gets mode 0600. The mask belongs to the
  // whole process and is put back straight after.
  mode_t old = ::umask(0177);
  int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (rc != 0 || ::listen(fd, 4) != 0) {
    // Saved first, because close() may overwrite errno.
    int e = errno;
    ::close(fd);
    return e;
  }
  fd_ = fd;
  path_ = socketPath;
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { onAccept(); });
  return 0;
}

void ActivationServer::onAccept() {
  for (;;) {
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ucred cred{};
    socklen_t len = sizeof cred;
    // The user and process ids come from the kernel, not from anything the client sends.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
      ::close(fd);
      continue;
    }
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->peer = {cred.uid, sessionIdOf(cred.pid)};
    Connection* raw = c.get();
    c->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(c->notifier.get(), &QSocketNotifier::activated, this, [this, raw] { onReadable(raw); });
    c->timeout = std::make_unique<QTimer>();
    c->timeout->setSingleShot(true);
    QObject::connect(c->timeout.get(), &QTimer::timeout, this, [this, raw] { finish(raw); });
    c->timeout->start(1000);
    connections_.push_back(std::move(c));
  }
}

void ActivationServer::onReadable(Connection* c) {
  // Asks only for what is still missing: with 20 of 44 bytes in, at most 24 more are read.
  ssize_t n = ::recv(c->fd, c->bytes.data() + c->got, c->bytes.size() - c->got, 0);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) return finish(c);
  c->got += static_cast<std::size_t>(n);
  if (c->got < c->bytes.size()) return;
  std::uint32_t reply = 0;
  // The order matters: the window is brought up only after the message has passed, and the reply
  // stays 0 if either step fails.
  if (validateActivationMessage(c->peer, c->bytes.data(), c->bytes.size()) && activate_ && activate_()) {
    reply = activationAckValue();
  }
  std::uint8_t out[4];
  // Lowest byte first, whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(reply >> (8 * i));
  ::send(c->fd, out, sizeof out, MSG_NOSIGNAL);
  finish(c);
}

// Frees the connection, so a caller must not touch c afterwards. It runs inside the signal of the
// connection's own notifier or timer, hence the deferred deletes below.
void ActivationServer::finish(Connection* c) {
  OPENSSL_cleanse(c->bytes.data(), c->bytes.size());
  c->notifier->setEnabled(false);
  c->timeout->stop();
  ::close(c->fd);
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->get() == c) {
      // Deleting the notifier or timer inside its own signal is not allowed.
      QObject* notifier = (*it)->notifier.release();
      QObject* timer = (*it)->timeout.release();
      notifier->deleteLater();
      timer->deleteLater();
      connections_.erase(it);
      return;
    }
  }
}

}  // namespace yosk::host
