/*
 * Stands in for the ports an audio clear uses on each player. FakePlayerParts builds one player's
 * fakes around a journal, and participant() hands them to the code under test while the test keeps
 * the same objects to script and inspect. Calls that close, empty or reopen a part are noted
 * before they are answered, so the journal shows their order across parts. The reporter keeps its
 * own list, and the roster only supplies the players.
 */
#pragma once
// Fakes of a player's audio-clear ports for tests: each writes what was
// called into one shared journal ("<player> <part> <call>"), answers its
// drain as scripted and can refuse its reopen. Loop thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/future.h"
#include "core/utils/errors.h"
#include "features/player/application/audio_clear_participant.h"

namespace yosk::player::testing {

// Passing one journal to several players' parts keeps the order of calls between players as well
// as within one.
struct ClearJournal {
  std::vector<std::string> entries;
  void add(std::string entry) { entries.push_back(std::move(entry)); }
  // Leaves the journal empty, so the next take holds later calls only.
  std::vector<std::string> take() { return std::exchange(entries, {}); }
};

// How a fake answers its drain.
enum class DrainAnswer {
  confirm,
  fail,
  // Never answers until the test completes `hung`; a call meanwhile gets
  // the same drain, as a single-flight drain does.
  hang,
  // Answers, but says its work did not stop (the now-playing port only).
  unverified,
};

// One scripted drain of values of type T.
template <class T>
class ScriptedDrain {
 public:
  DrainAnswer answer = DrainAnswer::confirm;
  // Empty until the first hanging answer. The test completes this promise to let the waiting drain
  // finish.
  std::optional<async::Promise<T>> hung;
  bool draining() const { return hung && !hung->isCompleted(); }

  // The first value is reported by a drain that confirms, the second by one that is unverified.
  // Where a port passes no second value, T{} is used, which is false for a bool.
  async::Future<T> respond(T confirmed, T unverified = T{}) {
    switch (answer) {
      case DrainAnswer::confirm:
        return async::Future<T>::value(std::move(confirmed));
      case DrainAnswer::unverified:
        return async::Future<T>::value(std::move(unverified));
      case DrainAnswer::fail:
        return async::Future<T>::error(StateError("drain failed"));
      case DrainAnswer::hang:
        // A promise still pending is kept, since replacing it would leave earlier callers waiting
        // on a future the test can no longer complete. Once it is completed, the next hanging
        // answer starts a new one.
        if (!draining()) hung.emplace();
        return hung->future();
    }
    return async::Future<T>::error(StateError("unknown answer"));
  }
};

// The base of the fakes: the journal and the player they speak for.
class JournaledPart {
 public:
  JournaledPart(std::shared_ptr<ClearJournal> journal, std::string playerId, std::string part)
      : journal_(std::move(journal)), name_(std::move(playerId) + " " + std::move(part)) {}
  // Throws from the reopen, after noting it.
  bool refuseReopen = false;
  // Runs after a reopen is noted (a test notes what else holds then).
  std::function<void()> onReopen;

 protected:
  void note(const std::string& call) { journal_->add(name_ + " " + call); }
  // The hook runs before the refusal, so it also runs for a reopen that then throws.
  void reopened() {
    note("reopen");
    if (onReopen) onReopen();
    if (refuseReopen) throw StateError(name_ + " refused to reopen");
  }

