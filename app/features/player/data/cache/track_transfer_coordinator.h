#pragma once
// The host-wide arbiter of fetches into the track cache: each track is
// fetched by one owner at a time while others join its outcome, and
// background fetching yields to playback. Shared by every player; all its
// state is keyed by track and participant, never by "the current player".
//
// Granting a claim (what is wanted, port, purpose):
//  1. join the active transfer of the track when track and quality are equal, or at
//     any quality for a playback purpose (one writer per track id);
//  2. queue it when another quality of the track is active and the purpose is
//     background; when an explicitDownload meets an active transfer whose
//     effective purpose is background; when a prefetch meets any active
//     transfer or a queued claim of higher priority;
//  3. otherwise grant ownership. Playback purposes never queue.
// The queue is ordered by purpose, then arrival, and granted again from its
// head whenever something ends. A transfer whose effective purpose is
// prefetch is preempted (its cancellation requested, "preempted") when a
// playback claim becomes owner of another track or an explicitDownload waits
// behind it.
//
// An install, once started, runs to its end: cancellations and releases that
// come while it runs change nothing, and joiners see what the install did.
//
// Loop thread only. Failures at claim: StateError "track transfer
// coordinator is closed", TransferParticipantInactiveException.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/player/data/cache/transfer_participant.h"
#include "features/player/data/cache/transfer_participant_port.h"
#include "features/player/domain/audio_quality.h"
#include "gen/rpc/abort_signal.h"

namespace yosk::player::cache {

struct TransferSpec {
  std::string trackId;
  AudioQuality quality = AudioQuality::mp3128;
  bool operator==(const TransferSpec&) const = default;
};

// In priority order: a lower value wins.
enum class TransferPurpose { activePlayback, standbyPreparation, explicitDownload, prefetch };

inline bool isPlaybackPurpose(TransferPurpose purpose) {
  return purpose == TransferPurpose::activePlayback || purpose == TransferPurpose::standbyPreparation;
}

struct TransferCommitted {};
struct TransferFailed {
  std::exception_ptr error;
  std::string stackTrace;
};
struct TransferCanceled {};
using TransferOutcome = std::variant<TransferCommitted, TransferFailed, TransferCanceled>;

struct TransferClaimCanceled {};

struct TransferCoordinatorSnapshot {
  bool admissionOpen = true;
  // Tracks with an owning transfer under way.
  std::size_t activeTransfers = 0;
  std::size_t queuedClaims = 0;
  bool operator==(const TransferCoordinatorSnapshot&) const = default;
};

namespace transfer_detail {
struct Core;
struct Transfer;
struct Claim;
}  // namespace transfer_detail

// The owner's side of a transfer.
class TransferOwnership {
 public:
  const TransferSpec& wanted() const;
  TransferPurpose purpose() const;
  // Fires (with TransferSupersededException) once cancellation is requested.
  rpc::AbortSignal cancellationSignal() const;
  // The reason cancellation was requested for ("owner abandoned",
  // "preempted", "participant canceled", "coordinator closed"), or none.
  std::optional<std::string> requestedCancellation() const;

  // Runs `install` once, while the ownership may still commit, and ends the
  // transfer with its result: joiners get TransferCommitted, or TransferFailed
  // with the install's error, which commit rethrows. A superseded owner
  // (cancellation requested, participant not current, transfer ended) gets
  // TransferSupersededException and `install` does not run.
  async::Future<void> commit(std::function<async::Future<void>()> install) const;
  // Ends the transfer; joiners get TransferFailed / TransferCanceled. Nothing
  // happens once it has ended, or while its install runs.
  void releaseFailed(std::exception_ptr error, std::string stackTrace = {}) const;
  void releaseCanceled() const;

  TransferOwnership(std::shared_ptr<transfer_detail::Core> core, std::shared_ptr<transfer_detail::Transfer> transfer)
      : core_(std::move(core)), transfer_(std::move(transfer)) {}

