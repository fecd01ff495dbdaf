/*
 * Puts the setup wizard over the content item while the host is not running, and takes it away
 * when the wizard navigates elsewhere. Showing creates the model first and then the QML screen
 * bound to it; hiding deletes them in the opposite order. Navigation arrives as a signal from the
 * model, so the removal is posted to the event loop, guarded by a shared flag that the destructor
 * clears.
 */
#include "features/playback_host/presentation/setup/host_setup_mount.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <cstdio>

#include "core/async/event_loop.h"
#include "core/logging/app_logger.h"
#include "core/widgets/qml_module.h"

namespace yosk::playback_host {

namespace {
constexpr const char* kTag = "playback_host.setup";
}

std::unique_ptr<HostSetupMount> HostSetupMount::mountIfNeeded(QQmlEngine& engine, QQuickItem* content,
                                                              di::ProviderContainer& container) {
  const auto snapshot = container.read(hostPresentationPortProvider)->snapshot();
  if (std::holds_alternative<HostSurfaceRunning>(snapshot.surface)) return nullptr;
  auto mount = std::make_unique<HostSetupMount>(engine, content, container);
  if (!mount->show(HostSetupPurpose::initial)) return nullptr;
  return mount;
}

HostSetupMount::HostSetupMount(QQmlEngine& engine, QQuickItem* content, di::ProviderContainer& container)
    : engine_(engine), content_(content), container_(container) {}

// Posted tasks hold their own reference to the flag, so they can still read it after the mount is
// gone and return before touching its members.
HostSetupMount::~HostSetupMount() {
  *alive_ = false;
  hide();
}

bool HostSetupMount::show(HostSetupPurpose purpose) {
  installHostSetupQml(engine_);
  model_ = std::make_unique<HostSetupScreenModel>(container_, widgets::qmlLocalizations(), purpose);
  QObject::connect(model_.get(), &HostSetupScreenModel::navigateRequested, model_.get(),
                   [this](const QString& path) { navigate(path.toStdString()); });
  QQmlComponent component(&engine_, QUrl("qrc:/qt/qml/Yosk/HostSetup/HostSetupScreen.qml"));
  QObject* object = component.createWithInitialProperties({{"setup", QVariant::fromValue(model_.get())}});
  auto* item = qobject_cast<QQuickItem*>(object);
  // The component may yield null or an object that is no item; deleting object covers both, as
  // deleting null does nothing.
  if (!item || !content_) {
    logging::Log::error(kTag, "the setup screen did not load: " + component.errorString().toStdString());
    delete object;
    model_.reset();
    return false;
  }
  // Keeps the QML engine from collecting the item, which hide() deletes.
  QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
  item->setParentItem(content_);
  auto follow = [item, content = content_] {
    if (content) item->setSize(content->size());
  };
  // With the item as context, Qt drops these connections when the item is deleted, so follow never
  // sees a dangling item.
  QObject::connect(content_, &QQuickItem::widthChanged, item, follow);
  QObject::connect(content_, &QQuickItem::heightChanged, item, follow);
  follow();
  item_ = item;
  logging::Log::info(kTag, "the setup wizard is shown for " + hostSetupPurposeName(purpose));
  return true;
}

void HostSetupMount::hide() {
  // The screen goes first because its bindings read the model.
  delete item_.data();
  model_.reset();
}

void HostSetupMount::navigate(const std::string& path) {
  lastDestination_ = path;
  logging::Log::info(kTag, "the setup wizard leaves for " + path);
  // Later: the signal's sender is the model about to go. The wizard for
  // adding a player starts once the old controller is disposed.
  async::EventLoop::current().post([this, alive = alive_, path] {
    if (!*alive) return;
    hide();
    if (path == kHostAddDeviceRoute) {
      async::EventLoop::current().post([this, alive] {
        if (*alive) show(HostSetupPurpose::addDevice);
      });
    }
  });
}

}  // namespace yosk::playback_host
