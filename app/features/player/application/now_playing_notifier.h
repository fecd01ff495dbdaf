#pragma once
// The player's now-playing state and the one object that drives its audio
// engine: it builds the first selection (stored queue, resume point or the
// service's first channel), plays the selection through the engine, follows
// the engine's nine streams, publishes the queue projection (it is its only
// publisher), records plays and the queue, and answers the operations of the
// screens, the schedule, stations and support sessions.
//
// Playback-time failures (a stall, a slot denial, dead tracks) are the
// state's `error`; only a failed first build is the asynchronous error, so
// the player stays pausable. The notifier reads its dependencies and never
// rebuilds. Loop thread only.
#include <chrono>
#include <functional>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/serial_queue.h"
#include "core/async/stream.h"
#include "core/di/di.h"
#include "core/logging/app_logger.h"
#include "features/player/data/audio/engine/playback_engine.h"
#include "features/player/data/queue/pending_playhead_restore.h"
#include "features/player/domain/player_state.h"
#include "features/player/domain/player_track.h"
#include "features/player/domain/queue_order.h"
#include "features/player/domain/support_playback_command.h"

namespace yosk::player {

struct NowPlayingQueue {
  // The effective order.
  std::vector<PlayerTrack> tracks;
  std::optional<std::size_t> currentIndex;
  bool operator==(const NowPlayingQueue&) const = default;
};

struct NowPlaying {
  std::optional<PlayerTrack> track;
  // The engine position at the last publication; published again only when
  // its whole second changes.
  Micros position{0};
  std::optional<Micros> duration;
  PlaybackIntent intent = PlaybackIntent::paused;
  PlaybackProcessingState processing = PlaybackProcessingState::idle;
  bool isAudible = false;
  NowPlayingQueue queue;
  std::string channelId;
  std::string channelName;
  bool isStationContext = false;
  // The error during playback (a stall, a slot denial, dead tracks).
  std::exception_ptr error;
  bool operator==(const NowPlaying&) const = default;
};

// settled(): the value when neither loading, refreshing nor an error.
using NowPlayingAsyncValue = di::AsyncValue<NowPlaying>;

// What the schedule's slot applier drives.
class ScheduledSlotPlayer {
 public:
  struct ApplyOptions {
    bool reseat = false;
    // Given: the start uses it instead of asking for a slot.
    std::optional<PlaybackSlotAdmission> slotAdmission;
    PlaybackIntent startIntent = PlaybackIntent::playing;
  };