 private:
  std::shared_ptr<ClearJournal> journal_;
  // The prefix of each entry: id dev-1 and part station give "dev-1 station close".
  std::string name_;
};

class FakeSupportPort : public SupportAudioMaintenancePort, public JournaledPart {
 public:
  FakeSupportPort(std::shared_ptr<ClearJournal> j, std::string id) : JournaledPart(std::move(j), std::move(id), "support") {}
  ScriptedDrain<SupportAudioMaintenanceSnapshot> drain;
  async::Future<SupportAudioMaintenanceSnapshot> closeAndDrainForLocalOverride() override {
    note("close");
    return drain.respond({true, true, true});
  }
  void reopenForFutureSessions() override { reopened(); }
};

class FakeHealthPort : public HealthDiagnosticsSuspensionPort, public JournaledPart {
 public:
  FakeHealthPort(std::shared_ptr<ClearJournal> j, std::string id) : JournaledPart(std::move(j), std::move(id), "health") {}
  ScriptedDrain<bool> drain;
  async::Future<void> suspendAndDrain() override {
    note("close");
    // The bool is dropped, so an unverified answer looks the same as a confirmed one from this
    // port.
    return drain.respond(true).then([](bool) {});
  }
  void reopenAdmission() override { reopened(); }
};

class FakeStationPort : public StationAudioMaintenancePort, public JournaledPart {
 public:
  FakeStationPort(std::shared_ptr<ClearJournal> j, std::string id) : JournaledPart(std::move(j), std::move(id), "station") {}
  ScriptedDrain<StationAudioMaintenanceSnapshot> drain;
  async::Future<StationAudioMaintenanceSnapshot> closeAndDrainForAudioClear() override {
    note("close");
    return drain.respond({true, true});
  }
  // As the controller does, refuses while its drain still runs.
  void reopenAdmissionAfterAudioClear() override {
    // Noted before the check, so a reopen tried during a hanging drain still shows in the journal
    // ahead of the error.
    reopened();
    if (drain.draining()) throw StateError("cannot reopen station admission while draining");
  }
};

class FakePrefetchPort : public PrefetchAudioMaintenancePort, public JournaledPart {
 public:
  FakePrefetchPort(std::shared_ptr<ClearJournal> j, std::string id) : JournaledPart(std::move(j), std::move(id), "prefetch") {}
  ScriptedDrain<bool> drain;
  async::Future<void> stopForAudioClear() override {
    note("close");
    return drain.respond(true).then([](bool) {});
  }
  void resumeAfterAudioClear() override { reopened(); }
};

class FakeTrackDownloader : public cache::TrackDownloader, public JournaledPart {
 public:
  FakeTrackDownloader(std::shared_ptr<ClearJournal> j, std::string id)
      : JournaledPart(std::move(j), std::move(id), "downloader") {}
  bool open = true;
  using cache::TrackDownloader::fetch;
  async::Future<void> fetch(std::string, std::shared_ptr<cache::EncryptedFetchCancellation>, cache::EncryptedFetchPurpose,
                            AudioQuality, cache::BeforePromotion) override {
    // A fetch fails at once, so a test that starts one by mistake gets an error and not an empty
    // success.
    return async::Future<void>::error(StateError("no fetches here"));
  }
  bool admissionOpen() const override { return open; }
  void closeAdmission() override {
    note("close");
    open = false;
  }
  void reopenAdmission() override {
    // Set before reopened(), which may throw: after a refused reopen, admissionOpen() still
    // answers true.
    open = true;
    reopened();
  }
};

// The now-playing port: scripted, or passing every call on to `inner` (a
// real notifier's adapter) after noting it.
class FakePlayerPort : public PlayerAudioMaintenancePort, public JournaledPart {
 public:
  FakePlayerPort(std::shared_ptr<ClearJournal> j, std::string id, std::shared_ptr<PlayerAudioMaintenancePort> inner = {})
      : JournaledPart(std::move(j), std::move(id), "nowPlaying"), inner_(std::move(inner)) {}
  // Used only when there is no inner port; otherwise the inner one answers isPlaying().
  bool playing = false;
  ScriptedDrain<PlayerAudioMaintenanceSnapshot> drain;

  bool isPlaying() const override { return inner_ ? inner_->isPlaying() : playing; }
  async::Future<PlayerAudioMaintenanceSnapshot> closeAndDrainForAudioClear() override {
    note("close");
    // With an inner port the scripted drain is bypassed, so setting its answer has no effect.
    if (inner_) return inner_->closeAndDrainForAudioClear();
    // The two snapshots differ only in the last field, which is false for the unverified answer.
    return drain.respond({true, true, true, true}, {true, true, true, false});
  }
  void reopenAdmissionAfterAudioClear() override {
    // Throws when refuseReopen is set, and the inner port is then not reopened.
    reopened();
    if (inner_) inner_->reopenAdmissionAfterAudioClear();
  }
  void ensurePlaying() override {
    note("ensurePlaying");
    if (inner_) inner_->ensurePlaying();
  }

