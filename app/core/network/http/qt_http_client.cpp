/*
 * Runs HTTP requests on Qt Network and turns the reply's signals into futures. send checks the
 * request, starts a Transfer and returns its headers future; the Transfer then serves as the
 * response body, from which the caller pulls chunks. Qt signals, the connection timer, the abort
 * signal and close all compete to finish a transfer, and its error_ and ended_ flags record the
 * outcome. The client holds transfers weakly: one keeps itself alive until its headers are handed
 * over, and after that it lives as long as somebody holds the body.
 */
#include "core/network/http/qt_http_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QUrl>
#include <cerrno>
#include <deque>

#include "core/async/event_loop.h"
#include "core/async/qt_event_loop.h"
#include "core/network/http/service_address.h"
#include "core/network/http/transport_errors.h"
#include "core/utils/errors.h"

namespace yosk::network {

namespace {

// Decoded once: Qt reads and decodes the whole system store on every call,
// about 1.5 MB for each of the players' several clients. The copies share
// these certificates. A change of the store applies from the next start.
const QList<QSslCertificate>& systemRoots() {
  static const QList<QSslCertificate> roots = QSslConfiguration::systemCaCertificates();
  return roots;
}

}  // namespace

QSslConfiguration toSslConfiguration(const SecurityContext& context) {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  // Starts empty, so that without trustSystemRoots the PEM certificates alone replace the default
  // configuration's list.
  QList<QSslCertificate> roots;
  if (context.trustSystemRoots) roots = systemRoots();
  for (const auto& pem : context.trustedCertificatesPem) {
    roots += QSslCertificate::fromData(QByteArray::fromStdString(pem), QSsl::Pem);
  }
  config.setCaCertificates(roots);
  config.setPeerVerifyMode(QSslSocket::VerifyPeer);
  return config;
}

namespace {

std::string sslErrorText(const QList<QSslError>& errors) {
  std::string text;
  for (const auto& error : errors) {
    if (!text.empty()) text += "; ";
    text += error.errorString().toStdString();
  }
  return text;
}

// Reads the message and host from the reply, so it must run before the reply is released. Codes
// without a case of their own become a SocketError with Qt's text.
std::exception_ptr mapReplyError(QNetworkReply::NetworkError error, const QNetworkReply& reply,
                                 const QList<QSslError>& sslErrors) {
  const std::string message = reply.errorString().toStdString();
  const std::string host = reply.url().host().toStdString();
  switch (error) {
    case QNetworkReply::HostNotFoundError:
      return std::make_exception_ptr(SocketError("Failed host lookup: '" + host + "'"));
    case QNetworkReply::ConnectionRefusedError:
      return std::make_exception_ptr(SocketError("Connection refused", ECONNREFUSED, message));
    case QNetworkReply::RemoteHostClosedError:
      return std::make_exception_ptr(SocketError("Connection closed by the peer", ECONNRESET, message));
    case QNetworkReply::TimeoutError: return std::make_exception_ptr(TimeoutError("Connection timed out"));
    case QNetworkReply::SslHandshakeFailedError:
      return std::make_exception_ptr(TlsHandshakeError("TLS handshake failed: " + message, sslErrorText(sslErrors)));
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::TooManyRedirectsError: return std::make_exception_ptr(HttpProtocolError(message));
    default: return std::make_exception_ptr(SocketError(message));
  }
}

// Qt reports an HTTP error status as an error of its own (400 even as a
// protocol error); with a status of 400 or more and no failure of the network
// or proxy layer (codes below 200), the answer is a response.
bool isHttpStatusAnswer(QNetworkReply::NetworkError error, int status) {
  // A 404 comes with ContentNotFoundError (203) and counts as an answer; the same status with
  // RemoteHostClosedError (2) stays a failure.
  const int code = static_cast<int>(error);
  return status >= 400 && code >= 200;
}

}  // namespace

// One request from sending to the end of its body. reply_ is null once released, error_ and ended_
// are not set together, and headers_ is empty after its promise has been completed. pendingRead_
// is set just while a read waits for data.
class QtHttpClient::Transfer : public HttpBody, public std::enable_shared_from_this<Transfer> {
 public:
  Transfer(QNetworkReply* reply, rpc::AbortSignal signal, std::chrono::milliseconds connectionTimeout)
      : loop_(async::EventLoop::current()), reply_(reply), signal_(std::move(signal)) {
    reply_->setReadBufferSize(QtHttpClient::kReadBufferSize);
    connectionTimer_ = loop_.startTimer(connectionTimeout, [this] {
      // The timer has fired, so its id is cleared before fail reaches release, which would
      // otherwise cancel it. Capturing this is enough here because the destructor cancels a timer
      // still running.
      connectionTimer_.reset();
      fail(std::make_exception_ptr(TimeoutError("Connection timed out")));
    });
  }

