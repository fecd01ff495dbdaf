/*
 * Drives a ProxyHttpServer through real loopback sockets and compares the raw HTTP answers with
 * what an in-memory source was asked for and sent. A blocking client runs on its own thread while
 * the test thread turns the event loop, because the source is asked on that loop; a client on the
 * test thread would wait for an answer nobody produces. The client's bytes come back as one
 * string, which is split into status, headers and body for the checks. Connection limits are
 * tested with floods of silent sockets, made in this process or in a forked child when this
 * process's own descriptors are the thing being used up.
 */
#include "quenza/proxy_http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <map>

#include "core/async/manual_event_loop.h"
#include "quenza/audio_source.h"
#include "quenza/proxy_http_limits.h"

namespace yosk::quenza {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A source of `size` bytes that answers ranges the way the app's sources may:
// it states the length it was asked for, and sends what it has.
class MemorySource : public StreamAudioSource {
 public:
  explicit MemorySource(std::int64_t size) : size_(size) {}
  // Each mode breaks one promise of a normal answer. The mode is read when a request arrives, so a
  // test can change it between two requests to the same source.
  enum class Mode { normal, throws, noLengths, noSourceLength, halfOfDeclared, nothing };
  Mode mode = Mode::normal;
  // One start and end pair per request, recorded before the mode is looked at, so a failing
  // request is listed too. The end is exclusive: "bytes=10-19" arrives here as 10 and 20.
  std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>> asked;
  std::vector<std::string> endedEarly;

  async::Future<StreamAudioResponse> request(std::optional<std::int64_t> start,
                                             std::optional<std::int64_t> end) override {
    asked.emplace_back(start, end);
    if (mode == Mode::throws) return async::Future<StreamAudioResponse>::error(std::runtime_error("disk gone"));
    std::int64_t from = start.value_or(0);
    // The end is cut to the data for sending only; the declared length below uses the uncut end. A
    // request for 900 to 5001 of 1000 bytes sends 100 bytes but declares 4101.
    std::int64_t to = std::min(end.value_or(size_), size_);
    StreamAudioResponse r;
    r.rangesSupported = true;
    r.contentType = "audio/wav";
    r.sourceLength = size_;
    // The offset is stated only when a start was asked for, so a request for the whole source
    // carries none.
    r.offset = start ? std::optional<std::int64_t>(from) : std::nullopt;
    // With a start past the data the result is negative: start 2000 and no end gives 1000 - 2000 =
    // -1000. The server has to cope with both that and a length that is too large.
    r.contentLength = end.value_or(size_) - from;  // may run past the data
    if (mode == Mode::noLengths) r.contentLength.reset(), r.offset.reset(), r.sourceLength.reset();
    if (mode == Mode::noSourceLength) r.sourceLength.reset();
    auto controller = async::StreamController<Bytes>::singleSubscription();
    // Keeps a start past the data from giving a negative count: 1000 - 2000 becomes 0, and the
    // stream closes without a chunk.
    std::int64_t send = std::max<std::int64_t>(0, to - from);
    // Only the bytes sent are halved, the declared length stays: 1000 declared, 500 sent.
    if (mode == Mode::halfOfDeclared) send /= 2;
    if (mode == Mode::nothing) send = 0;
    // Chunks hold at most 256 bytes, and each byte is its absolute position modulo 251. As 256 is
    // no multiple of 251, a chunk that is lost, repeated or out of place changes the values, which
    // a comparison with expectedBytes() shows.
    for (std::int64_t at = from; at < from + send; at += 256) {
      Bytes chunk;
      for (std::int64_t i = at; i < std::min(from + send, at + 256); ++i) chunk.push_back(static_cast<std::uint8_t>(i % 251));
      controller.add(chunk);
    }
    controller.close();
    r.stream = controller.stream();
    return async::Future<StreamAudioResponse>::value(r);
  }
  // Rethrowing is how the text is got out of an exception_ptr. Only types derived from
  // std::exception are caught; anything else would leave this method.
  void onProxyResponseEndedEarly(std::exception_ptr e) override {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      endedEarly.push_back(ex.what());
    }
  }

