#pragma once
// The device token and the pairing of this player, kept in secure storage and
// published through two asynchronous notifiers; and the two short-lived
// bearer tokens held in memory (onboarding sign-in, revoke transport).
// Loop thread only. Tokens are never logged here.
#include <memory>
#include <optional>
#include <string>

#include "core/di/di.h"
#include "core/network/identity/paired_device_info.h"
#include "core/network/identity/persisted_value.h"

namespace yosk::network {

using DeviceTokenStore = ValueStore<std::string>;
using PairedDeviceStore = ValueStore<PairedDeviceInfo>;

inline constexpr const char* kDeviceTokenKey = "yosk_device_token";
inline constexpr const char* kPairedDeviceKey = "yosk_paired_device";

// The token text, unchanged, under "yosk_device_token".
class SecureDeviceTokenStore : public DeviceTokenStore {
 public:
  async::Future<std::optional<std::string>> read() override;
  async::Future<void> write(std::string token) override;
  async::Future<void> clear() override;
};

// The JSON text of PairedDeviceInfo under "yosk_paired_device". Text that is
// not JSON fails the read with FormatError; JSON that is not an object reads
// as none.
class SecurePairedDeviceStore : public PairedDeviceStore {
 public:
  async::Future<std::optional<PairedDeviceInfo>> read() override;
  async::Future<void> write(PairedDeviceInfo info) override;
  async::Future<void> clear() override;
};

inline const auto deviceTokenStoreProvider = di::Provider<std::shared_ptr<DeviceTokenStore>>(
    "deviceTokenStoreProvider", [](di::Ref) -> std::shared_ptr<DeviceTokenStore> {
      return std::make_shared<SecureDeviceTokenStore>();
    });
inline const auto pairedDeviceStoreProvider = di::Provider<std::shared_ptr<PairedDeviceStore>>(
    "pairedDeviceStoreProvider", [](di::Ref) -> std::shared_ptr<PairedDeviceStore> {
      return std::make_shared<SecurePairedDeviceStore>();
    });

// The shape of both controllers: hydrates from its store (watched, so a new
// store rebuilds it) and publishes what save and clear wrote.
template <class T, const auto& StoreProvider>
class PersistedValueController : public di::AsyncNotifier<std::optional<T>> {
 public:
  PersistedValueController() {
    auto alive = alive_;
    auto* self = this;
    persisted_ = PersistedValue<T>::create(
        [alive, self]() -> std::shared_ptr<ValueStore<T>> {
          if (!*alive) throw StateError("The controller is gone");
          return self->ref().read(StoreProvider);
        },
        [alive, self](const std::optional<T>& value) {
          if (*alive) self->setState(di::AsyncValue<std::optional<T>>::data(value));
        });
  }
  ~PersistedValueController() override { *alive_ = false; }

  async::Future<std::optional<T>> build() override {
    this->ref().watch(StoreProvider);
    return persisted_->hydrate();
  }
  // Stores the value, then publishes it.
  async::Future<void> save(T value) { return persisted_->save(std::move(value)); }
  // Deletes the value, then publishes none.
  async::Future<void> clear() { return persisted_->clear(); }
  // The change counter: increased by every save and clear as it starts, so a
  // value saved again (a new pairing of the same device) is told apart.
  std::uint64_t writeGeneration() const { return persisted_->generation(); }

 protected:
  bool writeInFlight() const { return persisted_->writeInFlight(); }
  // The value the state holds; none before the first hydration completes or
  // after a failed one without an earlier value.
  std::optional<T> current() const {
    try {
      const auto& state = this->state();
      if (state.hasValue()) return *state.value();
    } catch (const StateError&) {
    }
    return std::nullopt;
  }

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<PersistedValue<T>> persisted_;
};

class DeviceTokenController : public PersistedValueController<std::string, deviceTokenStoreProvider> {
 public:
  // Clears only when no save or clear is in flight and `token` is the
  // published token; otherwise does nothing.
  async::Future<void> clearIfCurrent(const std::string& token);
  std::optional<std::string> currentToken() const { return current(); }
};

class PairedDeviceController : public PersistedValueController<PairedDeviceInfo, pairedDeviceStoreProvider> {
 public:
  std::optional<PairedDeviceInfo> currentPairing() const { return current(); }
};

// A bearer token held in memory only; starts none.
class BearerSession : public di::Notifier<std::optional<std::string>> {
 public:
  std::optional<std::string> build() override { return std::nullopt; }
  void set(std::optional<std::string> token) { setState(std::move(token)); }
  void clear() { setState(std::nullopt); }
  std::optional<std::string> token() const { return state(); }
};
// The account token of an onboarding sign-in, while the player is registered.
class OnboardingSession : public BearerSession {};
// The token the revoke transport presents.
class RevokeSession : public BearerSession {};

inline const auto deviceTokenControllerProvider =
    di::AsyncNotifierProvider<DeviceTokenController>("deviceTokenControllerProvider");
inline const auto pairedDeviceControllerProvider =
    di::AsyncNotifierProvider<PairedDeviceController>("pairedDeviceControllerProvider");
inline const auto onboardingSessionProvider = di::NotifierProvider<OnboardingSession>("onboardingSessionProvider");
inline const auto revokeSessionProvider = di::NotifierProvider<RevokeSession>("revokeSessionProvider");

}  // namespace yosk::network
