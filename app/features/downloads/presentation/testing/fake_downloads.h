/*
 * Replaces the download widgets' ports with in-memory ones. A source pairs its latest value with a
 * synchronous broadcast stream, so listeners have run by the time set() returns. The actions turn
 * a call into one line of text and finish at once, with success or, while `fail` is set, with an
 * error.
 */
#pragma once
// Fakes of the download widgets' ports: sources whose values the test sets
// (each delivered synchronously) and actions that record their calls.
#include <string>
#include <utility>
#include <vector>

#include "features/downloads/presentation/downloads_actions.h"
#include "features/downloads/presentation/downloads_screen_source.h"
#include "features/downloads/presentation/storage_card_source.h"

namespace yosk::downloads::testing {

template <class T, class Port>
class FakeSource : public Port {
 public:
  explicit FakeSource(T initial = {}) : value_(std::move(initial)) {}
  T current() const override { return value_; }
  async::Stream<T> changes() const override { return changes_.stream(); }
  void set(T next) {
    // Stored before it is sent, so a listener that calls current() already reads the new value.
    // Equal values are sent too, as nothing is compared.
    value_ = std::move(next);
    changes_.add(value_);
  }

 private:
  T value_;
  // Broadcast lets several widgets listen to one source.
  async::StreamController<T> changes_ = async::StreamController<T>::broadcast(/*sync=*/true);
};

using FakeDownloadsScreenSource = FakeSource<DownloadsSnapshot, DownloadsScreenSource>;

class FakeStorageCardSource final : public FakeSource<StorageCardState, StorageCardSource> {
 public:
  using FakeSource::FakeSource;
  std::vector<settings::CacheCapacity> requested;
  // Only notes the request. The state stays as it was, so a test that wants `busy` or the new
  // capacity shown has to set() it.
  async::Future<void> setCapacity(settings::CacheCapacity capacity) override {
    requested.push_back(capacity);
    return async::Future<void>::value();
  }
};

// Each call as text: "downloadAll t1,t2", "cancel t2", "playGroup ch-1 t1,t4".
class FakeDownloadsActions final : public DownloadsActions {
 public:
  std::vector<std::string> calls;
  bool fail = false;

  // Empties the list as it returns it, so the next check sees only later calls.
  std::vector<std::string> takeCalls() { return std::exchange(calls, {}); }

  async::Future<void> downloadAll(std::vector<player::PlayerTrack> tracks) override {
    std::vector<std::string> ids;
    for (const auto& t : tracks) ids.push_back(t.id);
    return record("downloadAll " + join(ids));
  }
  async::Future<void> download(player::PlayerTrack track) override { return record("download " + track.id); }
  async::Future<void> retry(std::string id) override { return record("retry " + id); }
  async::Future<void> cancel(std::string id) override { return record("cancel " + id); }
  async::Future<void> deleteDownload(std::string id) override { return record("deleteDownload " + id); }
  async::Future<void> deleteGroup(std::vector<std::string> ids) override { return record("deleteGroup " + join(ids)); }
  async::Future<void> playGroup(player::PlaybackContext context) override {
    std::vector<std::string> ids;
    for (const auto& t : context.tracks) ids.push_back(t.id);
    return record("playGroup " + context.channelId + " " + join(ids));
  }

 private:
  static std::string join(const std::vector<std::string>& ids) {
    std::string out;
    // The comma goes before each id but the first: t1 and t2 give "t1", then "t1,t2". No ids give
    // an empty text, so the recorded call ends in a space.
    for (const auto& id : ids) out += (out.empty() ? "" : ",") + id;
    return out;
  }
  async::Future<void> record(std::string call) {
    // Recorded before `fail` is looked at, so a failing call shows up in `calls` as well.
    calls.push_back(std::move(call));
    if (fail) return async::Future<void>::error(std::runtime_error("no downloads"));
    return async::Future<void>::value();
  }
};

}  // namespace yosk::downloads::testing
