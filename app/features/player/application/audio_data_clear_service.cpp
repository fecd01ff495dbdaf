/*
 * Turns one request to delete the host's audio into a coroutine run that closes the players,
 * deletes, and reopens them. clearAll starts a run or hands out the one in progress; run takes the
 * participants from the roster and starts a drain for their parts, each kept as a PendingDrain.
 * The list result.failures carries the decision through the run: a text in it before the delete
 * step means that nothing is deleted. The helpers turn throws and failed futures into warnings,
 * false or nullopt, so that control still reaches the reopen steps. Drains that outlast their time
 * limit are followed up through callbacks that may fire after run has returned.
 */
#include "features/player/application/audio_data_clear_service.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "core/async/attempt.h"
#include "core/logging/app_logger.h"

namespace yosk::player {

namespace {

using logging::Log;
constexpr const char* kTag = AudioDataClearService::kLogTag;

// A text is searched for before it is added, so it keeps the place of its first finding: two
// players whose stations both fail to drain give one entry.
void addFailure(std::vector<std::string>& failures, const std::string& text) {
  if (std::find(failures.begin(), failures.end(), text) == failures.end()) failures.push_back(text);
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) out += (out.empty() ? "" : "; ") + text;
  return out;
}

// An empty playerId marks a step of the host itself: "draining the station" with "dev-1" gives
// "draining the station failed for dev-1", without an id just "draining the station failed".
std::string failedText(const std::string& step, const std::string& playerId) {
  return step + " failed" + (playerId.empty() ? "" : " for " + playerId);
}

// A synchronous step (a close or a reopen): a throw is a warning, and the
// caller goes on with the next step.
void quietly(const std::string& step, const std::string& playerId, const std::function<void()>& action) {
  try {
    action();
  } catch (...) {
    Log::warn(kTag, failedText(step, playerId), std::current_exception());
  }
}

// A drain's own future; what the call throws is its failure.
async::Future<bool> startDrain(const std::function<async::Future<bool>()>& drain) {
  // Without this catch, one port that throws while being asked to drain would end the loop that
  // starts the drains, leaving earlier players closed. As a failed future it takes the same path
  // as a drain that fails later.
  try {
    return drain();
  } catch (...) {
    return async::Future<bool>::error(std::current_exception());
  }
}

// One drain, bounded: true when it answered in time and confirmed that its
// work stopped. What it failed with or did not answer is a warning and
// false; it never fails.
async::Future<bool> confirmDrain(std::string step, std::string playerId, async::Future<bool> drain) {
  // The time limit bounds only the answer waited for here. The drain itself is not cancelled by
  // this code, which is why the caller keeps its own copy of the future.
  auto bounded = async::attempt(drain.timeout(AudioDataClearService::kDrainTimeout));
  auto outcome = co_await bounded;
  if (outcome.failed()) {
    Log::warn(kTag, failedText(step, playerId), outcome.error());
    co_return false;
  }
  // An answer of false passes on without a warning from here; the caller's failure text then
  // speaks for it.
  co_return outcome.value();
}

// With admission closed no claim is granted or queued any more; the owners
// of what is active were asked to cancel. True once none is left in time.
async::Future<bool> transfersEnded(std::shared_ptr<cache::TrackTransferCoordinator> coordinator) {
  // Weak: the listener lives in the coordinator.
  const auto idle = [weak = std::weak_ptr(coordinator)] {
    const auto coordinator = weak.lock();
    if (!coordinator) return true;
    const auto snapshot = coordinator->snapshot();
    return snapshot.activeTransfers == 0 && snapshot.queuedClaims == 0;
  };
  // The listener reports only later changes, so a coordinator that is idle already has to be
  // noticed here; otherwise the wait could run into its time limit and count as a failure.
  if (idle()) co_return true;
  async::Promise<void> ended;
  auto removeListener = coordinator->addActivityListener([idle, ended] {
    // Activity may be reported again after the coordinator went idle, and the promise may be
    // completed only once.
    if (!ended.isCompleted() && idle()) ended.complete();
  });
  auto waiting = async::attempt(ended.future().timeout(AudioDataClearService::kDrainTimeout));
  auto outcome = co_await waiting;
  // Removed on both outcomes, since after a timeout the coordinator would otherwise keep calling a
  // listener nobody waits for.
  removeListener();
  co_return !outcome.failed();
}

// The records removed, or none when the registry could not be emptied.
async::Future<std::optional<std::vector<RemovedDownload>>> emptyRegistry(
    std::shared_ptr<DownloadsRegistryClearPort> registry, std::string playerId) {
  auto emptying = async::attempt([&registry] { return registry->removeAllForAudioClear(); });
  auto emptied = co_await emptying;
  if (emptied.failed()) {
    Log::warn(kTag, failedText("emptying the downloads registry", playerId), emptied.error());
    // nullopt means failure; an empty vector means a registry that had no records, which is a
    // success.
    co_return std::nullopt;
  }
  co_return std::move(emptied.value());
}

// Ends normally whether or not the event was taken, so run can await it without a guard. The
// download is already gone by then, so a lost event costs a warning and not the clear's success.
async::Future<void> reportRemoved(std::shared_ptr<RemovedDownloadReporter> reporter, RemovedDownload download) {
  if (!reporter) {
    Log::warn(kTag, "download event was not reported", logging::LoggedError("no download event reporter"));
    co_return;
  }
  auto reporting = async::attempt([&reporter, &download] {
    return reporter->enqueueDownload(download.trackId, false, download.bytes);
  });
  auto reported = co_await reporting;
  if (reported.failed()) Log::warn(kTag, "download event was not reported", reported.error());
}

// One party's drain: its own future, its bounded answer, the failure it
// stands for when not confirmed (none: only a warning), and how the party
// reopens should its drain end only after the clear has reopened.
struct PendingDrain {
  // Unbounded, and kept beyond the time limit so that a late end can still be noticed.
  async::Future<bool> own;
  async::Future<bool> confirmed;
  const char* failure;
  // Holds its party weakly, so waiting for a drain that does not end keeps no stopped player's
  // part alive.
  std::function<void()> reopenLate;
};

}  // namespace

