/*
 * Arbitrates which participant downloads a track into the cache, keeping at most one active
 * transfer per track id. A claim passes through `decide`, which makes it the owner of a new
 * transfer, a joiner of the running one, or a queued entry. The owner must finish through `commit`
 * or one of the releases; that ends the transfer, hands the outcome to the joiners and reruns the
 * queue. Cancelling an owner is a request: its transfer keeps the track occupied until the owner
 * lets go. State lives in one shared `Core` without locks, so mutating calls belong on the event
 * loop it was created on.
 */
#include "features/player/data/cache/track_transfer_coordinator.h"

#include <algorithm>
#include <map>
#include <vector>

#include "core/async/attempt.h"
#include "core/async/event_loop.h"
#include "core/logging/app_logger.h"
#include "core/utils/errors.h"
#include "features/player/data/cache/cache_errors.h"

namespace yosk::player::cache {
namespace transfer_detail {

struct Joiner {
  std::uint64_t id = 0;
  std::shared_ptr<TransferParticipantPort> port;
  // Lower enum values are more urgent; queue order and `effectivePurpose` both depend on that.
  TransferPurpose purpose = TransferPurpose::prefetch;
  async::Promise<TransferOutcome> outcome;
};

// One running download, shared by the `active` map, the owner's handle and the joiners' handles.
// Being in `active` is what blocks other claims, not the absence of a cancel request.
struct Transfer {
  TransferSpec wanted;
  std::shared_ptr<TransferParticipantPort> ownerPort;
  TransferPurpose ownerPurpose = TransferPurpose::prefetch;
  std::vector<Joiner> joiners;
  rpc::AbortController cancellation;
  // Set once by the first cancellation request. From then on `commit` refuses, yet the transfer
  // stays active until it is released.
  std::optional<std::string> cancelReason;
  // True while the owner's install callback is pending. Cancellation requests and releases are
  // ignored during that time.
  bool installing = false;
  bool ended = false;

  // The most urgent purpose among owner and joiners. A prefetch joined by an explicit download
  // counts as an explicit download, so it is no longer preempted; when that joiner leaves, it
  // drops back to prefetch.
  TransferPurpose effectivePurpose() const {
    TransferPurpose best = ownerPurpose;
    for (const auto& joiner : joiners) best = std::min(best, joiner.purpose);
    return best;
  }
};

// What a claim request became.
struct Claim {
  // A claim starts as `queued` even when it is decided at once. `TransferClaimRequest::cancel`
  // switches on this state to choose how to undo the claim.
  enum class State { queued, owner, joined, withdrawn };
  State state = State::queued;
  // Arrival number that breaks ties between queued claims of equal purpose.
  std::uint64_t seq = 0;
  TransferSpec wanted;
  std::shared_ptr<TransferParticipantPort> port;
  TransferPurpose purpose = TransferPurpose::prefetch;
  async::Promise<TransferClaimResult> result;
  // Set for the `owner` and `joined` states and null otherwise.
  std::shared_ptr<Transfer> transfer;
  std::uint64_t joinerId = 0;
};

struct Core : std::enable_shared_from_this<Core> {
  // Captured at construction, so the coordinator has to be created on the loop that will later
  // call it; the thread assertions compare against this loop.
  async::EventLoop* loop = &async::EventLoop::current();
  std::map<std::string, std::shared_ptr<Transfer>> active;
  // Ordered by purpose, then arrival.
  std::vector<std::shared_ptr<Claim>> queue;
  // Supplies both claim sequence numbers and joiner ids. It starts at 1, so a `joinerId` of 0
  // means the claim never joined.
  std::uint64_t nextSeq = 1;
  bool admissionOpen = true;
  bool disposed = false;
  std::vector<std::weak_ptr<TransferParticipantPort>> watchedPorts;
  std::map<std::uint64_t, std::function<void()>> listeners;
  std::uint64_t nextListenerId = 1;
  bool activityScheduled = false;

