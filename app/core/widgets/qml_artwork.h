#pragma once
// Cover artwork for the screens, fetched through the app's own HTTP client
// (its trusted roots, its time-outs) rather than the QML engine's network
// access. CoverArt asks for "image://artwork/<URI-encoded https URL>";
// anything but https, a failed fetch, a body over kMaxArtworkBytes or bytes
// that are no image answer an error, and the cover keeps its gradient.
//
// Threads: Qt calls requestImageResponse on its image reader thread; the
// fetch is posted to the app's loop (the client is loop-only) and the
// response is finished from there.
#include <QQuickAsyncImageProvider>

#include <cstddef>
#include <functional>
#include <memory>

namespace yosk::network {
class HttpClient;
}
namespace yosk::async {
class EventLoop;
}

namespace yosk::widgets {

inline constexpr std::size_t kMaxArtworkBytes = 8u << 20;

// "image://artwork/..." for an https address; other addresses unchanged.
QString artworkImageSource(const QString& url);

class ArtworkImageProvider : public QQuickAsyncImageProvider {
 public:
  // `client` is made on the loop at the first fetch.
  ArtworkImageProvider(async::EventLoop& loop, std::function<std::shared_ptr<network::HttpClient>()> client);
  ~ArtworkImageProvider() override;

  QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace yosk::widgets
