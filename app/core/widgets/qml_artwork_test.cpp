// The artwork provider over a scripted HTTP client on the virtual clock: an
// https image arrives as an image, and a plain-http address, an error
// status, a body over the size limit or bytes that are no image each end in
// an error (the cover keeps its gradient).
#include "core/widgets/qml_artwork.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QQuickTextureFactory>
#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/network/testing/fake_http_client.h"
#include "core/widgets/testing/gui_test_support.h"

namespace yosk::widgets {
namespace {

std::string pngBytes() {
  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

class ArtworkProviderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::guiTestApp(); }

  // Asks for `url` and runs the loop; the response, finished or not.
  std::unique_ptr<QQuickImageResponse> request(const QString& url) {
    const auto source = artworkImageSource(url);
    const QString prefix = "image://artwork/";
    std::unique_ptr<QQuickImageResponse> response(
        source.startsWith(prefix) ? provider.requestImageResponse(source.mid(prefix.size()), {}) : nullptr);
    finished = false;
    if (response) QObject::connect(response.get(), &QQuickImageResponse::finished, [this] { finished = true; });
    loop.runUntilIdle();
    return response;
  }

  async::ManualEventLoop loop;
  std::shared_ptr<network::testing::FakeHttpClient> client = std::make_shared<network::testing::FakeHttpClient>();
  ArtworkImageProvider provider{loop, [this] { return std::static_pointer_cast<network::HttpClient>(client); }};
  bool finished = false;
};

TEST_F(ArtworkProviderTest, SourcesOnlyForWebAddresses) {
  EXPECT_EQ(artworkImageSource(" https://a.b/c d.png "), "image://artwork/https%3A%2F%2Fa.b%2Fc%20d.png");
  EXPECT_EQ(artworkImageSource("qrc:/assets/x.png"), "qrc:/assets/x.png");
  EXPECT_EQ(artworkImageSource("file:///tmp/x.png"), "file:///tmp/x.png");
}

TEST_F(ArtworkProviderTest, AnHttpsImageArrivesThroughTheClient) {
  auto response = request("https://cdn.test/art/1.png");
  ASSERT_EQ(client->exchanges.size(), 1u);
  EXPECT_EQ(client->last().request.url, "https://cdn.test/art/1.png");
  EXPECT_EQ(client->last().request.method, "GET");
  client->last().reply(200, {}, pngBytes());
  loop.runUntilIdle();
  ASSERT_TRUE(finished);
  EXPECT_TRUE(response->errorString().isEmpty());
  std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
  EXPECT_EQ(texture->image().size(), QSize(8, 6));
}

TEST_F(ArtworkProviderTest, EveryFailureIsAnError) {
  const struct {
    const char* name;
    int status;
    std::string body;
  } cases[] = {
      {"not found", 404, "missing"},
      {"not an image", 200, "<html>"},
      {"too large", 200, std::string(kMaxArtworkBytes + 1, 'x')},
  };
  for (const auto& c : cases) {
    auto response = request("https://cdn.test/art.png");
    client->last().reply(c.status, {}, c.body);
    loop.runUntilIdle();
    EXPECT_TRUE(finished) << c.name;
    EXPECT_FALSE(response->errorString().isEmpty()) << c.name;
  }
  const auto before = client->exchanges.size();
  auto plain = request("http://cdn.test/art.png");
  QCoreApplication::processEvents();  // the refusal is reported on the next turn
  EXPECT_TRUE(finished);
  EXPECT_FALSE(plain->errorString().isEmpty());
  EXPECT_EQ(client->exchanges.size(), before);
}

}  // namespace
}  // namespace yosk::widgets
