// The probe's TLS attempt over QSslSocket, and the mapping of Qt's (OpenSSL's)
// verification errors onto the verifier codes that the diagnosis reads.
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>

#include "core/async/event_loop.h"
#include "core/async/qt_event_loop.h"
#include "core/network/audio/audio_tls_probe.h"
#include "core/network/http/qt_http_client.h"

namespace yosk::network {
namespace {

std::chrono::system_clock::time_point toTimePoint(const QDateTime& time) {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(time.toMSecsSinceEpoch()));
}

// Joins the issuer's attributes as name=value pairs. An attribute can hold several values and each
// becomes its own pair, so two OU values a and b give "OU=a, OU=b"; an issuer without attributes
// gives an empty string.
std::string issuerText(const QSslCertificate& certificate) {
  QStringList parts;
  for (const QByteArray& attribute : certificate.issuerInfoAttributes()) {
    for (const QString& value : certificate.issuerInfo(attribute)) {
      parts << QString::fromLatin1(attribute) + "=" + value;
    }
  }
  return parts.join(", ").toStdString();
}

// Windows reports one code per rejected chain: time first, then the chain,
// then the name, which is the order used here.
std::optional<std::int32_t> verifierCodeFor(const QList<QSslError>& errors) {
  // True when at least one reported error is of a listed kind, wherever it stands in the list.
  // Priority therefore comes from the order of the ifs below alone: an expired certificate that
  // also has the wrong host name gives kCertExpired.
  auto any = [&](std::initializer_list<QSslError::SslError> kinds) {
    for (const auto& error : errors) {
      for (auto kind : kinds) {
        if (error.error() == kind) return true;
      }
    }
    return false;
  };
  using E = QSslError;
  if (any({E::CertificateExpired, E::CertificateNotYetValid})) return verifier_code::kCertExpired;
  if (any({E::SelfSignedCertificate, E::SelfSignedCertificateInChain, E::CertificateUntrusted})) {
    return verifier_code::kCertUntrustedRoot;
  }
  if (any({E::UnableToGetIssuerCertificate, E::UnableToGetLocalIssuerCertificate, E::UnableToVerifyFirstCertificate})) {
    return verifier_code::kCertChaining;
  }
  if (any({E::HostNameMismatch})) return verifier_code::kCertCnNoMatch;
  // Also reached with an empty list, when the handshake failed without any verification error
  // having been stored.
  return std::nullopt;
}

// One connection attempt, used for a single run(). Success, socket error and timer all end in
// finish(), where done_ lets the first one win. The slots hold weak references, so only self_
// keeps the attempt alive while it is pending.
class ProbeAttempt : public std::enable_shared_from_this<ProbeAttempt> {
 public:
  ProbeAttempt() : loop_(async::EventLoop::current()) {}
  ~ProbeAttempt() { dropSocket(); }

  async::Future<AudioTlsProbeResult> run(const AudioTlsProbeEndpoint& endpoint, const SecurityContext& context,
                                         std::chrono::milliseconds timeout) {
    auto future = promise_.future();
    // The caller keeps just the future. Without this reference the attempt would be destroyed as
    // soon as probeTlsEndpoint() returns, and its destructor would drop the socket.
    self_ = shared_from_this();
    socket_ = new QSslSocket();
    socket_->setSslConfiguration(toSslConfiguration(context));
    std::weak_ptr<ProbeAttempt> weak = weak_from_this();
    // context_ is the receiver, so destroying it in dropSocket() disconnects the slots. A
    // dispatched handler that still runs afterwards is stopped by the weak pointer or by done_.
    QObject::connect(socket_, &QSslSocket::encrypted, context_.get(), [weak] {
      async::QtEventLoop::dispatch([weak] {
        if (auto self = weak.lock()) self->finish(AudioTlsProbeResult::succeeded);
      });
    });
    // Stores the evidence directly, without a dispatch, so that it is in place when onError()
    // reads it. Nothing here calls ignoreSslErrors(), so Qt goes on to fail the handshake and
    // emits errorOccurred.
    QObject::connect(socket_, &QSslSocket::sslErrors, context_.get(), [weak](const QList<QSslError>& errors) {
      auto self = weak.lock();
      if (!self || !self->socket_) return;
      self->errors_ = errors;
      const QSslCertificate peer = self->socket_->peerCertificate();
      if (!peer.isNull()) {
        self->rejected_ = RejectedCertificate{toTimePoint(peer.effectiveDate()), toTimePoint(peer.expiryDate()),
                                              issuerText(peer)};
      }
    });
    QObject::connect(socket_, &QSslSocket::errorOccurred, context_.get(), [weak](QAbstractSocket::SocketError error) {
      async::QtEventLoop::dispatch([weak, error] {
        if (auto self = weak.lock()) self->onError(error);
      });
    });
    // The callback can hold a plain this because finish() cancels the timer before it gives up
    // self_.
    timer_ = loop_.startTimer(timeout, [this] {
      // The timer has already fired; clearing its id keeps finish() from cancelling it.
      timer_.reset();
      finish(AudioTlsProbeResult::inconclusive);
    });
    // Connecting comes last, when the slots and the timer are there to receive the outcome.
    socket_->connectToHostEncrypted(QString::fromStdString(endpoint.host), static_cast<quint16>(endpoint.port));
    return future;
  }

