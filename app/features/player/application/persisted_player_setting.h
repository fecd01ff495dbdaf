#pragma once
// The one way a player's small settings notifiers (volume, play mode) read
// and keep their document in the preferences, under a key carrying the
// player's storage namespace.
// - `read` (in build): the stored value; the default until the preferences
//   are loaded, when nothing is stored, or when the document is unreadable
//   (logged once per unreadable text). A change whose write has not landed
//   yet wins over what is stored, so the preferences finishing loading do
//   not undo it.
// - `write` (after the notifier published the value): stores it; a failed
//   write is logged as "failed to <what>" and the call completes normally.
// Loop thread only. The setting's own state is shared with its writes, so a
// write may outlive the notifier.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/logging/logging_providers.h"
#include "core/storage/storage_providers.h"
#include "features/player/data/queue/guarded_preferences_write.h"

namespace yosk::player {

template <class S>
class PersistedPlayerSetting {
 public:
  struct Format {
    std::string_view baseKey;
    std::string tag;
    // Logged (a warning) when the stored document is unreadable.
    std::string unreadableMessage;
    // "save volume": a failed write logs "failed to save volume".
    std::string what;
    std::function<std::optional<S>(std::string_view)> decode;
    std::function<std::string(const S&)> encode;
  };

  explicit PersistedPlayerSetting(Format format) : format_(std::make_shared<const Format>(std::move(format))) {}

  S read(const di::Ref& ref) {
    const auto key = storage::namespacedPreferenceKey(format_->baseKey,
                                                      ref.watch(storage::deviceRuntimeStorageNamespaceProvider));
    const auto preferences = ref.watch(storage::sharedPreferencesProvider);
    if (state_->unsaved) return *state_->unsaved;
    if (!preferences.hasValue()) return S{};
    const auto stored = (*preferences.value())->getString(key);
    if (!stored) return S{};
    if (auto value = format_->decode(*stored)) return *value;
    if (state_->reportedUnreadable != stored) {
      state_->reportedUnreadable = stored;
      ref.read(logging::deviceRuntimeLoggerProvider).warn(format_->tag, format_->unreadableMessage);
    }
    return S{};
  }

  async::Future<void> write(const di::Ref& ref, S value) {
    const auto key = storage::namespacedPreferenceKey(format_->baseKey,
                                                      ref.read(storage::deviceRuntimeStorageNamespaceProvider));
    const auto change = ++state_->changes;
    state_->unsaved = value;
    auto text = format_->encode(value);
    auto writing = guardedPreferencesWrite(
        ref.read(storage::sharedPreferencesProvider.future()), ref.read(logging::deviceRuntimeLoggerProvider),
        format_->tag, format_->what, [key, text = std::move(text)](storage::SharedPreferences& prefs) {
          return std::vector<async::Future<bool>>{prefs.setString(key, text)};
        });
    return landed(std::move(writing), state_, change);
  }

 private:
  struct State {
    std::optional<S> unsaved;
    std::uint64_t changes = 0;
    std::optional<std::string> reportedUnreadable;
  };

  // By value: the notifier may go while the write is on its way.
  static async::Future<void> landed(async::Future<void> writing, std::shared_ptr<State> state, std::uint64_t change) {
    co_await writing;
    if (state->changes == change) state->unsaved.reset();
  }

  std::shared_ptr<const Format> format_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace yosk::player