 private:
  std::int64_t size_;
};

// The status stays 0 when no complete head was received, which no real answer has. Header names
// are kept as the server spelled them, so lookups depend on lower case.
struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
};

// One request over a real socket; reads until the server closes.
std::string exchange(int port, const std::string& request, bool sendNothing = false) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    // This text has no blank line, so parse() turns it into status 0, and it also differs from the
    // empty string that tests expect of a dropped connection.
    return "connect failed";
  }
  if (!sendNothing) (void)!::send(fd, request.data(), request.size(), 0);
  std::string out;
  char buf[4096];
  // Both an orderly close (0) and a reset (-1) end the loop, and what came before is kept. The
  // call therefore blocks until the server gives the connection up.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

// Returns a negative value when either the socket or the connection fails. It allocates no memory,
// which the forked child in ProxyChildFlood depends on.
int proxyConnect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the server closed the connection (end of stream or reset) within `wait`.
bool proxyClosedWithin(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  // A time-out and a failed poll both count as "not closed". Callers also use the wait as a pause
  // between steps.
  if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
  char c;
  // Peeking leaves the byte in place, so answer data that has arrived is neither lost nor taken
  // for a close; only 0 or a real error is.
  ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
  return n == 0 || (n < 0 && errno != EAGAIN);
}