 private:
  void onError(QAbstractSocket::SocketError error) {
    // A refused connection or a failed host lookup, for example, tells nothing about the
    // certificate.
    if (error != QAbstractSocket::SslHandshakeFailedError && errors_.isEmpty()) {
      finish(AudioTlsProbeResult::inconclusive);
      return;
    }
    AudioTlsProbeVerifierEvidence evidence;
    evidence.errorCode = verifierCodeFor(errors_);
    evidence.validity = certificateValidityAt(rejected_, loop_.wallNow());
    evidence.lineage = issuerLineageOf(rejected_);
    finish(classifyVerifierEvidence(evidence));
  }

  void finish(AudioTlsProbeResult result) {
    if (done_) return;
    done_ = true;
    if (timer_) {
      loop_.cancelTimer(*timer_);
      timer_.reset();
    }
    dropSocket();
    // Moving the reference to a local empties the member but keeps the object alive until this
    // function returns.
    auto self = std::move(self_);
    promise_.complete(result);
  }

  // The member is cleared and context_ destroyed before abort(), so signals that abort() emits
  // reach no slot of this attempt. A second call, from the destructor after finish(), finds no
  // socket and returns.
  void dropSocket() {
    if (!socket_) return;
    QSslSocket* socket = socket_;
    socket_ = nullptr;
    context_.reset();
    socket->abort();
    socket->deleteLater();
  }

  async::EventLoop& loop_;
  std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
  std::shared_ptr<ProbeAttempt> self_;
  async::Promise<AudioTlsProbeResult> promise_;
  QSslSocket* socket_ = nullptr;
  QList<QSslError> errors_;
  std::optional<RejectedCertificate> rejected_;
  std::optional<async::TimerId> timer_;
  bool done_ = false;
};

}  // namespace

async::Future<AudioTlsProbeResult> probeTlsEndpoint(const AudioTlsProbeEndpoint& endpoint,
                                                    const SecurityContext& context,
                                                    std::chrono::milliseconds timeout) {
  return std::make_shared<ProbeAttempt>()->run(endpoint, context, timeout);
}

std::shared_ptr<AudioTlsProbe> makeQtAudioTlsProbe(SecurityContext system, SecurityContext pinned,
                                                   std::chrono::milliseconds timeout) {
  auto systemProbe = [system = std::move(system), timeout](const AudioTlsProbeEndpoint& endpoint) {
    return probeTlsEndpoint(endpoint, system, timeout);
  };
  auto pinnedProbe = [pinned = std::move(pinned), timeout](const AudioTlsProbeEndpoint& endpoint) {
    return probeTlsEndpoint(endpoint, pinned, timeout);
  };
  // The timeout serves twice: as the timer inside each attempt and as the bound that AudioTlsProbe
  // puts around the whole probe.
  return std::make_shared<AudioTlsProbe>(systemProbe, pinnedProbe, timeout);
}

}  // namespace yosk::network