  virtual ~ScheduledSlotPlayer() = default;
  virtual std::optional<async::Future<void>> pendingRestore() const = 0;
  virtual bool isPlaying() const = 0;
  virtual std::string currentChannelId() const = 0;
  virtual async::Future<void> applyResolvedChannel(PlaybackContext context, ApplyOptions options) = 0;
  virtual void adoptQueueOrder(std::vector<PlayerTrack> tracks) = 0;
  virtual void markScheduleChannelSource(const std::string& channelId, const std::string& scheduleEntryKey) = 0;
  virtual void ensurePlaying() = 0;
  virtual void pause() = 0;
};

class NowPlayingNotifier : public di::AsyncNotifier<NowPlaying>,
                           public ScheduledSlotPlayer,
                           public std::enable_shared_from_this<NowPlayingNotifier> {
 public:
  static constexpr const char* kLogTag = "player.nowPlaying";
  static constexpr Micros kPlayReportThreshold = std::chrono::seconds(15);
  static constexpr std::chrono::seconds kStallTimeout{25};
  static constexpr std::chrono::seconds kRepeatedStallDelay{60};
  static constexpr std::chrono::seconds kStorageRetryDelay{30};
  static constexpr int kDeadTrackLimit = 20;
  // 2, 4, 8, 16 s, then every 30 s.
  static std::chrono::seconds loadRetryDelay(int attempt);

  explicit NowPlayingNotifier(RandomIndex random = systemRandomIndex());
  ~NowPlayingNotifier() override;

  async::Future<NowPlaying> build() override;

  // --- Getters ---
  std::optional<async::Future<void>> pendingRestore() const override;
  // The followed context's channel id, "" without one.
  std::string currentChannelId() const override;
  // Completes when every support command queued so far has finished.
  async::Future<void> supportOperationTail() const { return supportChain_.tail(); }
  bool isPlaying() const override;
  // One event per change of the selected track within a context.
  async::Stream<PlayerTransitionEvent> transitionEvents() { return transitions_.stream(); }

  // --- Operations ---
  void pause() override;
  void resume();
  void togglePlay();
  void ensurePlaying() override;
  void next();
  void previous();
  void seek(Micros position);
  void selectQueueIndex(std::size_t index);
  void cycleLoopMode();
  void toggleShuffle();
  // Virtual so that the host's tests can stand in for the engine.
  virtual async::Future<bool> startWhenEngineReady();
  void setVolume(int percent);
  async::Future<void> setLoopMode(VenueLoopMode mode);
  async::Future<void> setShuffle(bool enabled);
  void playContext(PlaybackContext context, std::size_t startIndex = 0);
  async::Future<void> applyResolvedChannel(PlaybackContext context, ApplyOptions options) override;
  async::Future<void> applyResolvedChannel(PlaybackContext context) { return applyResolvedChannel(std::move(context), {}); }
  void adoptQueueOrder(std::vector<PlayerTrack> tracks) override;
  async::Future<void> applyRemoteChannel(std::string channelId);
  void onConnectivityRestored();
  void markManualChannelSource();
  void markScheduleChannelSource(const std::string& channelId, const std::string& scheduleEntryKey) override;
  async::Future<PlayerAudioMaintenanceSnapshot> closeAndDrainForAudioClear();
  void reopenAdmissionAfterAudioClear();
  async::Future<SupportPlaybackApplicationOutcome> applySupportPlaybackCommand(SupportPlaybackCommand command);
  // Paused, engine paused, timers cancelled; the context stays.
  void halt();
  // Unpairing: halt, end the slot, forget the context and what was stored.
  async::Future<void> resetForUnpair();

 private:
  struct StartResult {
    bool started = false;
    std::exception_ptr denial;
  };
  enum class Refusal { none, output };

  async::Future<NowPlaying> buildFirstSelection();
  void bindEngine(std::shared_ptr<PlaybackEngine> engine);
  AudioEngineMaintenancePort* port() const;

  // Selection and publication.
  void applyContext(PlaybackContext context, std::size_t startIndex);
  void select(std::size_t index, std::optional<PlayerTransitionCause> cause);
  void publish();
  void publishProjection();
  NowPlaying snapshotState() const;
  // The state's isAudible, without building the state (asked at every position).
  bool audible() const;
  void armStallTimer(async::Duration delay);
  bool outputLost() const;
  bool refusedForOutput(const std::string& operation);
  bool ready() const;
  const PlayerTrack* currentTrack() const { return order_.current(); }
  PlayerPlaybackOptions options() const;

  // The play protocol.
  async::Future<StartResult> startSelected(std::optional<PlaybackSlotAdmission> admission);
  void startDetached(const std::string& what);
  // The slot: a transient answer marks the channel's service out of reach,
  // any other answer for it clears the mark.
  void noteSlotAnswer(const std::string& channelId, const PlaybackSlotAdmission& admission);
  void onSlotDenied(const std::string& channelId, std::exception_ptr error);
  void askForSlotAside(const std::string& channelId);
  void userSelect(std::size_t index, PlayerTransitionCause cause);
  void reloadAtLastPosition();
  void onLoadFailure(std::int64_t epoch, std::exception_ptr error);
  void deadTrack(std::exception_ptr error);
  void scheduleRetry(std::chrono::seconds delay, bool retryable);
  // Whether the cache holds the track (a download included).
  bool cached(const std::string& trackId) const;
  // After the current track, wrapping: the first other one the cache holds,
  // unless the current one is cached itself.
  std::optional<std::size_t> nextCachedIndex() const;
  void cancelTimers();
  void applyEngineVolume();
  // Engine calls that a rebinding engine refuses synchronously: logged, never thrown.
  void applyEngineIntent(PlaybackIntent intent);
  void pauseEngine(const std::string& what);

  // Engine events.
  void onSnapshot(const EnginePlaybackSnapshot& snapshot);
  void onPosition(Micros position);
  void onDuration(std::optional<Micros> duration);
  void onCompletion(const EngineTrackCompletion& completion);
  void onFailure(const EngineTrackFailure& failure);
  void onTransitionDue(const CrossfadeTransitionDue& due);
  void onMediaAction(PlayerMediaAction action);
  void onOutputLost();

  // Plays and the stall watchdog.
  void reportPlayIfDue(bool completed);
  void updateWatchdog(bool progressed = false);
  void onStall();

  // Support commands.
  async::Future<SupportPlaybackApplicationOutcome> runSupportCommand(SupportPlaybackCommand command);

  // Every change of the intent; a kept one is the venue's and is stored, so
  // that a player that was playing plays on after a restart.
  void setIntent(PlaybackIntent intent, bool keep);
  void keepIntent(PlaybackIntent intent);
  // Once the engine is ready, unless the intent changed since the build.
  void playOnAfterRestart();

  void detachLogged(async::Future<void> future, std::string what);

  RandomIndex random_;
  std::optional<logging::ScopedAppLogger> logger_;
  bool built_ = false;
  bool disposed_ = false;
  bool admissionOpen_ = true;

  // What is followed and selected.
  bool hasContext_ = false;
  PlaybackContext context_;
  PlayerQueueOrder order_;
  std::int64_t epoch_ = 0;
  std::int64_t epochCounter_ = 0;
  // Raised by a change of the selection, not by a reload of it.
  std::int64_t selectionSerial_ = 0;
  std::int64_t projectionGeneration_ = 0;
  // Raised whenever a context is applied.
  std::int64_t contextSerial_ = 0;

  // The published state's parts.
  PlaybackIntent intent_ = PlaybackIntent::paused;
  std::int64_t intentSerial_ = 0;
  // The intent in the preferences: read by the build, written when a kept one changes.
  std::optional<PlaybackIntent> keptIntent_;
  PlaybackProcessingState processing_ = PlaybackProcessingState::idle;
  Micros position_{0};
  // While an announced transition commits, the engine may already report the
  // incoming deck: the outgoing track's playhead stays as it was for its play.
  bool committingTransition_ = false;
  std::optional<Micros> duration_;
  std::exception_ptr error_;
  std::optional<EnginePlaybackSnapshot> engineSnapshot_;
  bool loadPending_ = false;
  bool waitingForOutput_ = false;
  // The channel whose last slot request went unanswered: its starts do not wait for the next.
  std::string slotUnreachableFor_;
  bool slotAskedAside_ = false;

  std::shared_ptr<PlaybackEngine> engine_;
  std::vector<async::Subscription> engineSubscriptions_;
  std::optional<async::Promise<void>> restore_;
  // Completes when the first build ended, with data or an error.
  async::Promise<void> firstBuild_;
  PendingPlayheadRestore pendingPlayhead_;
  async::Promise<void> engineReady_;
  bool engineSeen_ = false;

  // Load retries, dead tracks, stalls.
  async::Timer retryTimer_;
  bool retryWaitsForConnectivity_ = false;
  int retryAttempt_ = 0;
  int consecutiveDeadTracks_ = 0;
  async::Timer stallTimer_;
  // Audible progress moves this on; the timer, when it fires early, waits out the rest.
  async::MonoTime stallDue_{};
  async::Timer stallReloadTimer_;
  std::int64_t stallSelection_ = -1;
  int stallsOfSelection_ = 0;
  Micros stallPosition_{-1};

  // Play reporting of the current epoch.
  bool playReported_ = false;
  std::optional<std::chrono::system_clock::time_point> playStartedAt_;

  async::StreamController<PlayerTransitionEvent> transitions_ =
      async::StreamController<PlayerTransitionEvent>::broadcast(true);
  async::SerialQueue supportChain_;
  std::optional<async::Future<PlayerAudioMaintenanceSnapshot>> drain_;
};

inline const auto nowPlayingNotifierProvider = di::AsyncNotifierProvider<NowPlayingNotifier>("nowPlayingNotifierProvider");

// True while the player's intent is playing.
extern const di::Provider<bool> venuePlaybackActiveProvider;
// The queue in effective order with the current track id.
extern const di::Provider<PlayerQueueView> nowPlayingQueueProvider;

// Halts the player when its notifier exists, then ends the playback session
// within 3 seconds; failures are logged under "device.logout", never raised.
async::Future<void> haltPlaybackAndReleaseSlot(di::Ref ref);

// What else an unpairing resets; the station and the issue display are
// called here once they exist in the player runtime.
struct UnpairResetHooks {
  std::function<async::Future<void>(di::Ref)> clearStation;
  std::function<void(di::Ref)> resetIssueDisplay;
};
inline const auto unpairResetHooksProvider =
    di::Provider<UnpairResetHooks>("unpairResetHooksProvider", [](di::Ref) { return UnpairResetHooks{}; });

// Resets the player's playback when its pairing or device token goes away
// after having been set. Started eagerly, first in a player container.
extern const di::Provider<bool> stopPlaybackOnUnpairProvider;

}  // namespace yosk::player
