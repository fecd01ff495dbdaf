#pragma once
// Shutdown doubles: a player runtime whose steps answer at once, fail or
// hang, and an output recovery and exit port that record what they were
// asked. Every call lands in one shared journal, in call order.
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "features/playback_host/application/host_shutdown_coordinator.h"

namespace yosk::playback_host::testing {

using Journal = std::shared_ptr<std::vector<std::string>>;

class FakeShutdownPort final : public DeviceRuntimeShutdownPort {
 public:
  enum class Answer { done, fail, hang };

  FakeShutdownPort(std::string id, Journal journal) : id_(std::move(id)), journal_(std::move(journal)) {}

  // How a step (by name: "drainSources") or a stop command answers.
  void answer(const std::string& step, Answer answer) { answers_[step] = answer; }
  // Ends the steps still hanging, so that the test leaves no wait behind.
  void releaseHanging() {
    for (auto& p : hanging_) {
      if (!p.isCompleted()) p.completeError(std::make_exception_ptr(std::runtime_error("the test ended")));
    }
    hanging_.clear();
  }
  // A step that succeeds after `d` on the loop.
  void takes(const std::string& step, async::Duration d) { delays_[step] = d; }
  int calls(const std::string& step) const {
    int n = 0;
    for (const auto& line : *journal_) n += line == id_ + ":" + step;
    return n;
  }

  std::string deviceId() const override { return id_; }
  void closeAdmissions() override { command("closeAdmissions"); }
  void requestStopAndMute() override { command("requestStopAndMute"); }
  async::Future<void> persistReportRetryIntent() override { return step("persistReportRetryIntent"); }
  async::Future<void> drainReporting() override { return step("drainReporting"); }
  async::Future<void> releaseSlots() override { return step("releaseSlots"); }
  async::Future<void> drainSources() override { return step("drainSources"); }
  async::Future<void> releaseProtection() override { return step("releaseProtection"); }
  async::Future<void> closeStreams() override { return step("closeStreams"); }
  async::Future<void> dispose() override { return step("dispose"); }

 private:
  Answer answerOf(const std::string& name) const {
    const auto found = answers_.find(name);
    return found == answers_.end() ? Answer::done : found->second;
  }
  void command(const std::string& name) {
    journal_->push_back(id_ + ":" + name);
    if (answerOf(name) == Answer::fail) throw std::runtime_error(name + " failed");
  }
  async::Future<void> step(const std::string& name) {
    journal_->push_back(id_ + ":" + name);
    switch (answerOf(name)) {
      case Answer::fail:
        return async::Future<void>::error(std::runtime_error(name + " failed"));
      case Answer::hang:
        hanging_.emplace_back();
        return hanging_.back().future();
      case Answer::done:
        break;
    }
    if (const auto slow = delays_.find(name); slow != delays_.end()) return async::delay(slow->second);
    return async::Future<void>::value();
  }

  std::string id_;
  Journal journal_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, async::Duration> delays_;
  std::vector<async::Promise<void>> hanging_;
};

class FakeShutdownRecovery final : public HostShutdownOutputRecovery {
 public:
  explicit FakeShutdownRecovery(Journal journal) : journal_(std::move(journal)) {}
  void closeAdmission() override { journal_->push_back("recovery:closeAdmission"); }
  async::Future<void> drain() override {
    journal_->push_back("recovery:drain");
    return drained.future();
  }
  async::Promise<void> drained;

 private:
  Journal journal_;
};

class RecordingExitPort final : public NativeHostExitPort {
 public:
  void forceClose() override { ++forceCloses; }
  int forceCloses = 0;
};

}  // namespace yosk::playback_host::testing