  enum class Decision { join, queue, own };

  // Rules 1-3 for a claim; the prefetch transfers it waits behind go to
  // `blockers`. `ahead` counts the queued claims before it (all of them for
  // a new claim).
  Decision decide(const TransferSpec& wanted, TransferPurpose purpose, std::size_t ahead,
                  std::vector<std::shared_ptr<Transfer>>& blockers) const {
    // The track is busy. An equal spec shares the transfer, and playback joins even when its spec
    // differs, because it cannot wait for a second download. Other claims with a different spec
    // queue until the track is free. Since a playback claim either joins here or falls through to
    // `own`, it is never queued.
    if (auto it = active.find(wanted.trackId); it != active.end()) {
      const auto& transfer = it->second;
      if (transfer->wanted == wanted || isPlaybackPurpose(purpose)) return Decision::join;
      if (transfer->effectivePurpose() == TransferPurpose::prefetch) blockers.push_back(transfer);
      return Decision::queue;
    }
    // Explicit downloads run one at a time but may run beside playback. With a prefetch active on
    // A, a download of B queues and A becomes a blocker to preempt. With another explicit download
    // on A, B queues with no blockers and simply waits.
    if (purpose == TransferPurpose::explicitDownload) {
      bool blocked = false;
      for (const auto& [id, transfer] : active) {
        const TransferPurpose effective = transfer->effectivePurpose();
        if (isPlaybackPurpose(effective)) continue;
        blocked = true;
        if (effective == TransferPurpose::prefetch) blockers.push_back(transfer);
      }
      if (blocked) return Decision::queue;
    }
    // A prefetch needs an idle coordinator: nothing active, and no more urgent claim ahead of it
    // in the queue.
    if (purpose == TransferPurpose::prefetch) {
      if (!active.empty()) return Decision::queue;
      for (std::size_t i = 0; i < ahead && i < queue.size(); ++i) {
        if (queue[i]->purpose < TransferPurpose::prefetch) return Decision::queue;
      }
    }
    return Decision::own;
  }

  // An install under way is past cancelling: the request is dropped and the
  // install decides how the transfer ends.
  void requestCancellation(const std::shared_ptr<Transfer>& transfer, const std::string& reason) {
    if (transfer->ended || transfer->installing || transfer->cancelReason) return;
    transfer->cancelReason = reason;
    transfer->cancellation.abort(std::make_exception_ptr(TransferSupersededException(transfer->wanted.trackId)));
  }

  void preempt(const std::vector<std::shared_ptr<Transfer>>& transfers) {
    for (const auto& transfer : transfers) {
      // Checked again at the moment of cancelling, so a transfer that a more urgent claim has
      // joined is spared.
      if (transfer->effectivePurpose() == TransferPurpose::prefetch) requestCancellation(transfer, "preempted");
    }
  }

  void preemptPrefetchesOtherThan(const std::string& trackId) {
    std::vector<std::shared_ptr<Transfer>> prefetches;
    for (const auto& [id, transfer] : active) {
      if (id != trackId && transfer->effectivePurpose() == TransferPurpose::prefetch) prefetches.push_back(transfer);
    }
    preempt(prefetches);
  }

  // Precondition: no transfer is active for this track, since the map entry is overwritten. State
  // and transfer are set before the result completes, so a `cancel` made in reaction to the result
  // already sees an owner.
  void own(const std::shared_ptr<Claim>& claim) {
    auto transfer = std::make_shared<Transfer>();
    transfer->wanted = claim->wanted;
    transfer->ownerPort = claim->port;
    transfer->ownerPurpose = claim->purpose;
    active[claim->wanted.trackId] = transfer;
    claim->state = Claim::State::owner;
    claim->transfer = transfer;
    claim->result.complete(TransferClaimResult(std::make_shared<TransferOwnership>(shared_from_this(), transfer)));
  }