  // Separate from the constructor because weak_from_this and shared_from_this need a shared_ptr
  // that already owns the object.
  void start() {
    std::weak_ptr<Transfer> weak = weak_from_this();
    // Wraps a member function as a slot that goes through dispatch. The weak pointer lets a late
    // call find the transfer gone, and the lock holds it for the length of the call.
    auto enter = [weak](auto member) {
      return [weak, member] {
        async::QtEventLoop::dispatch([weak, member] {
          if (auto self = weak.lock()) ((*self).*member)();
        });
      };
    };
    QObject* context = context_.get();
    QObject::connect(reply_, &QNetworkReply::requestSent, context, enter(&Transfer::onConnected));
    QObject::connect(reply_, &QNetworkReply::metaDataChanged, context, enter(&Transfer::onMetaData));
    QObject::connect(reply_, &QNetworkReply::readyRead, context, enter(&Transfer::onReadyRead));
    QObject::connect(reply_, &QNetworkReply::finished, context, enter(&Transfer::onFinished));
    // Stored directly, without dispatch, for mapReplyError to add to a handshake failure. Nothing
    // tells Qt to ignore the errors, so the handshake still fails.
    QObject::connect(reply_, &QNetworkReply::sslErrors, context, [weak](const QList<QSslError>& errors) {
      if (auto self = weak.lock()) self->sslErrors_ = errors;
    });
    // Nobody holds the transfer until its headers are handed over.
    keepAlive_ = shared_from_this();
    abortRegistration_ = signal_.onAbort([weak](std::exception_ptr reason) {
      if (auto self = weak.lock()) self->fail(reason);
    });
  }

  ~Transfer() override { release(); }

  async::Future<HttpResponse> headers() { return headers_->future(); }

  async::Future<std::optional<std::string>> read() override {
    if (pendingRead_) {
      return async::Future<std::optional<std::string>>::error(
          std::make_exception_ptr(StateError("A body read is already pending")));
    }
    // Buffered bytes come before the error or the end. After onFinished the reply is kept, so data
    // that arrived ahead of a broken connection is still handed out first.
    if (reply_ && reply_->bytesAvailable() > 0) {
      return async::Future<std::optional<std::string>>::value(reply_->readAll().toStdString());
    }
    if (error_) return async::Future<std::optional<std::string>>::error(error_);
    if (ended_ || !reply_) return async::Future<std::optional<std::string>>::value(std::nullopt);
    pendingRead_.emplace();
    return pendingRead_->future();
  }

  void cancel() override {
    // An earlier error is kept, so later reads go on reporting it instead of an end.
    if (!error_) ended_ = true;
    release();
    if (pendingRead_) {
      // The slot is emptied before the promise completes, so a follow-up read is not refused as a
      // second pending one.
      auto promise = std::move(*pendingRead_);
      pendingRead_.reset();
      promise.complete(std::nullopt);
    }
  }

  // The client is going away: whatever state the transfer is in, it lets go
  // of its reply (which the client's manager owns).
  void shutdown(std::exception_ptr error) {
    // Unread data would be lost: that is a failure, not an end.
    if (!error_ && (!ended_ || (reply_ && reply_->bytesAvailable() > 0))) {
      // If the reply finished with 300 bytes unread, ended_ is already true; clearing it keeps end
      // and error exclusive. The check has to precede release, which nulls reply_.
      ended_ = false;
      error_ = std::move(error);
    }
    release();
    settle();
  }

