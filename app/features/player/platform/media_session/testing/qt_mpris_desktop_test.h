#pragma once
// The desktop side of an MPRIS test: a private session bus and a Qt
// application for the whole suite, a "desktop" client connection per test,
// and its calls to the player's bus name.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <cstdlib>
#include <functional>
#include <memory>

#include "features/player/platform/media_session/testing/private_session_bus.h"
#include "testing/time_scale.h"

namespace yosk::player::testing {

inline const QString kMprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
inline const QString kMprisRoot = QStringLiteral("org.mpris.MediaPlayer2");
inline const QString kMprisPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
inline const QString kDBusProperties = QStringLiteral("org.freedesktop.DBus.Properties");
inline const QString kMprisName = QStringLiteral("org.mpris.MediaPlayer2.yosk_zuv");

// Runs the Qt loop until `done` holds or five seconds (stretched in a
// sanitizer build) have passed.
inline bool spinUntil(const std::function<bool()>& done) {
  const auto limit = yosk::testing::scaled(std::chrono::seconds(5)).count();
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done() && elapsed.elapsed() < limit) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

class MprisDesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = new PrivateSessionBus();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
    static int argc = 1;
    static char arg0[] = "mpris_test";
    static char* argv[] = {arg0, nullptr};
    app_ = new QCoreApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
    delete bus_;
    bus_ = nullptr;
  }

  void connectDesktop() {
    client = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QString::fromStdString(bus_->address()), QStringLiteral("desktop")));
    ASSERT_TRUE(client->isConnected());
  }
  void disconnectDesktop() {
    client.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
  }

  QDBusMessage callOn(const QString& service, const QString& iface, const QString& member,
                      const QList<QVariant>& args = {}) {
    auto message = QDBusMessage::createMethodCall(service, kMprisPath, iface, member);
    message.setArguments(args);
    QDBusPendingCallWatcher watcher(client->asyncCall(message, 5000));
    spinUntil([&] { return watcher.isFinished(); });
    return watcher.reply();
  }
  // A property's value, or an invalid QVariant when the call failed.
  QVariant propertyOf(const QDBusMessage& reply) {
    if (reply.arguments().isEmpty()) return {};
    return reply.arguments().at(0).value<QDBusVariant>().variant();
  }

  static inline PrivateSessionBus* bus_ = nullptr;
  static inline QCoreApplication* app_ = nullptr;
  std::unique_ptr<QDBusConnection> client;
};

}  // namespace yosk::player::testing
