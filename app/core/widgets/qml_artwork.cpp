/*
 * Turns cover addresses into image sources and answers those sources with decoded images. A
 * request is either refused at once or posted to the loop, where the body is collected, decoded,
 * scaled if asked and handed to the response. The loop side reaches the response only through an
 * ArtworkTarget, so the response may be deleted mid-fetch, and posted work holds the provider's
 * shared state, so the provider may go too.
 */
#include "core/widgets/qml_artwork.h"

#include <QImage>
#include <QMutex>
#include <QUrl>

#include <memory>
#include <string>

#include "core/async/event_loop.h"
#include "core/network/http/http_client.h"

namespace yosk::widgets {

QString artworkImageSource(const QString& url) {
  const auto trimmed = url.trimmed();
  const QUrl parsed(trimmed);
  // Plain http is wrapped as well, so it reaches the provider and ends there as an error.
  if (parsed.scheme() != QLatin1String("https") && parsed.scheme() != QLatin1String("http")) return trimmed;
  return QStringLiteral("image://artwork/") + QString::fromUtf8(QUrl::toPercentEncoding(trimmed));
}

struct ArtworkImageProvider::Shared {
  std::shared_ptr<async::LoopHandle> loop;
  std::function<std::shared_ptr<network::HttpClient>()> makeClient;
  std::shared_ptr<network::HttpClient> client;  // loop thread only
};

namespace {

class ArtworkResponse;

// What the fetch holds of a response: Qt deletes a response it cancelled
// (on its own thread) while the fetch may still run, so the fetch finishes
// it only while it is alive.
struct ArtworkTarget {
  QMutex mutex;
  ArtworkResponse* response = nullptr;
  void finish(QImage image, QString error);
};

class ArtworkResponse : public QQuickImageResponse {
 public:
  ArtworkResponse() : target_(std::make_shared<ArtworkTarget>()) { target_->response = this; }
  ~ArtworkResponse() override {
    // Waits for a finish() running on another thread; once the pointer is cleared, later results
    // are dropped.
    QMutexLocker lock(&target_->mutex);
    target_->response = nullptr;
  }
  std::shared_ptr<ArtworkTarget> target() const { return target_; }

  QQuickTextureFactory* textureFactory() const override {
    QMutexLocker lock(&mutex_);
    return QQuickTextureFactory::textureFactoryForImage(image_);
  }
  QString errorString() const override {
    QMutexLocker lock(&mutex_);
    return error_;
  }
  // Any thread; once. `later` while Qt has not yet taken the response.
  void finish(QImage image, QString error, bool later = false) {
    {
      // The lock ends before finished() is emitted, because a directly connected slot may call
      // textureFactory() or errorString(), which take the same non-recursive mutex.
      QMutexLocker lock(&mutex_);
      image_ = std::move(image);
      error_ = std::move(error);
    }
    if (later) {
      // Queued, so the signal comes from the event loop of the response's thread, after the caller
      // has had a chance to connect.
      QMetaObject::invokeMethod(this, [this] { Q_EMIT finished(); }, Qt::QueuedConnection);
    } else {
      Q_EMIT finished();
    }
  }

 private:
  std::shared_ptr<ArtworkTarget> target_;
  mutable QMutex mutex_;
  QImage image_;
  QString error_;
};

void ArtworkTarget::finish(QImage image, QString error) {
  // Held until the response has emitted finished(), so it cannot be destroyed halfway through.
  QMutexLocker lock(&mutex);
  if (response) response->finish(std::move(image), std::move(error));
}

// Both parameters are taken by value: the coroutine frame then owns them across each suspension,
// and the client stays alive until the fetch ends.
async::Future<std::string> fetch(std::shared_ptr<network::HttpClient> client, std::string url) {
  network::HttpRequest request;
  request.url = std::move(url);
  auto response = co_await client->send(std::move(request));
  if (response.status != 200) {
    if (response.body) response.body->cancel();
    throw std::runtime_error("artwork answered " + std::to_string(response.status));
  }
  std::string bytes;
  while (auto piece = co_await response.body->read()) {
    bytes += *piece;
    // Checked after each piece, so an endless body is cut off early. Exactly kMaxArtworkBytes
    // still passes; one byte more throws.
    if (bytes.size() > kMaxArtworkBytes) {
      response.body->cancel();
      throw std::runtime_error("artwork too large");
    }
  }
  co_return bytes;
}

}  // namespace

ArtworkImageProvider::ArtworkImageProvider(async::EventLoop& loop,
                                           std::function<std::shared_ptr<network::HttpClient>()> client)
    : shared_(std::make_shared<Shared>()) {
  shared_->loop = loop.handle();
  shared_->makeClient = std::move(client);
}

ArtworkImageProvider::~ArtworkImageProvider() = default;

QQuickImageResponse* ArtworkImageProvider::requestImageResponse(const QString& id, const QSize& requestedSize) {
  auto* response = new ArtworkResponse;
  const auto url = QUrl::fromPercentEncoding(id.toUtf8());
  if (QUrl(url).scheme() != QLatin1String("https")) {
    response->finish({}, QStringLiteral("artwork is fetched over https only"), true);
    return response;
  }
  // Qt keeps the response until it reports finished; the loop only finishes it.
  const bool posted = async::EventLoop::postIfAlive(
      shared_->loop, [shared = shared_, response = response->target(), url = url.toStdString(), requestedSize] {
        // The task captures the shared state rather than the provider. The first fetch makes the
        // client and later ones reuse it.
        if (!shared->client) shared->client = shared->makeClient();
        async::detach(fetch(shared->client, url)
                          .then([response, requestedSize](const std::string& bytes) {
                            auto image = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                                                          static_cast<int>(bytes.size()));
                            if (image.isNull()) {
                              response->finish({}, QStringLiteral("artwork is no image"));
                              return;
                            }
                            // An invalid size, or one with a zero side such as 100x0, keeps the
                            // image's own size.
                            if (requestedSize.isValid() && !requestedSize.isEmpty()) {
                              // Expanding covers the requested box without cropping: an 800x600
                              // image asked for at 300x300 becomes 400x300.
                              image = image.scaled(requestedSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
                            }
                            response->finish(std::move(image), {});
                          })
                          .catchError([response](std::exception_ptr error) {
                            // Stays as the text when the exception is not a std::exception. Errors
                            // thrown by fetch(), such as a bad status or an oversized body, arrive
                            // here with their own message.
                            QString text = QStringLiteral("artwork failed");
                            try {
                              std::rethrow_exception(error);
                            } catch (const std::exception& e) {
                              text = QString::fromUtf8(e.what());
                            } catch (...) {
                            }
                            response->finish({}, text);
                          }));
      });
  if (!posted) response->finish({}, QStringLiteral("the app is closing"), true);
  return response;
}

}  // namespace yosk::widgets