  // Ends the transfer with an error (abort, connection time-out).
  void fail(std::exception_ptr error) {
    // The first outcome wins: an abort after the finish changes nothing, and the buffered rest can
    // still be read.
    if (ended_ || error_) return;
    error_ = std::move(error);
    // Releasing first makes settle see no reply, so a waiting read gets the error and not leftover
    // bytes.
    release();
    settle();
  }

 private:
  void onConnected() { stopConnectionTimer(); }

  void onMetaData() {
    stopConnectionTimer();
    if (!reply_) return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return;
    const int code = status.toInt();
    // A redirect that Qt is about to follow is not the answer yet.
    if (code >= 300 && code < 400 && reply_->request().attribute(QNetworkRequest::RedirectPolicyAttribute).toInt() !=
                                         QNetworkRequest::ManualRedirectPolicy) {
      return;
    }
    deliverHeaders();
  }

  void onReadyRead() {
    stopConnectionTimer();
    deliverHeaders();
    // Without a waiting read the bytes stay in Qt's buffer, where the next read finds them.
    if (pendingRead_ && reply_ && reply_->bytesAvailable() > 0) {
      auto promise = std::move(*pendingRead_);
      pendingRead_.reset();
      promise.complete(reply_->readAll().toStdString());
    }
  }

  void onFinished() {
    // The reply is not released here, since read may still have to drain it; cancel, shutdown or
    // the destructor does that later.
    if (!reply_ || ended_ || error_) return;
    stopConnectionTimer();
    const auto error = reply_->error();
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (error == QNetworkReply::NoError || (status.isValid() && isHttpStatusAnswer(error, status.toInt()))) {
      // Delivers headers that no earlier signal brought, such as those of an answer without a
      // body. If there is no status at all, settle reports "No response".
      deliverHeaders();
      ended_ = true;
    } else {
      error_ = mapReplyError(error, *reply_, sslErrors_);
    }
    settle();
  }

  // May be called from several signals; the flag lets the first one with a valid status through.
  void deliverHeaders() {
    if (headersDelivered_ || !reply_) return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return;
    headersDelivered_ = true;
    HttpResponse response;
    response.status = status.toInt();
    for (const auto& [name, value] : reply_->rawHeaderPairs()) {
      response.headers.add(name.toStdString(), value.toStdString());
    }
    response.body = shared_from_this();
    // Ends the self-reference, which would otherwise keep the transfer alive for good. From here
    // the response owns it, and dropping the response destroys the transfer and aborts what is
    // still running.
    auto self = std::move(keepAlive_);
    // The completed promise holds the response, which holds this body: let go.
    auto promise = std::move(*headers_);
    headers_.reset();
    promise.complete(std::move(response));
  }

  // Hands the end or the error to whoever waits.
  void settle() {
    // No read can be pending yet, because the body is handed out with the headers; the error goes
    // to the headers future alone.
    if (!headersDelivered_) {
      headersDelivered_ = true;
      // The local pointer keeps this object alive until the return, even if keepAlive_ was its
      // last owner.
      auto self = std::move(keepAlive_);
      auto promise = std::move(*headers_);
      headers_.reset();
      promise.completeError(error_ ? error_ : std::make_exception_ptr(HttpProtocolError("No response")));
      return;
    }
    if (!pendingRead_) return;
    auto promise = std::move(*pendingRead_);
    pendingRead_.reset();
    // Same order as in read: data, then error, then end.
    if (reply_ && reply_->bytesAvailable() > 0) {
      promise.complete(reply_->readAll().toStdString());
    } else if (error_) {
      promise.completeError(error_);
    } else {
      promise.complete(std::nullopt);
    }
  }

  void stopConnectionTimer() {
    if (connectionTimer_) {
      loop_.cancelTimer(*connectionTimer_);
      connectionTimer_.reset();
    }
  }

  // Drops the reply without letting its signals back in.
  void release() {
    stopConnectionTimer();
    abortRegistration_.cancel();
    if (!reply_) return;
    QNetworkReply* reply = reply_;
    // Nulled before abort, which can emit finished from within the call; a handler must not find
    // the old reply.
    reply_ = nullptr;
    // Only our own connections: the reply's internal ones carry the abort.
    context_.reset();
    if (!reply->isFinished()) reply->abort();
    // Deferred deletion, because this may run inside one of the reply's own signals.
    reply->deleteLater();
  }

