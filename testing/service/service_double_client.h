#pragma once
// A plain HTTP/1.1 client for tests that talk to the service double directly:
// its control endpoint and raw Connect calls. Blocking POSIX sockets on the
// loopback address, one connection per exchange ("Connection: close"), a
// receive time-out so a broken double fails a test instead of hanging it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yosk::testing {

struct HttpResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;                            // de-chunked
};

// One request whose answer is read later, so that a test can act on the
// double (push stream frames) while a streaming response is open.
class HttpExchange {
 public:
  HttpExchange(std::uint16_t port, std::string_view path, std::string_view contentType, std::string_view body,
               const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    timeval timeout{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      throw std::runtime_error("connect to the service double failed");
    }
    std::string request = "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\nContent-Type: " + std::string(contentType) +
                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
    request += "\r\n";
    request += body;
    for (std::size_t sent = 0; sent < request.size();) {
      const ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      sent += static_cast<std::size_t>(n);
    }
  }
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;
  ~HttpExchange() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Reads until the server closes the connection.
  HttpResponse finish() {
    std::string raw;
    char buf[16384];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n < 0) throw std::runtime_error("receive failed or timed out");
      if (n == 0) break;
      raw.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd_);
    fd_ = -1;
    return parse(raw);
  }

 private:
  static HttpResponse parse(const std::string& raw) {
    const auto headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos) throw std::runtime_error("no HTTP head in the answer");
    HttpResponse response;
    const std::string head = raw.substr(0, headEnd);
    response.status = std::atoi(head.substr(head.find(' ') + 1, 3).c_str());
    for (std::size_t pos = head.find("\r\n"); pos != std::string::npos;) {
      const auto next = head.find("\r\n", pos + 2);
      const std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
      const auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        response.headers[name] = value;
      }
      pos = next;
    }
    std::string body = raw.substr(headEnd + 4);
    if (response.headers["transfer-encoding"] == "chunked") {
      std::string plain;
      std::size_t pos = 0;
      for (;;) {
        const auto lineEnd = body.find("\r\n", pos);
        if (lineEnd == std::string::npos) throw std::runtime_error("bad chunk");
        const std::size_t size = std::stoul(body.substr(pos, lineEnd - pos), nullptr, 16);
        if (size == 0) break;
        plain += body.substr(lineEnd + 2, size);
        pos = lineEnd + 2 + size + 2;
      }
      body = std::move(plain);
    }
    response.body = std::move(body);
    return response;
  }

  int fd_ = -1;
};

inline HttpResponse httpPost(std::uint16_t port, std::string_view path, std::string_view contentType,
                             std::string_view body,
                             const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  return HttpExchange(port, path, contentType, body, headers).finish();
}

// The running double of the "service_double" CTest fixture.
class ServiceDoubleClient {
 public:
  // Reads the port from the file named by YOSK_SERVICE_DOUBLE_PORT_FILE.
  static ServiceDoubleClient fromEnvironment() {
    const char* file = std::getenv("YOSK_SERVICE_DOUBLE_PORT_FILE");
    if (file == nullptr) throw std::runtime_error("YOSK_SERVICE_DOUBLE_PORT_FILE is not set");
    std::ifstream in(file);
    int port = 0;
    if (!(in >> port) || port <= 0 || port > 65535) throw std::runtime_error("no port in the double's port file");
    return ServiceDoubleClient(static_cast<std::uint16_t>(port));
  }

  explicit ServiceDoubleClient(std::uint16_t port) : port_(port) {}
  std::uint16_t port() const { return port_; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // POST /control/<op> with a JSON body; returns the JSON answer.
  std::string control(std::string_view op, std::string_view json = "{}") const {
    HttpResponse r = httpPost(port_, "/control/" + std::string(op), "application/json", json);
    if (r.status != 200) throw std::runtime_error("control " + std::string(op) + " failed: " + r.body);
    return r.body;
  }

  // A unary Connect call with the binary codec.
  HttpResponse unary(std::string_view path, std::string_view request,
                     std::vector<std::pair<std::string, std::string>> headers = {}) const {
    headers.emplace_back("Connect-Protocol-Version", "1");
    return httpPost(port_, path, "application/proto", request, headers);
  }

 private:
  std::uint16_t port_;
};

// The double's audio network (HTTPS) of the same fixture: its port, the test
// root that issued its certificate (name it in YOSK_EXTRA_ROOT_CERT to trust
// it) and the folder of the audio files it serves.
struct ServiceDoubleAudio {
  std::uint16_t port = 0;
  std::string caFile;
  std::string audioDir;

  // From YOSK_SERVICE_DOUBLE_AUDIO_PORT_FILE, YOSK_SERVICE_DOUBLE_CA_FILE and
  // YOSK_SERVICE_DOUBLE_AUDIO_DIR.
  static ServiceDoubleAudio fromEnvironment() {
    ServiceDoubleAudio audio;
    std::ifstream in(variable("YOSK_SERVICE_DOUBLE_AUDIO_PORT_FILE"));
    int port = 0;
    if (!(in >> port) || port <= 0 || port > 65535) throw std::runtime_error("no port in the audio port file");
    audio.port = static_cast<std::uint16_t>(port);
    audio.caFile = variable("YOSK_SERVICE_DOUBLE_CA_FILE");
    audio.audioDir = variable("YOSK_SERVICE_DOUBLE_AUDIO_DIR");
    return audio;
  }

  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port); }

  // The bytes of one of the served files.
  std::string file(const std::string& name) const {
    std::ifstream in(audioDir + "/" + name, std::ios::binary);
    if (!in) throw std::runtime_error("no audio file " + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static std::string variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') throw std::runtime_error(std::string(name) + " is not set");
    return value;
  }
};

// One Connect envelope: flags byte, 4-byte big-endian length, message.
inline std::string envelope(std::string_view message, std::uint8_t flags = 0) {
  std::string out(5, '\0');
  out[0] = static_cast<char>(flags);
  const auto n = static_cast<std::uint32_t>(message.size());
  for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<char>((n >> (24 - 8 * i)) & 0xFF);
  out += message;
  return out;
}

struct Envelope {
  std::uint8_t flags;
  std::string data;
};

inline std::vector<Envelope> splitEnvelopes(std::string_view body) {
  std::vector<Envelope> out;
  std::size_t pos = 0;
  while (pos + 5 <= body.size()) {
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(body[pos + 1 + i]);
    if (pos + 5 + n > body.size()) throw std::runtime_error("truncated envelope");
    out.push_back({static_cast<std::uint8_t>(body[pos]), std::string(body.substr(pos + 5, n))});
    pos += 5 + n;
  }
  if (pos != body.size()) throw std::runtime_error("trailing bytes after envelopes");
  return out;
}

}  // namespace yosk::testing
