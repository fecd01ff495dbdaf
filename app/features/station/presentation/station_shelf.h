#pragma once
// The "Radio" shelf of the explore page outside its drawing: what the shelf
// shows for the station list, which card is selected (the controller's
// station while it has not stopped), the card's height for a text scale,
// and starting a station through the player's local-action runner. Loop
// thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/logging/app_logger.h"
#include "core/widgets/cover_gradient.h"
#include "features/station/application/station_playback_controller.h"
#include "features/station/domain/station_summary.h"

namespace yosk::station {

struct StationCardView {
  std::string id;
  std::string name;
  std::string description;  // trimmed
  std::string artworkUrl;
  bool radioIcon = false;   // no artwork: the icon over the gradient
  widgets::CoverGradient cover = widgets::CoverGradient::cafe;
  bool selected = false;
  bool operator==(const StationCardView&) const = default;
};

struct StationShelfView {
  enum class Body { placeholders, hidden, cards };
  Body body = Body::placeholders;
  std::vector<StationCardView> cards;
  bool operator==(const StationShelfView&) const = default;
};

StationShelfView stationShelfView(const di::AsyncValue<std::vector<StationSummary>>& stations,
                                  const StationPlaybackState& playing);

// The 168-point picture, the gaps, two lines of the name and one of the
// description at their line heights, up to the next whole point.
double stationCardHeight(double textScale);

// Starts a station on the player; the default goes through the local-action
// runner to StationPlaybackController::play.
using StationPlayLauncher = std::function<async::Future<void>(std::string)>;
extern const di::Provider<StationPlayLauncher> stationPlayLauncherProvider;

// The controller's state as the station screens read it.
extern const di::Provider<StationPlaybackState> stationShownStateProvider;

class StationShelf {
 public:
  // `unavailable` shows the notice after a failed start (while the shelf lives).
  StationShelf(di::ProviderContainer& container, logging::ScopedAppLogger logger, std::function<void()> unavailable,
               std::function<void()> changed);
  ~StationShelf() { *alive_ = false; }

  const StationShelfView& view() const { return view_; }
  // The banner of an unpublished station: shown while the station stopped.
  bool stopped() const { return stopped_; }
  async::Future<void> play(std::string stationId);

 private:
  void rebuild();

  di::ProviderContainer& container_;
  logging::ScopedAppLogger logger_;
  std::function<void()> unavailable_;
  std::function<void()> changed_;
  StationShelfView view_;
  bool stopped_ = false;
  std::vector<di::ProviderSubscription> subscriptions_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace yosk::station
