#pragma once
// A platform for tests: records every call and lets a test hold back or fail
// any of them (gates), and emit playback events as a native player would.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quenza_platform_interface/quenza_platform.h"

namespace yosk::quenza::testing {

// Each call waits for its gate: none means it answers at once.
class Gates {
 public:
  // Holds the next calls of `method` until release(method) or fail(method, e).
  void hold(const std::string& method) { held_[method]; }
  void release(const std::string& method) { settle(method, nullptr); }
  void fail(const std::string& method, std::exception_ptr e) { settle(method, e); }
  // Settles only the oldest held call of `method`.
  void failOldest(const std::string& method, std::exception_ptr e) {
    auto h = held_.find(method);
    if (h == held_.end() || h->second.empty()) return;
    auto p = h->second.front();
    h->second.erase(h->second.begin());
    p.completeError(e);
  }
  // Fails every later call of `method` at once.
  void alwaysFail(const std::string& method, std::exception_ptr e) { failures_[method] = e; }
  void clear(const std::string& method) { failures_.erase(method); }

  async::Future<void> pass(const std::string& method) {
    if (auto f = failures_.find(method); f != failures_.end()) return async::Future<void>::error(f->second);
    auto h = held_.find(method);
    if (h == held_.end()) return async::Future<void>::value();
    async::Promise<void> p;
    h->second.push_back(p);
    return p.future();
  }

 private:
  void settle(const std::string& method, std::exception_ptr e) {
    auto h = held_.find(method);
    if (h == held_.end()) return;
    auto waiting = std::move(h->second);
    held_.erase(h);
    for (auto& p : waiting) e ? p.completeError(e) : p.complete();
  }
  std::map<std::string, std::vector<async::Promise<void>>> held_;
  std::map<std::string, std::exception_ptr> failures_;
};

class FakeAudioPlayerPlatform : public AudioPlayerPlatform {
 public:
  FakeAudioPlayerPlatform(std::string id, Gates& gates, std::vector<std::string>& log)
      : AudioPlayerPlatform(std::move(id)), gates_(gates), log_(log) {}

  // What load answers, and whether it then reports ready as libmpv would.
  std::optional<Micros> loadDuration = Micros(180'000'000);
  bool readyAfterLoad = true;
  std::vector<LoadRequest> loads;

  void emit(ProcessingStateMessage state, Micros position = Micros(0),
            std::optional<Micros> duration = std::nullopt) {
    PlaybackEventMessage m;
    m.processingState = state;
    m.updateTime = async::EventLoop::current().wallNow();
    m.updatePosition = position;
    m.duration = duration;
    m.currentIndex = 0;
    events_.add(m);
  }
  void emitError(std::exception_ptr e) { events_.addError(e); }
  void emitData(PlayerDataMessage m) { data_.add(m); }

  async::Stream<PlaybackEventMessage> playbackEventMessageStream() override { return events_.stream(); }
  async::Stream<PlayerDataMessage> playerDataMessageStream() override { return data_.stream(); }

  async::Future<LoadResponse> load(LoadRequest r) override {
    log_.push_back("load");
    loads.push_back(r);
    auto duration = loadDuration;
    bool ready = readyAfterLoad;
    return gates_.pass("load").then([this, duration, ready] {
      if (ready) emit(ProcessingStateMessage::ready, Micros(0), duration);
      return LoadResponse{duration};
    });
  }
  async::Future<PlayResponse> play(PlayRequest) override { return call<PlayResponse>("play"); }
  async::Future<PauseResponse> pause(PauseRequest) override { return call<PauseResponse>("pause"); }
  async::Future<SeekResponse> seek(SeekRequest r) override {
    return call<SeekResponse>("seek(" + std::to_string(r.position.count()) + ")");
  }
  async::Future<SetVolumeResponse> setVolume(SetVolumeRequest r) override {
    return call<SetVolumeResponse>("setVolume(" + std::to_string(r.volume).substr(0, 4) + ")");
  }
  async::Future<SetSpeedResponse> setSpeed(SetSpeedRequest r) override {
    return call<SetSpeedResponse>("setSpeed(" + std::to_string(r.speed).substr(0, 4) + ")");
  }
  async::Future<SetPitchResponse> setPitch(SetPitchRequest) override { return call<SetPitchResponse>("setPitch"); }
  async::Future<SetLoopModeResponse> setLoopMode(SetLoopModeRequest) override {
    return call<SetLoopModeResponse>("setLoopMode");
  }
  async::Future<SetShuffleModeResponse> setShuffleMode(SetShuffleModeRequest) override {
    return call<SetShuffleModeResponse>("setShuffleMode");
  }
  // setSkipSilence, setAndroidAudioAttributes and dispose keep the failing
  // base behaviour, as the libmpv player does.

 private:
  template <class R>
  async::Future<R> call(const std::string& name) {
    log_.push_back(name);
    auto method = name.substr(0, name.find('('));
    return gates_.pass(method).then([] { return R{}; });
  }
  Gates& gates_;
  std::vector<std::string>& log_;
  async::StreamController<PlaybackEventMessage> events_ = async::StreamController<PlaybackEventMessage>::broadcast(true);
  async::StreamController<PlayerDataMessage> data_ = async::StreamController<PlayerDataMessage>::broadcast(true);
};

class FakeQuenzaPlatform : public QuenzaPlatform {
 public:
  Gates gates;
  std::vector<std::string> log;  // every call of the platform and its players, in order
  std::vector<InitRequest> inits;
  std::map<std::string, std::shared_ptr<FakeAudioPlayerPlatform>> players;
  std::shared_ptr<FakeAudioPlayerPlatform> last;
  // Applied to each new player before it is returned.
  std::function<void(FakeAudioPlayerPlatform&)> configure;

  async::Future<std::shared_ptr<AudioPlayerPlatform>> init(InitRequest r) override {
    log.push_back("init");
    inits.push_back(r);
    return gates.pass("init").then([this, r] {
      auto p = std::make_shared<FakeAudioPlayerPlatform>(r.id, gates, log);
      if (configure) configure(*p);
      players[r.id] = p;
      last = p;
      return std::shared_ptr<AudioPlayerPlatform>(p);
    });
  }
  async::Future<DisposePlayerResponse> disposePlayer(DisposePlayerRequest r) override {
    log.push_back("disposePlayer");
    return gates.pass("disposePlayer").then([this, r] {
      players.erase(r.id);
      return DisposePlayerResponse{};
    });
  }
  async::Future<DisposeAllPlayersResponse> disposeAllPlayers(DisposeAllPlayersRequest) override {
    log.push_back("disposeAllPlayers");
    return async::Future<DisposeAllPlayersResponse>::value({});
  }
};

}  // namespace yosk::quenza::testing
