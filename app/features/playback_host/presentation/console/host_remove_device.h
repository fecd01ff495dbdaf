#pragma once
// The removal of one player from this computer: a fresh sign-in, a review of
// what goes, the removal through the port and its outcome. The subject is
// taken from the first snapshot that holds the player and kept, so that the
// page can still name the player once it has left the host. Loop thread
// only; answers that arrive after the screen has gone are dropped.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/i18n/app_localizations.h"
#include "features/playback_host/presentation/port/host_presentation_port.h"

namespace yosk::playback_host {

enum class RemoveStep { authenticate, review, removing, pendingNetwork, removed };

struct RemovalSubject {
  std::string playerName;
  std::string zoneName;
  std::optional<std::string> outputLabel;
  bool operator==(const RemovalSubject&) const = default;
};

// The message of a failed sign-in or removal.
std::string hostRemovalFailureMessage(const i18n::AppLocalizations& l10n, const std::exception_ptr& failure);

class HostRemoveDevice {
 public:
  // `changed` after every change of what the screen shows; `leave` when a
  // cancel has dropped the setup state and the screen should go.
  HostRemoveDevice(std::shared_ptr<HostPresentationPort> port, std::string deviceId, std::function<void()> changed,
                   std::function<void()> leave);
  // Drops the host's transient setup state without waiting.
  ~HostRemoveDevice();
  HostRemoveDevice(const HostRemoveDevice&) = delete;
  HostRemoveDevice& operator=(const HostRemoveDevice&) = delete;

  void snapshot(const HostPresentationSnapshot& snapshot);

  RemoveStep step() const { return step_; }
  const std::optional<RemovalSubject>& subject() const { return subject_; }
  const std::exception_ptr& failure() const { return failure_; }
  bool signingIn() const { return signingIn_; }

  void signIn(const std::string& email, const std::string& password);
  void remove();
  void cancel();

 private:
  std::shared_ptr<HostPresentationPort> port_;
  std::string deviceId_;
  std::function<void()> changed_;
  std::function<void()> leave_;
  RemoveStep step_ = RemoveStep::authenticate;
  std::optional<std::string> authorizationId_;
  std::exception_ptr failure_;
  std::optional<RemovalSubject> subject_;
  bool signingIn_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace yosk::playback_host