 private:
  std::shared_ptr<transfer_detail::Core> core_;
  std::shared_ptr<transfer_detail::Transfer> transfer_;
};

// A party waiting for another owner's transfer of the track.
class TransferJoin {
 public:
  // The track and quality being fetched (a playback claim may join another quality).
  const TransferSpec& wanted() const;
  // TransferCanceled also when this join left or its participant was cancelled.
  async::Future<TransferOutcome> outcome() const;
  // Once; later calls do nothing.
  void leave() const;

  TransferJoin(std::shared_ptr<transfer_detail::Core> core, std::shared_ptr<transfer_detail::Transfer> transfer,
               std::uint64_t joinerId, async::Future<TransferOutcome> outcome)
      : core_(std::move(core)), transfer_(std::move(transfer)), joinerId_(joinerId), outcome_(std::move(outcome)) {}

 private:
  std::shared_ptr<transfer_detail::Core> core_;
  std::shared_ptr<transfer_detail::Transfer> transfer_;
  std::uint64_t joinerId_;
  async::Future<TransferOutcome> outcome_;
};

using TransferClaimResult =
    std::variant<std::shared_ptr<TransferOwnership>, std::shared_ptr<TransferJoin>, TransferClaimCanceled>;

class TransferClaimRequest {
 public:
  async::Future<TransferClaimResult> result() const { return result_; }
  // Once: withdraws a queued claim (its result is TransferClaimCanceled),
  // requests cancellation of an ownership ("owner abandoned"), leaves a join.
  void cancel();

  TransferClaimRequest(std::shared_ptr<transfer_detail::Core> core, std::shared_ptr<transfer_detail::Claim> claim,
                       async::Future<TransferClaimResult> result)
      : core_(std::move(core)), claim_(std::move(claim)), result_(std::move(result)) {}

 private:
  std::shared_ptr<transfer_detail::Core> core_;
  std::shared_ptr<transfer_detail::Claim> claim_;
  async::Future<TransferClaimResult> result_;
  bool canceled_ = false;
};

class TrackTransferCoordinator {
 public:
  static constexpr const char* kLogTag = "player.cache";

  TrackTransferCoordinator();
  ~TrackTransferCoordinator();
  TrackTransferCoordinator(const TrackTransferCoordinator&) = delete;
  TrackTransferCoordinator& operator=(const TrackTransferCoordinator&) = delete;

  std::shared_ptr<TransferClaimRequest> claim(TransferSpec wanted, std::shared_ptr<TransferParticipantPort> port,
                                              TransferPurpose purpose);

  // Withdraws the participant's queued claims, ends its joins (canceled) and
  // requests cancellation of the transfers it owns.
  void cancelParticipant(const TransferParticipant& participant);

  TransferCoordinatorSnapshot snapshot() const;
  bool isTransferActive(const std::string& trackId) const;
  // The highest-priority purpose among the track's owner and joiners.
  std::optional<TransferPurpose> effectivePurposeOf(const std::string& trackId) const;

  // After every claim, grant, join, leave, release, commit and withdrawal,
  // one coalesced microtask calls each listener; a throwing listener is
  // logged and the others still run. The returned function removes it.
  std::function<void()> addActivityListener(std::function<void()> listener);

  // Closing withdraws the queued claims and requests cancellation of every
  // active transfer ("coordinator closed"); claims then fail until reopened.
  void closeAdmission();
  void openAdmission();
  // Closes for good.
  void dispose();

 private:
  std::shared_ptr<transfer_detail::Core> core_;
};

// Host: the one coordinator, shared into every player's container.
inline const auto trackTransferCoordinatorProvider = di::Provider<std::shared_ptr<TrackTransferCoordinator>>(
    "trackTransferCoordinatorProvider", [](di::Ref ref) {
      auto coordinator = std::make_shared<TrackTransferCoordinator>();
      ref.onDispose([coordinator] { coordinator->dispose(); });
      return coordinator;
    });

}  // namespace yosk::player::cache