  // Precondition: the track has an active transfer; `active.at` throws otherwise.
  void join(const std::shared_ptr<Claim>& claim) {
    auto transfer = active.at(claim->wanted.trackId);
    Joiner joiner;
    joiner.id = nextSeq++;
    joiner.port = claim->port;
    joiner.purpose = claim->purpose;
    // The future is taken before the joiner, and its promise with it, is moved into the list.
    auto outcome = joiner.outcome.future();
    transfer->joiners.push_back(std::move(joiner));
    claim->state = Claim::State::joined;
    claim->transfer = transfer;
    claim->joinerId = transfer->joiners.back().id;
    claim->result.complete(TransferClaimResult(
        std::make_shared<TransferJoin>(shared_from_this(), transfer, claim->joinerId, std::move(outcome))));
  }

  void enqueue(const std::shared_ptr<Claim>& claim) {
    // A download with seq 5 goes ahead of a prefetch with seq 2, while two prefetches keep their
    // seq order.
    auto at = std::upper_bound(queue.begin(), queue.end(), claim, [](const auto& a, const auto& b) {
      return a->purpose != b->purpose ? a->purpose < b->purpose : a->seq < b->seq;
    });
    queue.insert(at, claim);
  }

  // Does not rerun the queue. Callers do that where it matters, because removing an urgent claim
  // can let a waiting prefetch start.
  void withdraw(const std::shared_ptr<Claim>& claim) {
    claim->state = Claim::State::withdrawn;
    std::erase(queue, claim);
    claim->result.complete(TransferClaimResult(TransferClaimCanceled{}));
  }

  // Rule 4: from the head of the queue, each claim again; and rule 5 for the
  // explicit downloads that still wait.
  void reconsider() {
    // `i` advances only past claims that keep waiting; after a removal the next claim slides into
    // the same slot. With [download A, prefetch B] and nothing active, A becomes owner, then B is
    // looked at in slot 0 and stays queued because A is now active.
    for (std::size_t i = 0; i < queue.size();) {
      auto claim = queue[i];
      // A participant may have gone stale while its claim waited, so it is checked again before it
      // can be given a transfer.
      if (!claim->port->isCurrent(claim->port->participant())) {
        withdraw(claim);
        continue;
      }
      std::vector<std::shared_ptr<Transfer>> blockers;
      switch (decide(claim->wanted, claim->purpose, i, blockers)) {
        case Decision::join:
          queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
          join(claim);
          break;
        case Decision::own:
          queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
          own(claim);
          break;
        case Decision::queue:
          // Repeated on each pass because a transfer can turn into a plain prefetch later, for
          // example after its explicit download joiner leaves. Requests already made are ignored.
          if (claim->purpose == TransferPurpose::explicitDownload) preempt(blockers);
          ++i;
          break;
      }
    }
  }

  // The owner's releases. One that met an install under way would free the
  // track for a second writer and tell the joiners what the install may undo.
  void release(const std::shared_ptr<Transfer>& transfer, const TransferOutcome& outcome) {
    if (transfer->installing) return;
    end(transfer, outcome);
  }

  // Ends a transfer exactly once; later calls return at the `ended` check, so the first outcome
  // stands. Unlike `release` it does not look at `installing`, since `commit` clears that flag
  // before calling it.
  void end(const std::shared_ptr<Transfer>& transfer, const TransferOutcome& outcome) {
    if (transfer->ended) return;
    transfer->ended = true;
    // The entry is erased only if it still refers to this transfer, so a newer transfer of the
    // same track would be left alone.
    if (auto it = active.find(transfer->wanted.trackId); it != active.end() && it->second == transfer) active.erase(it);
    // Moved out first, so a `leave` triggered by a completed outcome finds no joiner and returns
    // without completing it twice.
    auto joiners = std::move(transfer->joiners);
    transfer->joiners.clear();
    for (auto& joiner : joiners) joiner.outcome.complete(outcome);
    reconsider();
    activity();
  }

