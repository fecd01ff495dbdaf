#include "features/station/presentation/station_shelf.h"

#include <cmath>

#include "core/utils/utf16.h"
#include "features/player/presentation/screens/binding/player_screen_binding_providers.h"
#include "features/station/application/station_playback_loader.h"
#include "features/station/domain/station_clock_position.h"

namespace yosk::station {

StationShelfView stationShelfView(const di::AsyncValue<std::vector<StationSummary>>& stations,
                                  const StationPlaybackState& playing) {
  StationShelfView view;
  const auto* list = stations.value();
  if (!list) {
    view.body = stations.hasError() && !stations.isLoading() ? StationShelfView::Body::hidden
                                                             : StationShelfView::Body::placeholders;
    return view;
  }
  if (list->empty()) {
    view.body = StationShelfView::Body::hidden;
    return view;
  }
  view.body = StationShelfView::Body::cards;
  for (const auto& s : *list) {
    StationCardView card;
    card.id = s.id;
    card.name = s.name;
    card.description = utils::trim(s.description);
    card.artworkUrl = s.artworkUrl.value_or("");
    card.radioIcon = utils::trim(card.artworkUrl).empty();
    card.cover = coverForStation(s.id);
    card.selected = playing.stationId == s.id && !playing.stopReason;
    view.cards.push_back(std::move(card));
  }
  return view;
}

double stationCardHeight(double textScale) {
  return std::ceil(168.0 + 10.0 + 2 * 15.0 * textScale * 1.25 + 3.0 + 13.0 * textScale * 1.3);
}

const di::Provider<StationPlaybackState> stationShownStateProvider(
    "stationShownStateProvider", [](di::Ref ref) { return ref.watch(stationPlaybackControllerProvider); });

const di::Provider<StationPlayLauncher> stationPlayLauncherProvider(
    "stationPlayLauncherProvider", [](di::Ref ref) -> StationPlayLauncher {
      return [ref](std::string stationId) {
        auto runner = ref.read(player::localActionRunnerProvider);
        return runner->run([ref, stationId = std::move(stationId)]() {
          return ref.read(stationPlaybackControllerProvider.notifier())->play(stationId);
        });
      };
    });

StationShelf::StationShelf(di::ProviderContainer& container, logging::ScopedAppLogger logger,
                           std::function<void()> unavailable, std::function<void()> changed)
    : container_(container),
      logger_(std::move(logger)),
      unavailable_(std::move(unavailable)),
      changed_(std::move(changed)) {
  subscriptions_.push_back(container_.listen(
      stationsProvider, [this](const auto&, const di::AsyncValue<std::vector<StationSummary>>& next) {
        if (next.hasError() && !next.isLoading()) logger_.warn("station.browse", "station list failed", next.error());
        rebuild();
      }));
  subscriptions_.push_back(
      container_.listen(stationShownStateProvider, [this](const auto&, const auto&) { rebuild(); }));
  rebuild();
}

void StationShelf::rebuild() {
  const auto state = container_.read(stationShownStateProvider);
  auto next = stationShelfView(container_.read(stationsProvider), state);
  const bool stopped = state.stationId && state.stopReason;
  if (next == view_ && stopped == stopped_) return;
  view_ = std::move(next);
  stopped_ = stopped;
  if (changed_) changed_();
}

async::Future<void> StationShelf::play(std::string stationId) {
  auto alive = alive_;
  bool failed = false;
  try {
    auto starting = container_.read(stationPlayLauncherProvider)(std::move(stationId));
    co_await starting;
  } catch (...) {
    failed = true;
  }
  if (failed && *alive && unavailable_) unavailable_();
}

}  // namespace yosk::station