// Of `count` silent connections, how many the server closed before all but
// `mayStay` were closed or `limit` passed.
int proxyClosedCount(const std::vector<int>& fds, std::size_t mayStay, std::chrono::milliseconds limit) {
  std::vector<bool> closed(fds.size(), false);
  int n = 0;
  auto until = std::chrono::steady_clock::now() + limit;
  while (fds.size() - static_cast<std::size_t>(n) > mayStay && std::chrono::steady_clock::now() < until) {
    std::vector<pollfd> p;
    // A closed socket stays readable for good, so one already counted has to be left out, or each
    // round would count it again and poll would never wait.
    for (std::size_t i = 0; i < fds.size(); ++i)
      if (!closed[i]) p.push_back({fds[i], POLLIN, 0});
    // The short wait lets the loop look at the deadline again even when nothing happens on the
    // sockets.
    if (::poll(p.data(), p.size(), 50) <= 0) continue;
    for (const auto& e : p) {
      if (!e.revents) continue;
      char c;
      ssize_t r = ::recv(e.fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
      if (r == 0 || (r < 0 && errno != EAGAIN)) {
        for (std::size_t i = 0; i < fds.size(); ++i)
          if (fds[i] == e.fd) closed[i] = true;
        ++n;
      }
    }
  }
  return n;
}

// Silent connections made from a child process (its own descriptor table
// and limit) once told to go: `count` of them, held for `hold` or until all
// but `mayStay` were closed by the server. The child allocates nothing: the
// parent has other threads.
class ProxyChildFlood {
 public:
  // Sizes the fixed arrays in run(); the constructor cuts a larger count down to it.
  static constexpr int kMost = 512;
  ProxyChildFlood(int port, int count, int mayStay, std::chrono::milliseconds hold) {
    int go[2], result[2];
    // The members keep their -1 here, so closed() answers -1 and the destructor has nothing to
    // close or wait for.
    if (::pipe(go) != 0 || ::pipe(result) != 0) return;
    child_ = ::fork();
    // A child forked from a process with several threads has only the forking one, and a lock held
    // by another stays locked. Hence plain system calls only, and _exit, which runs no destructors
    // or exit handlers of the test program. If fork fails, the parent closes both child ends
    // below, and closed() reads an end of file and answers -1.
    if (child_ == 0) {
      ::close(go[1]);
      ::close(result[0]);
      rlimit limit{};
      ::getrlimit(RLIMIT_NOFILE, &limit);
      // The soft limit goes up to the hard one, so that a tight limit set in the parent does not
      // stop the flood itself.
      limit.rlim_cur = limit.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &limit);
      // Blocks until go() writes its byte or the parent closes its end. The child's own copy of
      // the write end had to be closed first, or that close would never be seen.
      char c;
      (void)!::read(go[0], &c, 1);
      int closed = run(port, std::min(count, kMost), mayStay, static_cast<int>(hold.count()));
      (void)!::write(result[1], &closed, sizeof closed);
      ::_exit(0);
    }
    ::close(go[0]);
    ::close(result[1]);
    go_ = go[1];
    result_ = result[0];
  }
  // The go pipe is closed before the wait: a child that was never told to go still sits in its
  // read, and waitpid would otherwise wait for it forever.
  ~ProxyChildFlood() {
    if (go_ >= 0) ::close(go_);
    if (result_ >= 0) ::close(result_);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
  }
  void go() { (void)!::write(go_, "g", 1); }
  // How many the server closed; negative when the child failed.
  int closed() {
    // Blocks until the child has finished its hold. A child that died gives a short read and -1; a
    // connection it could not make arrives as -2 from run().
    int n = -1;
    if (result_ < 0 || ::read(result_, &n, sizeof n) != sizeof n) return -1;
    return n;
  }

 private:
  static int run(int port, int count, int mayStay, int holdMs) {
    // Static storage needs neither heap nor a large stack and starts zeroed, so no connection is
    // marked gone. Only the child writes to these arrays, so a later flood forked from the parent
    // finds them clean.
    static int fds[kMost];
    static pollfd polled[kMost];
    static bool gone[kMost];
    for (int i = 0; i < count; ++i) {
      fds[i] = proxyConnect(port);
      if (fds[i] < 0) return -2;
    }
    int closed = 0;
    // The clock starts after the last connection was made, so the hold time does not include
    // connecting.
    timespec begin{};
    ::clock_gettime(CLOCK_MONOTONIC, &begin);
    for (;;) {
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      // The nanosecond part may be negative and still comes out right: from 10.9 s to 12.1 s is 2
      // * 1000 - 800 = 1200 ms.
      long elapsed = (now.tv_sec - begin.tv_sec) * 1000 + (now.tv_nsec - begin.tv_nsec) / 1'000'000;
      // Checked before each poll: 300 connections of which 2 may stay return as soon as 298 are
      // closed, without waiting out the hold.
      if (count - closed <= mayStay || elapsed >= holdMs) return closed;
      int n = 0;
      for (int i = 0; i < count; ++i)
        if (!gone[i]) polled[n++] = {fds[i], POLLIN, 0};
      if (::poll(polled, static_cast<nfds_t>(n), 50) <= 0) continue;
      for (int j = 0; j < n; ++j) {
        if (!polled[j].revents) continue;
        char c;
        ssize_t r = ::recv(polled[j].fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
        if (r == 0 || (r < 0 && errno != EAGAIN)) {
          for (int i = 0; i < count; ++i)
            if (fds[i] == polled[j].fd) gone[i] = true;
          ++closed;
        }
      }
    }
  }

  pid_t child_ = -1;
  int go_ = -1;
  int result_ = -1;
};

// Expects the "name: value" form with one space after the colon. A header sent twice keeps its
// last value.
Reply parse(const std::string& raw) {
  Reply r;
  auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  std::string head = raw.substr(0, end);
  r.body = raw.substr(end + 4);
  // "HTTP/1.1 " is nine characters long, so the three digits of the status start at index 9.
  r.status = std::stoi(head.substr(9, 3));
  std::size_t pos = head.find("\r\n");
  // pos stands on the line break before the next header. The head was cut ahead of its blank line,
  // so the last header has no break after it and ends the loop.
  while (pos != std::string::npos) {
    auto next = head.find("\r\n", pos + 2);
    auto line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
    auto colon = line.find(':');
    if (colon != std::string::npos) r.headers[line.substr(0, colon)] = line.substr(colon + 2);
    pos = next;
  }
  return r;
}

class ProxyTest : public ::testing::Test {
 protected:
  // The short idle time-out keeps the tests that wait for a close brief. The future of start() is
  // not awaited, yet tests read port() at once, so the port must be known when start() returns.
  ProxyTest() : proxy(300ms) {
    proxy.start();
  }

  // Registers the source each time it is called; a test that calls it again for the same source
  // replaces the handler.
  std::string pathOf(const std::shared_ptr<StreamAudioSource>& s) {
    auto uri = proxy.addStreamAudioSource(s);
    return uri.substr(uri.find("/id/"));
  }

  // Each extra header must bring its own line break, since the blank line that ends the head is
  // added right after them.
  Reply get(const std::string& path, const std::string& extraHeaders = "", const std::string& method = "GET") {
    // Read here on the loop's thread and copied into the client, which never touches the proxy
    // object itself.
    auto port = proxy.port();
    auto request = method + " " + path + " HTTP/1.1\r\nhost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
    return parse(onClientThread([port, request] { return exchange(port, request); }));
  }

  // Runs the client on its own thread while the loop serves it.
  std::string onClientThread(std::function<std::string()> client, std::chrono::milliseconds limit = 5s) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::string raw;
    auto* l = &loop;
    std::thread t([&raw, done, l, client] {
      raw = client();
      *done = true;
      l->post([] {});  // wakes the loop
    });
    // When the limit passes, the test is marked as failed but join() still waits for the client,
    // because the thread writes into raw, which lives in this frame.
    EXPECT_TRUE(loop.runUntil([&] { return done->load(); }, limit));
    t.join();
    // Runs what was still posted while the client finished, so that the source's records are up to
    // date when the test reads them.
    loop.runUntilIdle();
    return raw;
  }

  // Declared before the proxy so that it exists when the proxy is made and is destroyed after it.
  async::ManualEventLoop loop;
  ProxyHttpServer proxy;
};