  // Leaving after the transfer has ended is harmless, because the joiner is no longer in the list.
  void leave(const std::shared_ptr<Transfer>& transfer, std::uint64_t joinerId) {
    auto it = std::find_if(transfer->joiners.begin(), transfer->joiners.end(),
                           [&](const Joiner& joiner) { return joiner.id == joinerId; });
    if (it == transfer->joiners.end()) return;
    // Copied out because the erase destroys the joiner that `it` points to.
    auto outcome = it->outcome;
    transfer->joiners.erase(it);
    outcome.complete(TransferOutcome(TransferCanceled{}));
    // Losing a joiner can lower the effective purpose, which may make this transfer preemptible
    // for a waiting download.
    reconsider();
    activity();
  }

  // Drops a participant from all three roles: queued claims are withdrawn, joins end as canceled,
  // and owned transfers are asked to stop. The owned ones remain active until their owner releases
  // them or a running install finishes.
  void cancelParticipant(const TransferParticipant& participant) {
    // Collected first, since `withdraw` erases from `queue` and would invalidate the iteration.
    std::vector<std::shared_ptr<Claim>> queued;
    for (const auto& claim : queue) {
      if (claim->port->participant() == participant) queued.push_back(claim);
    }
    for (const auto& claim : queued) withdraw(claim);
    std::vector<std::shared_ptr<Transfer>> owned;
    for (const auto& [id, transfer] : active) {
      std::vector<async::Promise<TransferOutcome>> left;
      std::erase_if(transfer->joiners, [&](Joiner& joiner) {
        if (joiner.port->participant() != participant) return false;
        left.push_back(joiner.outcome);
        return true;
      });
      // Completed after the erase, when the joiner list no longer contains them.
      for (auto& outcome : left) outcome.complete(TransferOutcome(TransferCanceled{}));
      if (transfer->ownerPort->participant() == participant) owned.push_back(transfer);
    }
    for (const auto& transfer : owned) requestCancellation(transfer, "participant canceled");
    reconsider();
    activity();
  }

  // Registers the invalidation callback once per live port, however many claims it makes. Ports
  // are held weakly here, and the callback holds the core weakly, so neither keeps the other
  // alive.
  void watch(const std::shared_ptr<TransferParticipantPort>& port) {
    std::erase_if(watchedPorts, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : watchedPorts) {
      if (weak.lock() == port) return;
    }
    watchedPorts.push_back(port);
    std::weak_ptr<Core> weakCore = weak_from_this();
    port->onInvalidated([weakCore, participant = port->participant()] {
      if (auto core = weakCore.lock()) core->cancelParticipant(participant);
    });
  }

  void close(const std::string& reason) {
    admissionOpen = false;
    // Iterates a copy because `withdraw` erases from `queue`. No `reconsider` is needed: nothing
    // is left waiting.
    auto queued = queue;
    for (const auto& claim : queued) withdraw(claim);
    std::vector<std::shared_ptr<Transfer>> transfers;
    for (const auto& [id, transfer] : active) transfers.push_back(transfer);
    for (const auto& transfer : transfers) requestCancellation(transfer, reason);
    activity();
  }

  // Notifies listeners in a later microtask. Several changes before it runs produce a single
  // notification.
  void activity() {
    if (activityScheduled) return;
    activityScheduled = true;
    std::weak_ptr<Core> weak = weak_from_this();
    async::EventLoop::current().scheduleMicrotask([weak] {
      auto core = weak.lock();
      if (!core) return;
      // Cleared before the listeners run, so a change made by a listener schedules another pass.
      core->activityScheduled = false;
      // Copied so listeners can add or remove registrations while being called. One removed during
      // the pass may still be called in it.
      std::vector<std::function<void()>> listeners;
      for (const auto& [id, listener] : core->listeners) listeners.push_back(listener);
      for (const auto& listener : listeners) {
        try {
          listener();
        } catch (...) {
          logging::Log::warn(TrackTransferCoordinator::kLogTag, "transfer activity listener failed",
                             std::current_exception());
        }
      }
    });
  }