  async::EventLoop& loop_;
  // Receiver of the signal connections; destroying it disconnects them all at once.
  std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
  // Set by start and given up when the headers future completes, with a response or an error.
  std::shared_ptr<Transfer> keepAlive_;
  QNetworkReply* reply_;
  rpc::AbortSignal signal_;
  rpc::AbortRegistration abortRegistration_;
  std::optional<async::TimerId> connectionTimer_;
  std::optional<async::Promise<HttpResponse>> headers_{std::in_place};
  std::optional<async::Promise<std::optional<std::string>>> pendingRead_;
  QList<QSslError> sslErrors_;
  bool headersDelivered_ = false;
  bool ended_ = false;
  std::exception_ptr error_;
};

QtHttpClient::QtHttpClient(QtHttpClientOptions options)
    : options_(std::move(options)),
      manager_(std::make_unique<QNetworkAccessManager>()),
      ssl_(std::make_unique<QSslConfiguration>(toSslConfiguration(options_.security))) {
  manager_->setRedirectPolicy(options_.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                       : QNetworkRequest::ManualRedirectPolicy);
}

// Closes while manager_ still exists: it owns the replies, and deleting them first would leave
// transfers with dangling pointers.
QtHttpClient::~QtHttpClient() { close(); }

// Every refusal comes back as a failed future, and before anything is sent.
async::Future<HttpResponse> QtHttpClient::send(HttpRequest request) {
  if (closed_) return async::Future<HttpResponse>::error(std::make_exception_ptr(StateError("HTTP client is closed")));
  if (request.signal.aborted()) return async::Future<HttpResponse>::error(request.signal.reason());
  const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // The host check refuses relative URLs such as "/a"; "http" passes just when httpsOnly is off.
  if (!url.isValid() || url.host().isEmpty() || !(scheme == "https" || (scheme == "http" && !options_.httpsOnly))) {
    return async::Future<HttpResponse>::error(std::make_exception_ptr(
        ArgumentError(options_.httpsOnly ? "The URL must be an absolute https URL" : "The URL must be an absolute http(s) URL")));
  }
  QNetworkRequest qrequest(url);
  qrequest.setSslConfiguration(*ssl_);
  // Repeated on the request because onMetaData reads the policy from this attribute.
  qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                        options_.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                 : QNetworkRequest::ManualRedirectPolicy);
  qrequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  for (const auto& [name, value] : request.headers.entries()) {
    qrequest.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  }
  QNetworkReply* reply = manager_->sendCustomRequest(qrequest, QByteArray::fromStdString(request.method),
                                                     QByteArray::fromStdString(request.body));
  auto transfer = std::make_shared<Transfer>(reply, std::move(request.signal), options_.connectionTimeout);
  // Taken before start, since headers_ is emptied on delivery and headers() would then have
  // nothing to dereference.
  auto headers = transfer->headers();
  transfer->start();
  // Pruning on each send keeps the list from growing with transfers that are gone.
  std::erase_if(transfers_, [](const auto& weak) { return weak.expired(); });
  transfers_.push_back(transfer);
  return headers;
}

void QtHttpClient::close() {
  if (closed_) return;
  // Set before the transfers are shut down, and the list is moved out, so a send made meanwhile is
  // refused and cannot change the list being walked.
  closed_ = true;
  auto transfers = std::move(transfers_);
  for (auto& weak : transfers) {
    if (auto transfer = weak.lock()) transfer->shutdown(std::make_exception_ptr(StateError("HTTP client is closed")));
  }
}

}  // namespace yosk::network

namespace yosk::network {

// Each call builds a client with its own manager, so closing one leaves the transfers of another
// alone.
std::shared_ptr<HttpClient> createServiceHttpClient() {
  QtHttpClientOptions options;
  options.connectionTimeout = std::chrono::seconds(15);
  options.security = systemSecurityContext();
  options.followRedirects = false;
  return std::make_shared<QtHttpClient>(std::move(options));
}

}  // namespace yosk::network