// Uses the same formula as MemorySource: from 250, two bytes are 250 and 0.
std::string expectedBytes(std::int64_t from, std::int64_t count) {
  std::string s;
  for (std::int64_t i = from; i < from + count; ++i) s.push_back(static_cast<char>(i % 251));
  return s;
}

// Checks two translations at once: the range header into the start and end the source is asked
// for, and the source's answer into status and headers. An inclusive HTTP end becomes an exclusive
// one, so "bytes=0-0" asks for 0 to 1 and answers one byte.
TEST_F(ProxyTest, RangesTable) {
  using Asked = std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>;
  struct Case {
    std::string name, range;
    int status;
    // None means that the header must be absent, not merely empty.
    std::optional<std::string> contentRange;
    std::optional<std::string> contentLength;
    Asked asked;
    std::int64_t bodyFrom, bodyCount;
  };
  // A range that cannot be used is ignored and the whole source answered with 200. Eighteen nines
  // fit in 64 bits and are a valid start past the data, hence 416; twenty nines do not fit and are
  // ignored. The 6000 digits stay below the 8 KiB line cap, so they reach the range parsing
  // instead of being dropped with the head.
  const std::vector<Case> cases = {
      {"whole", "", 200, std::nullopt, "1000", {std::nullopt, std::nullopt}, 0, 1000},
      {"open-ended", "range: bytes=100-\r\n", 206, "bytes 100-999/1000", "900", {100, std::nullopt}, 100, 900},
      {"first byte", "range: bytes=0-0\r\n", 206, "bytes 0-0/1000", "1", {0, 1}, 0, 1},
      {"closed", "range: bytes=10-19\r\n", 206, "bytes 10-19/1000", "10", {10, 20}, 10, 10},
      {"end past the data", "range: bytes=900-5000\r\n", 206, "bytes 900-999/1000", "100", {900, 5001}, 900, 100},
      {"start past the data", "range: bytes=2000-\r\n", 416, "bytes */1000", "0", {2000, std::nullopt}, 0, 0},
      {"suffix", "range: bytes=-500\r\n", 200, std::nullopt, "1000", {std::nullopt, std::nullopt}, 0, 1000},
      {"malformed", "range: bytes=abc\r\n", 200, std::nullopt, "1000", {std::nullopt, std::nullopt}, 0, 1000},
      {"end before start", "range: bytes=50-10\r\n", 200, std::nullopt, "1000", {std::nullopt, std::nullopt}, 0, 1000},
      {"too large", "range: bytes=99999999999999999999-\r\n", 200, std::nullopt, "1000",
       {std::nullopt, std::nullopt}, 0, 1000},
      {"only the first range", "range: bytes=5-6, 8-9\r\n", 206, "bytes 5-6/1000", "2", {5, 7}, 5, 2},
      {"trailing text ignored", "range: bytes=5-6x\r\n", 206, "bytes 5-6/1000", "2", {5, 7}, 5, 2},
      {"no dash", "range: bytes=7\r\n", 206, "bytes 7-999/1000", "993", {7, std::nullopt}, 7, 993},
      {"largest start", "range: bytes=999999999999999999-\r\n", 416, "bytes */1000", "0",
       {999999999999999999, std::nullopt}, 0, 0},
      {"end too large", "range: bytes=5-99999999999999999999\r\n", 200, std::nullopt, "1000",
       {std::nullopt, std::nullopt}, 0, 1000},
      {"thousands of digits", "range: bytes=" + std::string(6000, '7') + "-\r\n", 200, std::nullopt, "1000",
       {std::nullopt, std::nullopt}, 0, 1000},
      {"upper-case unit", "range: Bytes=5-6\r\n", 200, std::nullopt, "1000", {std::nullopt, std::nullopt}, 0, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh source for each case, so that exactly one recorded request can be expected below.
    auto source = std::make_shared<MemorySource>(1000);
    auto r = get(pathOf(source), c.range);
    EXPECT_EQ(r.status, c.status);
    // The count is looked at first because operator[] would insert an empty value and hide that
    // the header is missing.
    EXPECT_EQ(r.headers.count("content-range") ? std::optional<std::string>(r.headers["content-range"]) : std::nullopt,
              c.contentRange);
    EXPECT_EQ(r.headers["content-length"], c.contentLength.value_or(""));
    if (c.status != 416) {
      EXPECT_EQ(r.headers["accept-ranges"], "bytes");
      EXPECT_EQ(r.headers["content-type"], "audio/wav");
    }
    // Fatal, as the next line reads the first element. It holds for 416 too: the source is asked
    // before the server knows that the start lies past the data.
    ASSERT_EQ(source->asked.size(), 1u);
    EXPECT_EQ(source->asked[0], c.asked);
    EXPECT_EQ(r.body, expectedBytes(c.bodyFrom, c.bodyCount));
    // "End past the data" declares 4101 bytes and sends 100. The server must measure against the
    // shortened length of 100, or it would report an early end here.
    EXPECT_TRUE(source->endedEarly.empty());
  }
}

TEST_F(ProxyTest, OverlongRequestHeadsAreDroppedUnanswered) {
  // "/id/x" is a placeholder that the loop replaces with the path of a registered source. A head
  // that got through would then reach the source and show in its record, rather than end as a
  // plain 404.
  const std::string head = "GET /id/x HTTP/1.1\r\nhost: 127.0.0.1\r\n";
  struct Case { std::string name, request; };
  const std::vector<Case> cases = {
      // One read past the head's cap completes it: the cap must still hold.
      {"range of 20,000 digits", head + "range: bytes=" + std::string(20'000, '1') + "-\r\n\r\n"},
      {"one line past its cap", head + "x-pad: " + std::string(9'000, 'a') + "\r\n\r\n"},
      {"request line past its cap", "GET /id/" + std::string(9'000, 'a') + " HTTP/1.1\r\n\r\n"},
  };
  auto source = std::make_shared<MemorySource>(1000);
  auto path = pathOf(source);
  auto port = proxy.port();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = c.request;
    auto at = request.find("/id/x ");
    // Replaces the five characters of "/id/x" and leaves the space after them. The third case has
    // no placeholder and goes out unchanged.
    if (at != std::string::npos) request.replace(at, 5, path);
    EXPECT_EQ(onClientThread([port, request] { return exchange(port, request); }), "");
    EXPECT_TRUE(source->asked.empty());
  }
  EXPECT_EQ(get(path, "range: bytes=1-2\r\n").status, 206);  // the server goes on
}

TEST_F(ProxyTest, AnswersWithoutKnownLengths) {
  auto source = std::make_shared<MemorySource>(1000);
  source->mode = MemorySource::Mode::noSourceLength;
  // With the total unknown, the end of the range comes from the offset and the declared length:
  // 100 + 100 - 1 = 199, and the total is written as an asterisk.
  auto r = get(pathOf(source), "range: bytes=100-199\r\n");
  EXPECT_EQ(r.headers["content-range"], "bytes 100-199/*");
  source->mode = MemorySource::Mode::noLengths;
  r = get(pathOf(source));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.count("content-length"), 0u);
  EXPECT_EQ(r.body.size(), 1000u);  // the end of the stream ends the answer
}

TEST_F(ProxyTest, FailuresAndEarlyEnds) {
  auto throwing = std::make_shared<MemorySource>(1000);
  throwing->mode = MemorySource::Mode::throws;
  EXPECT_EQ(get(pathOf(throwing)).status, 500);

  auto half = std::make_shared<MemorySource>(1000);
  half->mode = MemorySource::Mode::halfOfDeclared;
  auto r = get(pathOf(half));
  EXPECT_EQ(r.headers["content-length"], "1000");
  EXPECT_EQ(r.body.size(), 500u);
  // The client may see the close before the loop has been told of the early end, so the loop is
  // turned until the report arrives, for two seconds at most.
  loop.runUntil([&] { return !half->endedEarly.empty(); }, 2s);
  ASSERT_EQ(half->endedEarly.size(), 1u);
  EXPECT_EQ(half->endedEarly[0], "Content size below specified contentLength. 500 bytes written but expected 1000.");

  auto nothing = std::make_shared<MemorySource>(1000);
  nothing->mode = MemorySource::Mode::nothing;
  r = get(pathOf(nothing));
  // When no byte came from the source, the answer can still become a 500. In the half case above,
  // the head with its length of 1000 had already gone out.
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(r.body.empty());
  ASSERT_EQ(nothing->endedEarly.size(), 1u);
  EXPECT_EQ(nothing->endedEarly[0], "No content even though contentLength was specified to be greater than 0: 1000.");
}

TEST_F(ProxyTest, UnknownPathsOtherMethodsAndForgottenSources) {
  auto source = std::make_shared<MemorySource>(10);
  auto path = pathOf(source);
  EXPECT_EQ(get("/id/not-a-source").status, 404);
  EXPECT_EQ(get(path, "", "POST").status, 405);
  EXPECT_EQ(get(path + "?x=1").status, 404);  // the key holds the query
  EXPECT_EQ(get(path).status, 200);
  EXPECT_EQ(proxy.handlerCount(), 1u);
  proxy.removeStreamAudioSource(source->id());
  EXPECT_EQ(proxy.handlerCount(), 0u);
  EXPECT_EQ(get(path).status, 404);
  // Of the five requests only the one answered 200 reached the source; the 404 and 405 answers are
  // given without asking it.
  EXPECT_TRUE(source->asked.size() == 1u);
}

TEST_F(ProxyTest, AnIdleConnectionIsClosed) {
  auto port = proxy.port();
  // The client sends nothing and blocks in its read, so it returns only when the server closes. An
  // empty result also shows that no error answer was sent.
  EXPECT_EQ(onClientThread([port] { return exchange(port, "", true); }), "");
}

TEST_F(ProxyTest, ARequestTricklingInIsClosedAtItsDeadlineFromTheAccept) {
  auto port = proxy.port();
  // One byte of a header line every 50 ms, for up to 4 s: each one used to
  // restart the 300 ms idle clock.
  auto outcome = onClientThread([port] {
    int fd = proxyConnect(port);
    std::string head = "GET /id/none HTTP/1.1\r\nx-pad: ";
    (void)!::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    for (int sent = 0; sent < 80; ++sent) {
      // The 50 ms check is also the pause between bytes, so 80 rounds last about 4 s. MSG_NOSIGNAL
      // turns a write to a closed connection into an error instead of a signal that would end the
      // test program.
      if (::send(fd, "a", 1, MSG_NOSIGNAL) != 1 || proxyClosedWithin(fd, 50ms)) {
        ::close(fd);
        return std::string("closed");
      }
    }
    ::close(fd);
    return std::string("still open after 4 s");
  }, 10s);
  EXPECT_EQ(outcome, "closed");
}

TEST_F(ProxyTest, AFloodOfSilentConnectionsIsShedWhileAnswersGoOn) {
  ProxyHttpServer patient;  // the default time-out: only the caps shed the flood
  patient.start();
  auto big = std::make_shared<MemorySource>(2'000'000);
  auto uri = patient.addStreamAudioSource(big);
  auto path = uri.substr(uri.find("/id/"));
  auto small = std::make_shared<MemorySource>(1000);
  auto smallUri = patient.addStreamAudioSource(small);
  auto smallPath = smallUri.substr(smallUri.find("/id/"));
  auto port = patient.port();
  auto outcome = onClientThread([port, path, smallPath] {
    // An answer under way, its client not reading yet (libmpv paused).
    int held = proxyConnect(port);
    std::string request = "GET " + path + " HTTP/1.1\r\nhost: 127.0.0.1\r\n\r\n";
    (void)!::send(held, request.data(), request.size(), MSG_NOSIGNAL);
    char first;
    // Waiting for one byte proves that the answer has begun, so this connection is no longer one
    // of those still waiting to send a request when the flood starts.
    if (::recv(held, &first, 1, 0) != 1) return std::string("no answer began");
    std::vector<int> flood;
    for (int i = 0; i < 120; ++i) flood.push_back(proxyConnect(port));
    int closed = proxyClosedCount(flood, proxy_limits::kMaxWaitingConnections, 5s);
    // A new request still gets in while the rest of the flood holds on.
    std::string smallRequest = "GET " + smallPath + " HTTP/1.1\r\nhost: 127.0.0.1\r\n\r\n";
    // The parentheses switch off argument-dependent lookup. With a std::string argument it would
    // also find std::exchange, which matches this non-const string more closely than the helper
    // above.
    auto reply = parse((exchange)(port, smallRequest));
    // The byte read earlier is put back in front; without it parse() would look for the status one
    // character off.
    std::string rest(1, first);
    char buf[65536];
    for (ssize_t n; (n = ::recv(held, buf, sizeof buf, 0)) > 0;) rest.append(buf, static_cast<std::size_t>(n));
    ::close(held);
    for (int fd : flood) ::close(fd);
    auto whole = parse(rest);
    return "shed " + std::to_string(closed) + "; new request " + std::to_string(reply.status) + " with " +
           std::to_string(reply.body.size()) + " bytes; held answer " + std::to_string(whole.body.size()) + " bytes";
  }, 20s);
  EXPECT_EQ(outcome, "shed " + std::to_string(120 - proxy_limits::kMaxWaitingConnections) +
                         "; new request 200 with 1000 bytes; held answer 2000000 bytes");
}

// The descriptors below `n` all taken, up to the limit when `n` is none.
class ProxyDescriptorFill {
 public:
  ~ProxyDescriptorFill() { release(); }
  // Returns whether the lowest free descriptor is now at least `n`.
  bool upTo(int n) {
    for (;;) {
      int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) return false;
      fds_.push_back(fd);
      // The system hands out the lowest free descriptor, so receiving n - 1 or higher means that
      // all those below are taken.
      if (fd >= n - 1) return true;
    }
  }
  void toTheLimit() {
    // Ends at the first failed open, which here stands for a full descriptor table.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fds_.push_back(fd);
  }
  // How many more descriptors can be opened; none are kept.
  static int freeCount() {
    std::vector<int> fds;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fds.push_back(fd);
    for (int fd : fds) ::close(fd);
    return static_cast<int>(fds.size());
  }
  void release() {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
  }

 private:
  std::vector<int> fds_;
};

double proxyTestCpuSeconds() {
  // RUSAGE_SELF adds up all threads of this process, including the proxy's I/O thread, but leaves
  // out the child that makes the flood.
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

TEST_F(ProxyTest, LeavesTheDescriptorReserveFreeAndWaitsWhenNoneAreLeft) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  constexpr rlim_t kLimit = 1024;
  // The soft limit cannot be set above the hard one, so the test has no way to run there.
  if (saved.rlim_max < kLimit) GTEST_SKIP() << "the hard descriptor limit is below " << kLimit;
  ProxyHttpServer patient;
  patient.start();
  auto port = patient.port();
  // Puts the old limit back on every way out, including an assertion that returns early, so that
  // later tests are not run under the tight one.
  struct Restore {
    rlimit limit;
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{saved};
  rlimit tight = saved;
  tight.rlim_cur = kLimit;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  // The first descriptor number that belongs to the reserve. Filling up to two below it leaves the
  // reserve plus two free.
  const int ceiling = static_cast<int>(kLimit) - proxy_limits::kDescriptorReserve;

  // Two descriptors short of the reserve: the proxy may keep two of a flood.
  {
    // The child is forked before the fill, so it does not inherit a full table, and its pipes are
    // already open when the fill counts up to the mark.
    ProxyChildFlood flood(port, 300, 2, 5s);
    ProxyDescriptorFill fill;
    ASSERT_TRUE(fill.upTo(ceiling - 2));
    flood.go();
    EXPECT_EQ(flood.closed(), 298) << "the flood's connections were not refused at once";
    EXPECT_GE(ProxyDescriptorFill::freeCount(), proxy_limits::kDescriptorReserve) << "the flood ate the reserve";
  }
  // None left at all: accept fails, and the listener is not polled in a loop.
  {
    // The connections succeed although the server cannot accept them, because the system completes
    // them in the listen queue. None can be closed by the server, so the child holds all five for
    // its full second.
    ProxyChildFlood flood(port, 5, 0, 1s);
    ProxyDescriptorFill fill;
    fill.toTheLimit();
    const double before = proxyTestCpuSeconds();
    flood.go();
    EXPECT_EQ(flood.closed(), 0);
    // Taken before the descriptors are released, so accepting the queued connections afterwards is
    // not measured. A thread polling without pause would use about a full second here.
    const double spent = proxyTestCpuSeconds() - before;
    fill.release();
    EXPECT_LT(spent, 0.3) << "the proxy spun for " << spent << " s of CPU in one second";
  }
  loop.runUntilIdle();
}

TEST_F(ProxyTest, ListensOnLoopbackOnlyAndRestartsOnANewPort) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  // The bound address of the server: connect through loopback, then ask the peer.
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(proxy.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  EXPECT_EQ(ntohl(addr.sin_addr.s_addr), INADDR_LOOPBACK);
  ::close(fd);
  auto source = std::make_shared<MemorySource>(10);
  // The path is taken before the stop and used again after it, while get() reads the port anew, so
  // only the handler has to survive.
  auto path = pathOf(source);
  proxy.stop();
  EXPECT_FALSE(proxy.running());
  proxy.ensureRunning();
  EXPECT_TRUE(proxy.running());
  EXPECT_EQ(get(path).status, 200);  // handlers survive a restart
}

// The I/O thread outlives the loop at the end of the program: a request it
// reads after the loop went must not reach the gone loop.
TEST(ProxyWithoutItsLoop, ARequestReadAfterTheLoopWentIsDropped) {
  // Held by pointer so that it can be destroyed while the proxy still runs, the reverse of the
  // order in ProxyTest.
  auto loop = std::make_unique<async::ManualEventLoop>();
  ProxyHttpServer proxy(300ms);
  proxy.start();
  const int port = proxy.port();
  loop.reset();
  int asked = proxyConnect(port);
  ASSERT_GE(asked, 0);
  const std::string get = "GET /id/gone HTTP/1.1\r\nhost: 127.0.0.1\r\n\r\n";
  // Sent first and left unanswered: its path would have to be looked up through the loop, which is
  // gone.
  ASSERT_EQ(::send(asked, get.data(), get.size(), 0), static_cast<ssize_t>(get.size()));
  // The I/O thread answers this one itself, on a later turn than the one
  // that read the request above: once it is answered, that one was read.
  auto reply = parse(exchange(port, "POST /id/gone HTTP/1.1\r\nhost: 127.0.0.1\r\n\r\n"));
  EXPECT_EQ(reply.status, 405);
  ::close(asked);
}

}  // namespace
}  // namespace yosk::quenza
