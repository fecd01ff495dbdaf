#pragma once
// The setup wizard put in place of the whole UI on a host that is not
// running yet: a fresh installation (first-run setup), an interrupted setup
// or upgrade, or a configuration to rebuild. Until the app shell's routes
// exist, leaving the wizard removes it (what lies under it shows again), and
// "Add player" opens a fresh wizard for adding one.
//
// Loop thread. `engine`, `content` and `container` must outlive the mount.
#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include <memory>
#include <string>

#include "core/di/di.h"
#include "features/playback_host/presentation/setup/host_setup_screen_model.h"

class QQmlEngine;

namespace yosk::playback_host {

class HostSetupMount {
 public:
  // None when the host is running (nothing to set up) or the screen does not load.
  static std::unique_ptr<HostSetupMount> mountIfNeeded(QQmlEngine& engine, QQuickItem* content,
                                                       di::ProviderContainer& container);
  HostSetupMount(QQmlEngine& engine, QQuickItem* content, di::ProviderContainer& container);
  ~HostSetupMount();
  HostSetupMount(const HostSetupMount&) = delete;
  HostSetupMount& operator=(const HostSetupMount&) = delete;

  bool shown() const { return !item_.isNull(); }
  const std::string& lastDestination() const { return lastDestination_; }

 private:
  bool show(HostSetupPurpose purpose);
  void hide();
  void navigate(const std::string& path);

  QQmlEngine& engine_;
  QPointer<QQuickItem> content_;
  di::ProviderContainer& container_;
  std::unique_ptr<HostSetupScreenModel> model_;
  QPointer<QQuickItem> item_;
  std::string lastDestination_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace yosk::playback_host
