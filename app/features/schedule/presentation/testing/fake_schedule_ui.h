#pragma once
// The screen side of the schedule's flows for tests: a messenger that keeps
// every bar open until the test closes it, a slot form answered by the test
// and a router that records where it went.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "features/schedule/presentation/schedule_ui_ports.h"

namespace yosk::schedule::testing {

class FakeMessenger final : public ScheduleMessenger {
 public:
  struct Shown {
    ScheduleSnackBar bar;
    std::shared_ptr<async::Promise<void>> closed;
  };
  ~FakeMessenger() override { closeAll(); }

  async::Future<void> show(ScheduleSnackBar bar) override {
    auto closed = std::make_shared<async::Promise<void>>();
    shown.push_back({std::move(bar), closed});
    return closed->future();
  }
  void close(std::size_t i) {
    if (!shown.at(i).closed->isCompleted()) shown[i].closed->complete();
  }
  void closeAll() {
    for (std::size_t i = 0; i < shown.size(); ++i) close(i);
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& s : shown) out.push_back(s.bar.text);
    return out;
  }

  std::vector<Shown> shown;
};

class FakeEntryForm {
 public:
  ~FakeEntryForm() {
    for (auto& p : pending) {
      if (!p->isCompleted()) p->complete(std::nullopt);
    }
  }
  ScheduleEntryFormOpener opener() {
    return [this](ScheduleEntryFormArgs args) {
      opened.push_back(std::move(args));
      if (answer) return async::Future<std::optional<ScheduleEntry>>::value(*answer);
      auto& p = pending.emplace_back(std::make_shared<async::Promise<std::optional<ScheduleEntry>>>());
      return p->future();
    };
  }
  // Set: every form answers it at once (a slot, or none for a dismissal).
  std::optional<std::optional<ScheduleEntry>> answer;
  std::vector<ScheduleEntryFormArgs> opened;
  std::vector<std::shared_ptr<async::Promise<std::optional<ScheduleEntry>>>> pending;
};

}  // namespace yosk::schedule::testing
