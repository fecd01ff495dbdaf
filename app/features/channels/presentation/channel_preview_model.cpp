/*
 * Bridges the channel preview controller to QML. A subscription copies each controller state into
 * state_ and emits changed(), and the status queries read that copy. Toggles travel the other way,
 * through the event loop to the controller, and come back as a new state.
 */
#include "features/channels/presentation/channel_preview_model.h"

#include "core/async/qt_event_loop.h"

namespace yosk::channels {

ChannelPreviewModel::ChannelPreviewModel(di::ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(container) {
  // fireImmediately fills state_ during construction, so the first statusFor already answers from
  // the controller's present state.
  preview_.emplace(container_.listen(
      channelPreviewControllerProvider,
      [this](const auto&, const ChannelPreviewState& next) {
        state_ = next;
        Q_EMIT changed();
      },
      {.fireImmediately = true}));
}

ChannelPreviewModel::~ChannelPreviewModel() = default;

QString ChannelPreviewModel::statusFor(const QString& channelId) const {
  switch (state_.statusFor(channelId.toStdString())) {
    case ChannelPreviewStatus::loading:
      return QStringLiteral("loading");
    case ChannelPreviewStatus::playing:
      return QStringLiteral("playing");
    case ChannelPreviewStatus::failed:
      return QStringLiteral("failed");
    case ChannelPreviewStatus::idle:
      break;
  }
  return QStringLiteral("idle");
}

bool ChannelPreviewModel::isActive(const QString& channelId) const { return state_.isActive(channelId.toStdString()); }

void ChannelPreviewModel::toggle(const QString& channelId) {
  async::QtEventLoop::dispatch([this, id = channelId.toStdString()] {
    async::detach(container_.read(channelPreviewControllerProvider.notifier())->toggle(id));
  });
}

}  // namespace yosk::channels
