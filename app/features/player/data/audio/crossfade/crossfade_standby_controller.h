#pragma once
// Prepares the queue successor on the second deck, silent, and holds it as a
// reservation until the coordinator takes or releases it. A generation
// counter, not a lock, orders the work: whatever a preparation produced after
// a release, take or cancel is dropped. Nothing here raises; failures are
// logged under "player.crossfade". Loop thread only; held by shared_ptr.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/logging/app_logger.h"
#include "features/player/data/audio/crossfade/crossfade_contracts.h"
#include "features/player/data/audio/crossfade/dual_deck_session.h"

namespace yosk::player {

class CrossfadeStandbyController : public std::enable_shared_from_this<CrossfadeStandbyController> {
 public:
  static constexpr const char* kLogTag = "player.crossfade";
  // The engine's standby source preparation.
  using PrepareSource = std::function<async::Future<std::shared_ptr<PreparedSourceLease>>(
      const PlayerTrack& track, std::int64_t queueGeneration, std::shared_ptr<PreparationCancellation> cancellation)>;
  // The cache reconciliation readiness.
  using Readiness = std::function<async::Future<void>()>;
  // The coordinator's test that this track is still the wanted successor.
  using StillWanted = std::function<bool(const PlayerTrack&)>;
  // The coordinator's announcement check.
  using Announce = std::function<void()>;

  static std::shared_ptr<CrossfadeStandbyController> create(std::shared_ptr<DualDeckSession> decks,
                                                            PrepareSource prepareSource, Readiness readiness,
                                                            StillWanted stillWanted, Announce announce,
                                                            logging::ScopedAppLogger logger);

  // Starts a preparation unless one is in flight or something is reserved
  // (or the controller is off or disposed).
  void requestPreparation(const PlayerTrack& track, std::int64_t queueGeneration);
  // requestPreparation, then the preparation in flight (or a completed future).
  async::Future<void> prepare(const PlayerTrack& track, std::int64_t queueGeneration);
  // The reservation is for that track.
  bool holds(const std::string& trackId) const;
  // holds, or the preparation in flight is for that track.
  bool targets(const std::string& trackId) const;
  // Rewrites queueGeneration of the reservation and of the pending preparation.
  void revalidate(std::int64_t queueGeneration);
  // Whether revalidate(queueGeneration) would change nothing.
  bool validFor(std::int64_t queueGeneration) const;
  // Hands the reservation over when it is for that track: the caller owns
  // the deck in its standby role and the lease. Otherwise null.
  std::shared_ptr<StandbyReservation> take(const std::string& trackId);
  // Invalidates and cancels the preparation in flight; keeps the reservation.
  void cancelPreparation();
  // Cancels, waits for the preparation in flight, then stops the reserved
  // deck, frees its role and disposes its lease.
  async::Future<void> release();
  async::Future<void> dispose();

  const std::shared_ptr<StandbyReservation>& reservation() const { return reservation_; }
  bool hasPreparationInFlight() const { return inFlight_.has_value(); }
  const std::optional<PendingPreparation>& pending() const { return pending_; }
  // Readiness failed: no preparation for the life of the engine.
  bool isOff() const { return off_; }

 private:
  CrossfadeStandbyController(std::shared_ptr<DualDeckSession> decks, PrepareSource prepareSource, Readiness readiness,
                             StillWanted stillWanted, Announce announce, logging::ScopedAppLogger logger);

  // The preparation steps; `self` keeps the controller for their duration.
  static async::Future<void> runPreparation(std::shared_ptr<CrossfadeStandbyController> self, PlayerTrack track,
                                            std::uint64_t generation,
                                            std::shared_ptr<PreparationCancellation> cancellation);
  static async::Future<void> install(std::shared_ptr<CrossfadeStandbyController> self,
                                     std::shared_ptr<PlaybackAudioDeck> deck,
                                     std::shared_ptr<PreparedSourceLease> lease, PlayerTrack track,
                                     std::uint64_t generation);
  static async::Future<void> releaseNow(std::shared_ptr<CrossfadeStandbyController> self);
  // Not disposed, still the current generation, and the coordinator still wants the track.
  bool wanted(std::uint64_t generation, const PlayerTrack& track) const;
  // Runs `action` and waits; a failure is logged as "<step> failed" and goes no further.
  async::Future<void> quietly(std::string step, std::function<async::Future<void>()> action);
  std::int64_t pendingQueueGeneration(std::int64_t fallback) const;

  async::EventLoop* loop_;
  std::shared_ptr<DualDeckSession> decks_;
  PrepareSource prepareSource_;
  Readiness readiness_;
  StillWanted stillWanted_;
  Announce announce_;
  logging::ScopedAppLogger logger_;
  std::shared_ptr<StandbyReservation> reservation_;
  std::optional<async::Future<void>> inFlight_;
  std::shared_ptr<PreparationCancellation> cancellation_;
  std::optional<PendingPreparation> pending_;
  std::uint64_t generation_ = 0;
  bool ready_ = false;
  bool off_ = false;
  bool disposed_ = false;
};

}  // namespace yosk::player