 private:
  std::shared_ptr<PlayerAudioMaintenancePort> inner_;
};

class FakeDownloadsRegistry : public DownloadsRegistryClearPort, public JournaledPart {
 public:
  FakeDownloadsRegistry(std::shared_ptr<ClearJournal> j, std::string id)
      : JournaledPart(std::move(j), std::move(id), "downloads") {}
  std::vector<RemovedDownload> records;
  bool fail = false;
  // Runs when the registry is emptied.
  std::function<void()> onEmpty;
  async::Future<std::vector<RemovedDownload>> removeAllForAudioClear() override {
    note("empty");
    // Runs before the outcome is chosen, so the hook can still set fail or change the records. A
    // failure leaves the records in place; a success hands them over, and a second call returns an
    // empty list.
    if (onEmpty) onEmpty();
    if (fail) return async::Future<std::vector<RemovedDownload>>::error(StateError("registry write failed"));
    return async::Future<std::vector<RemovedDownload>>::value(std::exchange(records, {}));
  }
};

class RecordingDownloadReporter : public RemovedDownloadReporter {
 public:
  // "<track id> <downloaded> <bytes>"
  std::vector<std::string> reports;
  bool fail = false;
  async::Future<void> enqueueDownload(const std::string& trackId, bool downloaded, std::int64_t bytes) override {
    // Recorded before the failure is answered, so a refused report is listed too. Track t1 removed
    // with 2048 bytes reads "t1 false 2048".
    reports.push_back(trackId + " " + (downloaded ? "true" : "false") + " " + std::to_string(bytes));
    if (fail) return async::Future<void>::error(StateError("report queue full"));
    return async::Future<void>::value();
  }
};

// Every part of one player, faked.
struct FakePlayerParts {
  // Each part gets its own copy of the id and shares the one journal. A realNowPlaying port
  // becomes the inner port of the now-playing fake; without it that fake is scripted.
  FakePlayerParts(std::shared_ptr<ClearJournal> journal, std::string id,
                  std::shared_ptr<PlayerAudioMaintenancePort> realNowPlaying = {})
      : playerId(id),
        support(std::make_shared<FakeSupportPort>(journal, id)),
        health(std::make_shared<FakeHealthPort>(journal, id)),
        station(std::make_shared<FakeStationPort>(journal, id)),
        downloader(std::make_shared<FakeTrackDownloader>(journal, id)),
        prefetch(std::make_shared<FakePrefetchPort>(journal, id)),
        nowPlaying(std::make_shared<FakePlayerPort>(journal, id, std::move(realNowPlaying))),
        downloads(std::make_shared<FakeDownloadsRegistry>(journal, id)),
        reporter(std::make_shared<RecordingDownloadReporter>()) {}

  // Hands out the fakes by shared pointer, so a part scripted after this call still affects the
  // participant. The prefetch port goes in as a list of one.
  AudioClearParticipant participant() const {
    return {playerId, support, health, station, downloader, {prefetch}, nowPlaying, downloads, reporter};
  }

  std::string playerId;
  std::shared_ptr<FakeSupportPort> support;
  std::shared_ptr<FakeHealthPort> health;
  std::shared_ptr<FakeStationPort> station;
  std::shared_ptr<FakeTrackDownloader> downloader;
  std::shared_ptr<FakePrefetchPort> prefetch;
  std::shared_ptr<FakePlayerPort> nowPlaying;
  std::shared_ptr<FakeDownloadsRegistry> downloads;
  std::shared_ptr<RecordingDownloadReporter> reporter;
};

class FakeAudioClearRoster : public AudioClearRoster {
 public:
  std::vector<AudioClearParticipant> players;
  bool fail = false;
  // Answers with a copy of the list, so players added later appear only in later calls.
  async::Future<std::vector<AudioClearParticipant>> runningPlayers() override {
    if (fail) return async::Future<std::vector<AudioClearParticipant>>::error(StateError("host is shutting down"));
    return async::Future<std::vector<AudioClearParticipant>>::value(players);
  }
};

}  // namespace yosk::player::testing
