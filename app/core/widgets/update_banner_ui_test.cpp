// The update banner against a release manifest served by a loopback HTTP
// server, through the real Qt Network client, drawn offscreen.
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include "core/async/qt_event_loop.h"
#include "core/theme/qml_theme.h"
#include "core/update/testing/fake_update_http_client.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "core/widgets/testing/gui_test_support.h"
#include "core/widgets/update_banner_model.h"

namespace yosk::widgets {
namespace {

using testing::waitUntil;

// Answers every request with one fixed body and remembers the paths asked.
class ManifestServer : public QObject {
 public:
  explicit ManifestServer(QByteArray body, int status = 200) : body_(std::move(body)), status_(status) {
    // Port 0 lets the system pick a free port, which baseUrl() then reports.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      // Empties the queue, so connections that arrived together are all hooked up.
      while (auto* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          request_ += socket->readAll();
          // A request may come in pieces, so bytes gather until the blank line that ends the
          // headers. The buffer belongs to the server, not the socket, so requests are expected
          // one at a time.
          if (!request_.contains("\r\n\r\n")) return;
          // The request line "GET /yosk-zuv/manifest.json HTTP/1.1" split at spaces has the path
          // at index 1.
          paths.push_back(request_.split(' ').value(1));
          const QByteArray reason = status_ == 200 ? "OK" : "Not Found";
          socket->write("HTTP/1.1 " + QByteArray::number(status_) + " " + reason +
                        "\r\nContent-Type: application/json\r\nContent-Length: " +
                        QByteArray::number(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_);
          // Closes only after the pending bytes are written, so the reply is not cut short.
          socket->disconnectFromHost();
          request_.clear();
        });
        // deleteLater, since the socket is still emitting this signal.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()); }
  // Paths in order of arrival; their number also tells how many requests were made.
  std::vector<QByteArray> paths;

 private:
  QTcpServer server_;
  QByteArray body_;
  int status_;
  QByteArray request_;
};

// A manifest with a single linux entry. The address is fixed because the click test compares it
// with what the launcher recorded.
QByteArray manifest(const std::string& version) {
  return QByteArray::fromStdString(R"({"linux":{"version":")" + version +
                                   R"(","url":"https://127.0.0.1/yosk-zuv/yosk-zuv.tar.gz"}})");
}

// Holds everything one case needs, from the event loop to the window. show() builds the chain and
// TearDown() takes it apart in reverse, as later parts refer to earlier ones.
class UpdateBannerUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::guiTestApp(); }

  // Runs the check against `server`, shows the banner; returns its item.
  QQuickItem* show(ManifestServer& server) {
    // Must precede the loading of the QML below, which imports Yosk.Widgets.
    installYoskQml(engine_);
    // The real default client (Qt Network) against the loopback "release host".
    container_ = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        update::releaseHostProvider.overrideWithValue(
            update::ReleaseHost::resolve(server.baseUrl().c_str()))});
    model_ = std::make_unique<UpdateBannerModel>(*container_, launcher_, qmlLocalizations());
    // A handle on the check that the model listens to, so the test can wait for its end even when
    // no banner appears.
    check_ = std::make_unique<async::Future<std::optional<update::UpdateManifestEntry>>>(
        container_->read(update::updateCheckProvider.future()));
    QQmlComponent component(&engine_);
    component.setData(R"(
      import QtQuick
      import Yosk.Widgets
      Window {
        required property var bannerModel
        width: 800; height: 80; visible: true
        UpdateBanner { objectName: "banner"; width: parent.width; model: bannerModel }
      })",
                      QUrl("qrc:/test/BannerTest.qml"));
    // bannerModel is a required property, so it has to be set at creation.
    window_.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
        {{"bannerModel", QVariant::fromValue(static_cast<QObject*>(model_.get()))}})));
    EXPECT_NE(window_, nullptr) << component.errorString().toStdString();
    if (!window_) return nullptr;
    EXPECT_TRUE(waitUntil([&] { return check_->isCompleted(); }));
    // Gives the model and the bindings a turn of the event loop to take in the result. Tests that
    // expect no banner have no condition to wait for and depend on this.
    QTest::qWait(20);
    return window_->findChild<QQuickItem*>("banner");
  }
  QQuickItem* child(QQuickItem* banner, const char* name) {
    return banner->findChild<QQuickItem*>(name);
  }
  void click(QQuickItem* item) {
    QTest::mouseClick(window_.get(), Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  }

  async::QtEventLoop loop_;
  QQmlEngine engine_;
  update::testing::RecordingUrlLauncher launcher_;
  std::unique_ptr<di::ProviderContainer> container_;
  std::unique_ptr<async::Future<std::optional<update::UpdateManifestEntry>>> check_;
  std::unique_ptr<UpdateBannerModel> model_;
  std::unique_ptr<QQuickWindow> window_;

  // The window goes first because its QML is bound to the model, then the model, which refers to
  // the container. Resetting an empty pointer does nothing, so a test may call this itself before
  // gtest does.
  void TearDown() override {
    window_.reset();
    model_.reset();
    check_.reset();
    container_.reset();
  }
};

