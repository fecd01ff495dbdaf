#pragma once
// The channel preview as a playlist picker's rows show it: each row asks
// for its playlist's status and toggles its preview. Needs a container
// whose preview output is provided (a player's runtime). Loop thread; QML
// calls enter through QtEventLoop::dispatch.
#include <QObject>
#include <QString>

#include <optional>

#include "core/di/di.h"
#include "features/channels/application/channel_preview.h"

namespace yosk::channels {

class ChannelPreviewModel : public QObject {
  Q_OBJECT

 public:
  // The container must outlive the model; while the model lives the
  // preview does, and it stops when the model goes.
  explicit ChannelPreviewModel(di::ProviderContainer& container, QObject* parent = nullptr);
  ~ChannelPreviewModel() override;

  // "idle", "loading", "playing" or "failed".
  Q_INVOKABLE QString statusFor(const QString& channelId) const;
  Q_INVOKABLE bool isActive(const QString& channelId) const;
  Q_INVOKABLE void toggle(const QString& channelId);

 Q_SIGNALS:
  void changed();

 private:
  di::ProviderContainer& container_;
  std::optional<di::ProviderSubscription> preview_;
  ChannelPreviewState state_;
};

}  // namespace yosk::channels