AudioDataClearService::AudioDataClearService(std::shared_ptr<cache::TrackCacheManager> cache,
                                             std::shared_ptr<cache::TrackTransferCoordinator> coordinator,
                                             std::shared_ptr<AudioClearRoster> roster)
    : cache_(std::move(cache)),
      coordinator_(std::move(coordinator)),
      roster_(std::move(roster)),
      loop_(&async::EventLoop::current()) {}

async::Future<AudioDataClearResult> AudioDataClearService::clearAll() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  // Callers share the same future, so players are not closed twice and all callers see one result.
  if (running_) return *running_;
  const auto serial = ++runs_;
  auto clearing = run(serial);
  // Stored before the callback below is attached; were it the other way round, a run that had
  // already ended could be reset first and then stored for good, and later calls would get its old
  // result.
  running_ = clearing;
  std::weak_ptr<AudioDataClearService> weak = shared_from_this();
  clearing.onComplete([weak, serial](const async::Future<AudioDataClearResult>&) {
    auto self = weak.lock();
    // The serial ties the callback to its own run, so it cannot empty the slot of a newer one.
    if (self && self->runs_ == serial) self->running_.reset();
  });
  return clearing;
}

async::Future<AudioDataClearResult> AudioDataClearService::run(std::uint64_t serial) {
  // Keeps the service alive across the awaits, even if its last outside owner lets go meanwhile.
  auto self = shared_from_this();
  AudioDataClearResult result;

  auto listing = async::attempt([self] { return self->roster_->runningPlayers(); });
  auto listed = co_await listing;
  if (listed.failed()) {
    Log::warn(kTag, "listing the running players failed", listed.error());
    result.failures.push_back(kRosterUnavailable);
    Log::warn(kTag, "audio data clear aborted: " + joined(result.failures));
    // Nothing has been closed yet at this point, so returning early leaves nothing to reopen.
    co_return result;
  }
  const std::vector<AudioClearParticipant> players = std::move(listed.value());

  // 1. Every player at once: each drain starts before any is awaited.
  std::vector<bool> wasPlaying;
  // Has to be read before the drains start, because closing pauses playback. Entry i belongs to
  // players[i] and is false for a player without a notifier, which lets the resume loop at the end
  // use the pointer unchecked.
  for (const auto& p : players) wasPlaying.push_back(p.nowPlaying && p.nowPlaying->isPlaying());
  std::vector<PendingDrain> drains;
  const auto add = [&drains](const std::string& step, const std::string& playerId,
                             const std::function<async::Future<bool>()>& drain, const char* failure,
                             std::function<void()> reopenLate) {
    // own and the future given to confirmDrain stand for the same drain: one is watched without
    // limit, the other answers within it.
    auto own = startDrain(drain);
    auto confirmed = confirmDrain(step, playerId, own);
    drains.push_back({std::move(own), std::move(confirmed), failure, std::move(reopenLate)});
  };
  for (std::size_t i = 0; i < players.size(); ++i) {
    const auto& p = players[i];
    const auto id = p.playerId;
    if (auto support = p.support) {
      add(
          "closing support for the audio clear", id,
          [support] {
            return support->closeAndDrainForLocalOverride().then(
                [](const SupportAudioMaintenanceSnapshot&) { return true; });
          },
          nullptr,
          [weak = std::weak_ptr(support), id] {
            if (auto port = weak.lock()) {
              quietly("reopening support sessions", id, [&port] { port->reopenForFutureSessions(); });
            }
          });
    }
    if (auto health = p.health) {
      add(
          "suspending health diagnostics", id,
          [health] { return health->suspendAndDrain().then([] { return true; }); }, nullptr,
          [weak = std::weak_ptr(health), id] {
            if (auto port = weak.lock()) quietly("reopening health diagnostics", id, [&port] { port->reopenAdmission(); });
          });
    }
    if (auto station = p.station) {
      add(
          "draining the station", id,
          [station] {
            return station->closeAndDrainForAudioClear().then(
                [](const StationAudioMaintenanceSnapshot&) { return true; });
          },
          kStationNotDrained,
          [weak = std::weak_ptr(station), id] {
            if (auto port = weak.lock()) {
              quietly("reopening station admission", id, [&port] { port->reopenAdmissionAfterAudioClear(); });
            }
          });
    }
    if (auto downloader = p.downloader) {
      // Closing gives no future to wait for, so the downloader gets no PendingDrain, and a throw
      // here does not stop the deletion.
      quietly("closing the downloader's admission", id, [&downloader] { downloader->closeAdmission(); });
    }
    for (const auto& prefetch : p.prefetch) {
      if (!prefetch) continue;
      add(
          "stopping prefetch", id, [prefetch] { return prefetch->stopForAudioClear().then([] { return true; }); },
          nullptr,
          [weak = std::weak_ptr(prefetch), id] {
            if (auto port = weak.lock()) quietly("resuming prefetch", id, [&port] { port->resumeAfterAudioClear(); });
          });
    }
    if (auto nowPlaying = p.nowPlaying) {
      // The playback answer is examined: a drain that completes but is not verified counts as not
      // confirmed. For the late reopen, wasPlaying[i] is a proxy into the vector, so bool() copies
      // the value; the callback can run after this frame and its vector are gone.
      add(
          "draining playback", id,
          [nowPlaying] {
            return nowPlaying->closeAndDrainForAudioClear().then(
                [](const PlayerAudioMaintenanceSnapshot& s) { return s.isVerified(); });
          },
          kPlaybackNotDrained,
          [weak = std::weak_ptr(nowPlaying), id, resume = bool(wasPlaying[i])] {
            auto port = weak.lock();
            if (!port) return;
            quietly("reopening playback admission", id, [&port] { port->reopenAdmissionAfterAudioClear(); });
            if (resume) quietly("resuming playback", id, [&port] { port->ensurePlaying(); });
          });
    }
  }
  // Awaited in the order they were added, player by player, which fixes the order of the failure
  // texts. The loop goes on after a failure, so no party is reopened while another is still within
  // its time limit.
  for (auto& drain : drains) {
    const bool confirmed = co_await drain.confirmed;
    if (!confirmed && drain.failure) addFailure(result.failures, drain.failure);
  }

  // 2. The host's transfers.
  quietly("closing the transfer coordinator's admission", "", [self] { self->coordinator_->closeAdmission(); });
  // Waited for even when a drain has already failed, so that the result can name both.
  auto ending = transfersEnded(coordinator_);
  if (!co_await ending) addFailure(result.failures, kTransfersActive);

  // 3, 4. Delete only what every drain let go of.
  std::vector<async::Future<void>> reports;
  if (result.failures.empty()) {
    auto clearing = async::attempt([self] { return self->cache_->clearAll(); });
    auto cleared = co_await clearing;
    if (cleared.failed()) {
      Log::warn(kTag, "clearing the track cache failed", cleared.error());
      addFailure(result.failures, kCacheNotCleared);
    }
    // Emptied also after a failed clear: the cache has let go of every entry,
    // and records left behind would fetch everything again.
    std::vector<std::pair<std::size_t, async::Future<std::optional<std::vector<RemovedDownload>>>>> emptying;
    for (std::size_t i = 0; i < players.size(); ++i) {
      // The index travels with the future to find the player's reporter later. The registries are
      // all asked before the first answer is awaited.
      if (players[i].downloads) emptying.emplace_back(i, emptyRegistry(players[i].downloads, players[i].playerId));
    }
    for (auto& entry : emptying) {
      const auto removed = co_await entry.second;
      if (!removed) {
        addFailure(result.failures, kRegistryNotEmptied);
        continue;
      }
      const auto& reporter = players[entry.first].downloadEvents;
      // Collected here and awaited only after the reopen steps, so a slow reporter does not hold
      // the players closed.
      for (const auto& download : *removed) reports.push_back(reportRemoved(reporter, download));
    }
  }

  // 5. Reopen, always, in reverse order.
  quietly("opening the transfer coordinator's admission", "", [self] { self->coordinator_->openAdmission(); });
  // The coordinator is open by now, so a downloader that starts work on reopening finds admission
  // open. The loops below go kind by kind over the players, not player by player.
  for (const auto& p : players) {
    if (auto downloader = p.downloader) {
      quietly("reopening the downloader's admission", p.playerId, [&downloader] { downloader->reopenAdmission(); });
    }
    for (const auto& prefetch : p.prefetch) {
      if (prefetch) quietly("resuming prefetch", p.playerId, [&prefetch] { prefetch->resumeAfterAudioClear(); });
    }
  }
  for (const auto& p : players) {
    if (auto nowPlaying = p.nowPlaying) {
      quietly("reopening playback admission", p.playerId, [&nowPlaying] { nowPlaying->reopenAdmissionAfterAudioClear(); });
    }
  }
  for (const auto& p : players) {
    if (auto station = p.station) {
      quietly("reopening station admission", p.playerId, [&station] { station->reopenAdmissionAfterAudioClear(); });
    }
  }
  for (const auto& p : players) {
    if (auto health = p.health) {
      quietly("reopening health diagnostics", p.playerId, [&health] { health->reopenAdmission(); });
    }
  }
  for (const auto& p : players) {
    if (auto support = p.support) {
      quietly("reopening support sessions", p.playerId, [&support] { support->reopenForFutureSessions(); });
    }
  }
  // Playback resumes only after the parts of all players were asked to reopen.
  for (std::size_t i = 0; i < players.size(); ++i) {
    if (!wasPlaying[i]) continue;
    auto nowPlaying = players[i].nowPlaying;
    quietly("resuming playback", players[i].playerId, [&nowPlaying] { nowPlaying->ensurePlaying(); });
  }
  // A drain still running was given up on and may refuse its reopen: the
  // party reopens again once it ends, unless a later clear holds it by then.
  for (auto& drain : drains) {
    if (drain.own.isCompleted()) continue;
    drain.own.onComplete([weak = weak_from_this(), serial, reopen = drain.reopenLate](const async::Future<bool>&) {
      const auto service = weak.lock();
      // Suppose run 3 gave up on a drain. If it ends while run 4 is active, the serials differ and
      // run 4 reopens the party itself. If it ends while run 3 still awaits its reports, they
      // match and the reopen goes ahead, as it does when the service is gone.
      if (service && service->running_ && service->runs_ != serial) return;
      reopen();
    });
  }
  for (auto& report : reports) co_await report;

  // 6.
  result.cleared = result.failures.empty();
  if (result.cleared) {
    Log::info(kTag, "audio data cleared");
  } else {
    Log::warn(kTag, "audio data clear aborted: " + joined(result.failures));
  }
  co_return result;
}

}  // namespace yosk::player