TEST_F(UpdateBannerUi, ANewerVersionShowsTheBanner) {
  // The texts object is shared by the whole process, so the locale is set explicitly here and set
  // to vi again at the end.
  qmlLocalizations().setLocale({"vi"});
  ManifestServer server(manifest("0.17.2"));
  auto* banner = show(server);
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(server.paths, std::vector<QByteArray>{"/yosk-zuv/manifest.json"});
  ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }));
  EXPECT_EQ(child(banner, "updateBannerText")->property("text").toString(),
            QString::fromUtf8("Đã có phiên bản 0.17.2"));
  EXPECT_EQ(child(banner, "updateBannerDownload")->property("text").toString(),
            QString::fromUtf8("Tải về"));
  qmlLocalizations().setLocale({"en"});  // the open banner follows at once
  EXPECT_EQ(child(banner, "updateBannerText")->property("text").toString(),
            "Version 0.17.2 is available");
  EXPECT_EQ(child(banner, "updateBannerDownload")->property("text").toString(), "Download");

  // The results are checked without a wait, so the work that download() and dismiss() dispatch
  // must have run by the time click() returns.
  click(child(banner, "updateBannerDownload"));
  EXPECT_EQ(launcher_.launched, std::vector<std::string>{"https://127.0.0.1/yosk-zuv/yosk-zuv.tar.gz"});
  click(child(banner, "updateBannerClose"));
  EXPECT_FALSE(banner->isVisible());
  EXPECT_FALSE(model_->shown());
  qmlLocalizations().setLocale({"vi"});
}

// The server answers 200 each time, so only the body can keep the banner away: a version that is
// no newer or not in three plain numbers, an array around the object, or no JSON.
TEST_F(UpdateBannerUi, NothingForAnEqualOrMalformedOffer) {
  for (const QByteArray& body : {manifest("0.17.1"), manifest("0.18"), manifest("0.17.2-rc1"),
                                 QByteArray("[") + manifest("0.17.2") + "]", QByteArray("nope")}) {
    SCOPED_TRACE(body.toStdString());
    ManifestServer server(body);
    auto* banner = show(server);
    ASSERT_NE(banner, nullptr);
    // One request proves that the check ran, so the hidden banner is not due to a missing fetch.
    EXPECT_EQ(server.paths.size(), 1u);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_FALSE(model_->shown());
    // show() replaces the container first, which would destroy it while the old model still refers
    // to it. Taking the round apart here avoids that.
    TearDown();
  }
}

// The same body shows a banner when served with 200, so the 404 alone must hide it.
TEST_F(UpdateBannerUi, NothingForAFailedRequest) {
  ManifestServer notFound(manifest("0.17.2"), 404);
  auto* banner = show(notFound);
  ASSERT_NE(banner, nullptr);
  EXPECT_FALSE(banner->isVisible());
}

}  // namespace
}  // namespace yosk::widgets
