/*
 * Implements a small HTTP/1.1 server on Qt sockets. Incoming bytes gather in a buffer per socket
 * until a whole request is there; it is then recorded and passed to the handler with an Exchange
 * that writes the answer to that socket. Exchange methods other than cut() flush after writing, so
 * a test can send an answer piece by piece.
 */
#include "core/network/testing/loopback_http_server.h"

#include <QHostAddress>
#include <QSslServer>
#include <stdexcept>

namespace yosk::network::testing {
namespace {

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Leaves out the blank line that ends the header block, because the callers still add their own
// framing header: Content-Length or Transfer-Encoding.
QByteArray head(int status, const std::vector<std::pair<std::string, std::string>>& headers) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " " + reason(status) + "\r\n";
  for (const auto& [name, value] : headers) out += QByteArray::fromStdString(name + ": " + value + "\r\n");
  return out;
}

}  // namespace

void Exchange::respond(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                       const std::string& body) {
  // The QPointer turns null once the socket is deleted, so a late answer to a client that has gone
  // does nothing.
  if (!socket_) return;
  QByteArray out = head(status, headers);
  out += "Content-Length: " + QByteArray::number(static_cast<qint64>(body.size())) + "\r\n\r\n";
  out += QByteArray::fromStdString(body);
  socket_->write(out);
  socket_->flush();
}

void Exchange::begin(int status, const std::vector<std::pair<std::string, std::string>>& headers) {
  if (!socket_) return;
  QByteArray out = head(status, headers);
  out += "Transfer-Encoding: chunked\r\n\r\n";
  socket_->write(out);
  socket_->flush();
}

void Exchange::sendChunk(const std::string& bytes) {
  // A chunk of size zero would end the body, so empty input is skipped; finish() writes that last
  // chunk. Sizes are in hexadecimal: 26 bytes go out after the line "1a".
  if (!socket_ || bytes.empty()) return;
  socket_->write(QByteArray::number(static_cast<qint64>(bytes.size()), 16) + "\r\n" +
                 QByteArray::fromStdString(bytes) + "\r\n");
  socket_->flush();
}

void Exchange::finish() {
  if (!socket_) return;
  socket_->write("0\r\n\r\n");
  socket_->flush();
}

void Exchange::cut() {
  if (socket_) socket_->abort();
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, std::optional<QSslConfiguration> tls)
    : tls_(tls.has_value()), handler_(std::move(handler)) {
  if (tls) {
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(*tls);
    server->setHandshakeTimeout(5000);
    server_ = std::move(server);
  } else {
    server_ = std::make_unique<QTcpServer>();
  }
  // Port 0 lets the system pick a free port, which port() then reports.
  if (!server_->listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("listen failed");
  QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, [this] {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onReadable(socket); });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
        ++disconnects_;
        buffers_.erase(socket);
        // Deletion is deferred because this runs inside a signal of the same socket.
        socket->deleteLater();
      });
    }
  });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  server_->close();
  for (auto& [socket, buffer] : buffers_) {
    // Detaches the handlers first: abort() would otherwise run the disconnected handler, which
    // erases from `buffers_` while this loop walks it.
    socket->disconnect();
    socket->abort();
  }
}

void LoopbackHttpServer::onReadable(QTcpSocket* socket) {
  QByteArray& buffer = buffers_[socket];
  buffer += socket->readAll();
  // One read may hold part of a request or several requests, so the loop goes on until the buffer
  // has no complete one left.
  for (;;) {
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    ReceivedRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0).toStdString();
    request.path = first.value(1).toStdString();
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      const int colon = line.indexOf(':');
      if (colon <= 0) continue;
      request.headers[line.left(colon).trimmed().toLower().toStdString()] = line.mid(colon + 1).trimmed().toStdString();
    }
    // A missing Content-Length gives an empty string, which converts to 0, so the request has no
    // body.
    const qsizetype length = QByteArray::fromStdString(request.header("content-length")).toLongLong();
    // Waits for the rest of the body, leaving the buffer as it is and parsing the head again on
    // the next read. With the head ending at 40 and a length of 5, 40 + 4 + 5 = 49 bytes are
    // needed.
    if (buffer.size() < end + 4 + length) return;
    request.body = buffer.mid(end + 4, length).toStdString();
    buffer.remove(0, end + 4 + length);
    requests_.push_back(request);
    handler_(request, std::make_shared<Exchange>(socket));
  }
}

}  // namespace yosk::network::testing
