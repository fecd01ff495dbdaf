#pragma once
// The write rules shared by the device-token and paired-device controllers:
// saves and clears run one at a time on the controller's own chain, the one
// started last decides what is published, a failed write republishes the
// last value that was written successfully, and a hydration that overlaps a
// write returns what was written rather than a stale read. Loop thread only.
#include <functional>
#include <memory>
#include <optional>

#include "core/async/attempt.h"
#include "core/async/future.h"
#include "core/storage/serialized_storage_mutation.h"

namespace yosk::network {

// A secure-storage entry holding one value (or none).
template <class T>
class ValueStore {
 public:
  virtual ~ValueStore() = default;
  virtual async::Future<std::optional<T>> read() = 0;
  virtual async::Future<void> write(T value) = 0;
  virtual async::Future<void> clear() = 0;
};

template <class T>
class PersistedValue : public std::enable_shared_from_this<PersistedValue<T>> {
 public:
  using StoreSource = std::function<std::shared_ptr<ValueStore<T>>()>;
  using Publish = std::function<void(const std::optional<T>&)>;

  static std::shared_ptr<PersistedValue> create(StoreSource store, Publish publish) {
    return std::shared_ptr<PersistedValue>(new PersistedValue(std::move(store), std::move(publish)));
  }

  bool writeInFlight() const { return inFlight_; }
  // Counts every save and clear started, successful or not.
  std::uint64_t generation() const { return generation_; }

  async::Future<void> save(T value) { return write(std::optional<T>(std::move(value))); }
  async::Future<void> clear() { return write(std::nullopt); }

  // The value a (re)build publishes.
  async::Future<std::optional<T>> hydrate() {
    auto self = this->shared_from_this();
    std::optional<T> read = co_await store_()->read();
    bool waited = false;
    bool unchanged = false;
    while (inFlight_) {
      waited = true;
      const auto generation = generation_;
      auto latest = *latestWrite_;
      try {
        co_await latest;
      } catch (...) {
        // Failed or not, only whether another write started matters.
      }
      if (generation_ == generation) {
        unchanged = true;
        break;
      }
    }
    if (waited && unchanged && hasLast_) co_return last_;
    co_return read;
  }

 private:
  PersistedValue(StoreSource store, Publish publish) : store_(std::move(store)), publish_(std::move(publish)) {}

  async::Future<void> write(std::optional<T> value) {
    auto self = this->shared_from_this();
    const auto generation = ++generation_;
    inFlight_ = true;
    auto queued = chain_.run([self, value] { return perform(self, value); });
    latestWrite_ = queued;
    auto writing = async::attempt(queued);
    const auto written = co_await writing;
    if (generation_ == generation) {
      inFlight_ = false;
      if (!written.failed()) {
        publish_(value);
      } else if (hasLast_) {
        publish_(last_);
      }
    }
    written.rethrowIfFailed();
  }

  // Arguments by value: they live in the coroutine frame.
  static async::Future<void> perform(std::shared_ptr<PersistedValue> self, std::optional<T> value) {
    auto store = self->store_();
    if (value) {
      co_await store->write(*value);
    } else {
      co_await store->clear();
    }
    self->last_ = value;
    self->hasLast_ = true;
  }

  StoreSource store_;
  Publish publish_;
  storage::SerializedStorageMutation chain_;
  std::uint64_t generation_ = 0;
  std::optional<async::Future<void>> latestWrite_;
  bool inFlight_ = false;
  std::optional<T> last_;
  bool hasLast_ = false;
};

}  // namespace yosk::network