  async::Future<void> commit(std::shared_ptr<Transfer> transfer, std::function<async::Future<void>()> install) {
    // Keeps the core alive across the await, even if the coordinator is destroyed meanwhile.
    const auto self = shared_from_this();
    const bool current = transfer->ownerPort->isCurrent(transfer->ownerPort->participant());
    // Last gate before the cache is written. A refused commit does not end the transfer, so the
    // owner still has to release it.
    if (transfer->ended || transfer->cancelReason || transfer->installing || !current) {
      throw TransferSupersededException(transfer->wanted.trackId);
    }
    // Set before the callback starts, so a cancel or release arriving during the install cannot
    // free the track under it.
    transfer->installing = true;
    // `attempt` captures a failure as a value, so `installing` is reset and the joiners are told
    // before the error is rethrown to the owner.
    auto installing = async::attempt([&] { return install(); });
    const auto installed = co_await installing;
    transfer->installing = false;
    if (installed.failed()) {
      end(transfer, TransferOutcome(TransferFailed{installed.error(), {}}));
      installed.rethrowIfFailed();
    }
    end(transfer, TransferOutcome(TransferCommitted{}));
  }
};

}  // namespace transfer_detail

using transfer_detail::Claim;
using transfer_detail::Core;

// --- TransferOwnership ------------------------------------------------------------

const TransferSpec& TransferOwnership::wanted() const { return transfer_->wanted; }
// The owner's own purpose, unaffected by joiners; `effectivePurposeOf` gives the combined one.
TransferPurpose TransferOwnership::purpose() const { return transfer_->ownerPurpose; }
rpc::AbortSignal TransferOwnership::cancellationSignal() const { return transfer_->cancellation.signal(); }
std::optional<std::string> TransferOwnership::requestedCancellation() const { return transfer_->cancelReason; }

async::Future<void> TransferOwnership::commit(std::function<async::Future<void>()> install) const {
  YOSK_ASSERT_LOOP_THREAD(*core_->loop);
  return core_->commit(transfer_, std::move(install));
}

// Has no effect while an install is running or after the transfer has ended.
void TransferOwnership::releaseFailed(std::exception_ptr error, std::string stackTrace) const {
  core_->release(transfer_, TransferOutcome(TransferFailed{std::move(error), std::move(stackTrace)}));
}

void TransferOwnership::releaseCanceled() const { core_->release(transfer_, TransferOutcome(TransferCanceled{})); }

// --- TransferJoin -----------------------------------------------------------------

const TransferSpec& TransferJoin::wanted() const { return transfer_->wanted; }
async::Future<TransferOutcome> TransferJoin::outcome() const { return outcome_; }
void TransferJoin::leave() const { core_->leave(transfer_, joinerId_); }

// --- TransferClaimRequest ---------------------------------------------------------

void TransferClaimRequest::cancel() {
  YOSK_ASSERT_LOOP_THREAD(*core_->loop);
  if (canceled_) return;
  canceled_ = true;
  // An owner is merely asked to stop and must still release. A joiner leaves at once, without
  // disturbing the transfer for the others.
  switch (claim_->state) {
    case Claim::State::queued:
      core_->withdraw(claim_);
      core_->reconsider();
      core_->activity();
      break;
    case Claim::State::owner:
      core_->requestCancellation(claim_->transfer, "owner abandoned");
      break;
    case Claim::State::joined:
      core_->leave(claim_->transfer, claim_->joinerId);
      break;
    case Claim::State::withdrawn:
      break;
  }
}

// --- TrackTransferCoordinator -----------------------------------------------------

TrackTransferCoordinator::TrackTransferCoordinator() : core_(std::make_shared<Core>()) {}

TrackTransferCoordinator::~TrackTransferCoordinator() = default;

std::shared_ptr<TransferClaimRequest> TrackTransferCoordinator::claim(TransferSpec wanted,
                                                                      std::shared_ptr<TransferParticipantPort> port,
                                                                      TransferPurpose purpose) {
  YOSK_ASSERT_LOOP_THREAD(*core_->loop);
  if (core_->disposed || !core_->admissionOpen) throw StateError("track transfer coordinator is closed");
  if (!port) throw ArgumentError("port", "a claim needs a participant port");
  // Checked before anything is registered, so a rejected claim leaves no trace in the core.
  if (!port->isCurrent(port->participant())) throw TransferParticipantInactiveException(port->participant());
  core_->watch(port);
  auto claim = std::make_shared<Claim>();
  claim->seq = core_->nextSeq++;
  claim->wanted = std::move(wanted);
  claim->port = std::move(port);
  claim->purpose = purpose;
  // Built before the decision, which may complete the claim's result immediately.
  auto request = std::make_shared<TransferClaimRequest>(core_, claim, claim->result.future());

  std::vector<std::shared_ptr<transfer_detail::Transfer>> blockers;
  switch (core_->decide(claim->wanted, purpose, core_->queue.size(), blockers)) {
    case Core::Decision::join:
      core_->join(claim);
      break;
    case Core::Decision::own:
      core_->own(claim);
      // Playback starts without waiting for these prefetches to stop, whereas an explicit download
      // queues until its blockers are released.
      if (isPlaybackPurpose(purpose)) core_->preemptPrefetchesOtherThan(claim->wanted.trackId);
      break;
    case Core::Decision::queue:
      core_->enqueue(claim);
      if (purpose == TransferPurpose::explicitDownload) core_->preempt(blockers);
      break;
  }
  core_->activity();
  return request;
}

void TrackTransferCoordinator::cancelParticipant(const TransferParticipant& participant) {
  YOSK_ASSERT_LOOP_THREAD(*core_->loop);
  core_->cancelParticipant(participant);
}

TransferCoordinatorSnapshot TrackTransferCoordinator::snapshot() const {
  // Transfers asked to cancel but not yet released still count as active.
  return {core_->admissionOpen, core_->active.size(), core_->queue.size()};
}

bool TrackTransferCoordinator::isTransferActive(const std::string& trackId) const {
  return core_->active.contains(trackId);
}

std::optional<TransferPurpose> TrackTransferCoordinator::effectivePurposeOf(const std::string& trackId) const {
  auto it = core_->active.find(trackId);
  if (it == core_->active.end()) return std::nullopt;
  return it->second->effectivePurpose();
}

// The returned function unregisters the listener. It may be called repeatedly or after the
// coordinator is gone, when it does nothing.
std::function<void()> TrackTransferCoordinator::addActivityListener(std::function<void()> listener) {
  YOSK_ASSERT_LOOP_THREAD(*core_->loop);
  const std::uint64_t id = core_->nextListenerId++;
  core_->listeners.emplace(id, std::move(listener));
  std::weak_ptr<Core> weak = core_;
  return [weak, id] {
    if (auto core = weak.lock()) core->listeners.erase(id);
  };
}

// Withdraws queued claims and asks active transfers to cancel; `openAdmission` can reverse the
// closure but does not restore them.
void TrackTransferCoordinator::closeAdmission() {
  YOSK_ASSERT_LOOP_THREAD(*core_->loop);
  if (!core_->admissionOpen) return;
  core_->close("coordinator closed");
}

void TrackTransferCoordinator::openAdmission() {
  YOSK_ASSERT_LOOP_THREAD(*core_->loop);
  if (core_->disposed || core_->admissionOpen) return;
  core_->admissionOpen = true;
  core_->activity();
}

void TrackTransferCoordinator::dispose() {
  YOSK_ASSERT_LOOP_THREAD(*core_->loop);
  if (core_->disposed) return;
  // Runs even if admission was already closed. Transfers asked to cancel earlier keep their first
  // reason.
  core_->close("coordinator closed");
  // Permanent: `openAdmission` returns early and `claim` throws from here on.
  core_->disposed = true;
}

}  // namespace yosk::player::cache
