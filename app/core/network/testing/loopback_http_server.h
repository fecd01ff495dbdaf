#pragma once
// A scriptable HTTP/1.1 server on 127.0.0.1 for tests of the HTTP and RPC
// clients. Runs on the Qt thread; each request goes to the handler, which
// answers through an Exchange at once or later (chunks, an abrupt cut, or no
// answer at all).
#include <QByteArray>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace yosk::network::testing {

struct ReceivedRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class Exchange {
 public:
  explicit Exchange(QTcpSocket* socket) : socket_(socket) {}
  // A whole response with Content-Length.
  void respond(int status, const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body);
  // A chunked response whose body follows through sendChunk/finish.
  void begin(int status, const std::vector<std::pair<std::string, std::string>>& headers);
  void sendChunk(const std::string& bytes);
  void finish();
  // Drops the connection without ending the response.
  void cut();
  bool connected() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

 private:
  QPointer<QTcpSocket> socket_;
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<void(const ReceivedRequest&, std::shared_ptr<Exchange>)>;
  // With a TLS configuration it speaks HTTPS (QSslServer).
  explicit LoopbackHttpServer(Handler handler, std::optional<QSslConfiguration> tls = std::nullopt);
  ~LoopbackHttpServer();
  int port() const { return server_->serverPort(); }
  std::string baseUrl() const {
    return (tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port());
  }
  const std::vector<ReceivedRequest>& requests() const { return requests_; }
  // Sockets whose peer has gone away since they sent a request.
  int disconnects() const { return disconnects_; }

 private:
  void onReadable(QTcpSocket* socket);
  bool tls_;
  std::unique_ptr<QTcpServer> server_;
  Handler handler_;
  std::map<QTcpSocket*, QByteArray> buffers_;
  std::vector<ReceivedRequest> requests_;
  int disconnects_ = 0;
};

}  // namespace yosk::network::testing
