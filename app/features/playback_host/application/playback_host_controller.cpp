/*
 * Runs the roster's lifecycle as coroutines on the event loop. Starts and retries both end in
 * startOnce, which writes the runtime or the failure into the shared entry, and remember publishes
 * their future so that later callers join it instead of building again. Retry and shutdown first
 * wait for that published future, because a build under way has no runtime to stop yet. A new
 * manifest is checked in full against the old roster before entries, order and mode are replaced.
 */
#include "features/playback_host/application/playback_host_controller.h"

#include <set>

#include "core/async/attempt.h"
#include "core/logging/app_logger.h"
#include "core/utils/errors.h"

namespace yosk::playback_host {
namespace {

constexpr const char* kTag = "playback_host.runtime";

// Failed, Stopping and Stopped are not live. startDevice returns a failed player as it is, but
// replaces a stopping or stopped runtime with a new one.
bool isLive(const DeviceRuntimeState& state) {
  return std::holds_alternative<DeviceRuntimeIdle>(state) || std::holds_alternative<DeviceRuntimeStarting>(state) ||
         std::holds_alternative<DeviceRuntimeReady>(state);
}

}  // namespace

// Start once: build, then start. Every error becomes the entry's failure
// and one log record; a runtime whose own start failed is already Failed.
async::Future<DeviceRuntimeRosterEntryPtr> PlaybackHostController::startOnce(DeviceRuntimeRosterEntryPtr entry,
                                                                             DeviceRuntimeBuilder builder,
                                                                             HostServices services) {
  const auto descriptor = entry->descriptor();
  auto building = async::attempt([&] { return builder(descriptor, services); });
  auto built = co_await building;
  std::exception_ptr error;
  if (built.failed()) {
    error = built.error();
  } else {
    auto runtime = built.value();
    // Stored before start runs, so state() and shutdownPorts() already see the runtime while it is
    // starting. It also stays in the entry when the start fails, whereas a failed build leaves the
    // entry's runtime untouched.
    entry->runtime_ = runtime;
    auto starting = async::attempt([&] { return runtime->start(); });
    auto started = co_await starting;
    if (started.failed()) error = started.error();
  }
  if (error) {
    logging::Log::error(kTag, "Device " + descriptor.deviceId() + " could not be built or started", error);
    entry->failure_ = DeviceRuntimeFailed{error};
  }
  co_return entry;
}

// The runtime wins over the failure: after a failed start both are set, and the answer is the
// runtime's own state. The failure shows through when no runtime was built or a retry has let go
// of the old one.
DeviceRuntimeState DeviceRuntimeRosterEntry::state() const {
  if (runtime_) return runtime_->state();
  if (failure_) return *failure_;
  return DeviceRuntimeIdle{};
}

PlaybackHostController::PlaybackHostController(std::vector<DeviceRuntimeDescriptor> descriptors,
                                               HostServices hostServices, HostManifest manifest,
                                               DeviceRuntimeBuilder runtimeBuilder)
    : manifest_(manifest),
      hostServices_(std::move(hostServices)),
      runtimeBuilder_(std::move(runtimeBuilder)),
      usageMode_(manifest.usageMode()),
      selectedDeviceId_(manifest.selectedDeviceId()) {
  // Reads the member because the descriptors are checked against the manifest being kept. Once
  // this passes, every referenced id has a descriptor, so the at() below cannot throw.
  auto keyed = checkRoster(std::move(descriptors), manifest_);
  for (const auto& reference : manifest_.descriptorReferences()) {
    const auto& id = reference.deviceId();
    order_.push_back(id);
    entries_.emplace(id, std::make_shared<DeviceRuntimeRosterEntry>(keyed.at(id)));
  }
}

PlaybackHostController::Keyed PlaybackHostController::checkRoster(std::vector<DeviceRuntimeDescriptor> descriptors,
                                                                  const HostManifest& manifest) {
  const auto given = descriptors.size();
  Keyed keyed;
  for (auto& descriptor : descriptors) {
    auto id = descriptor.deviceId();
    keyed.insert_or_assign(std::move(id), std::move(descriptor));
  }
  std::set<std::string> referenced;
  for (const auto& reference : manifest.descriptorReferences()) referenced.insert(reference.deviceId());
  // Two descriptors of one player count once here and fail the size check.
  bool exact = given == referenced.size() && keyed.size() == referenced.size();
  // Equal sizes alone do not prove a match: descriptors d1 and d3 against references d1 and d2
  // give 2, 2 and 2, and it is the missing d2 that fails here.
  for (const auto& id : referenced) exact = exact && keyed.count(id) == 1;
  if (!exact) throw ArgumentError("descriptors", "Descriptors must exactly match the Host manifest roster");
  for (const auto& [id, descriptor] : keyed) {
    if (descriptor.hostId() != manifest.hostId()) {
      throw ArgumentError("descriptors", "Descriptor " + id + " belongs to another Host");
    }
    // A descriptor without a customer context is accepted; the customer is compared just when
    // there is one.
    const auto& context = descriptor.customerContext();
    if (context && context->customerId() != manifest.customerContext().customerId()) {
      throw ArgumentError("descriptors", "Descriptor " + id + " belongs to another customer");
    }
  }
  return keyed;
}

std::vector<DeviceRuntimeRosterEntryPtr> PlaybackHostController::roster() const {
  std::vector<DeviceRuntimeRosterEntryPtr> out;
  out.reserve(order_.size());
  for (const auto& id : order_) out.push_back(entries_.at(id));
  return out;
}

DeviceRuntimeRosterEntryPtr PlaybackHostController::entry(const std::string& deviceId) const {
  auto found = entries_.find(deviceId);
  if (found == entries_.end()) throw ArgumentError("deviceId", "Not configured", deviceId);
  return found->second;
}

async::Future<DeviceRuntimeRosterEntryPtr> PlaybackHostController::remember(
    const DeviceRuntimeRosterEntryPtr& entry, async::Future<DeviceRuntimeRosterEntryPtr> start) {
  // The number tells this future from a later one. If a start takes 1 and a retry then takes 2,
  // the start's completion finds 2 in the entry and leaves the retry's future in place.
  const auto sequence = ++entry->startSequence_;
  entry->startFuture_ = start;
  // A weak pointer, since the entry holds the future and a strong one in its callback would close
  // a cycle.
  std::weak_ptr<DeviceRuntimeRosterEntry> weak = entry;
  start.onComplete([weak, sequence](const async::Future<DeviceRuntimeRosterEntryPtr>&) {
    auto held = weak.lock();
    if (held && held->startSequence_ == sequence) held->startFuture_.reset();
  });
  return start;
}

async::Future<DeviceRuntimeRosterEntryPtr> PlaybackHostController::startDevice(const std::string& deviceId) {
  auto held = entry(deviceId);
  if (held->startFuture_) return *held->startFuture_;
  // Idle is ambiguous here: an entry that was never started reads Idle as well. The test below
  // therefore counts it as live only if a runtime exists, and otherwise goes on to the first
  // start.
  const auto state = held->state();
  // Only a retry starts a failed player again; a runtime that is starting or
  // running is never doubled (one media session per player).
  if (std::holds_alternative<DeviceRuntimeFailed>(state) || (held->runtime_ && isLive(state))) {
    return async::Future<DeviceRuntimeRosterEntryPtr>::value(held);
  }
  return remember(held, startOnce(held, runtimeBuilder_, hostServices_));
}

async::Future<DeviceRuntimeRosterEntryPtr> PlaybackHostController::retryRuntime(const std::string& deviceId,
                                                                                DeviceRuntimeStartReason reason) {
  auto held = entry(deviceId);
  // A second retry joins the first, and its own reason is not used.
  if (held->retryFuture_) return *held->retryFuture_;
  // Taken before remember puts the retry's own future in startFuture_; read any later, the retry
  // could end up waiting for itself.
  auto inFlight = held->startFuture_;
  // The lambda captures nothing and takes its arguments by value. The closure is gone when
  // retryRuntime returns, while the suspended coroutine still needs its data, which lives in the
  // parameters.
  auto retry = [](DeviceRuntimeRosterEntryPtr entry, std::optional<async::Future<DeviceRuntimeRosterEntryPtr>> inFlight,
                  DeviceRuntimeBuilder builder, HostServices services) -> async::Future<DeviceRuntimeRosterEntryPtr> {
    if (inFlight) {
      auto waiting = *inFlight;
      co_await waiting;
    }
    // The entry lets go of the old runtime before the shutdown is awaited, so state() reads Idle
    // meanwhile. If the shutdown fails, the entry keeps the failure and no runtime, and the next
    // retry goes straight to a build.
    auto previous = std::move(entry->runtime_);
    entry->runtime_.reset();
    entry->failure_.reset();
    if (previous) {
      auto stopping = async::attempt([&] { return previous->shutdown(); });
      auto stopped = co_await stopping;
      if (stopped.failed()) {
        entry->failure_ = DeviceRuntimeFailed{stopped.error()};
        co_return entry;
      }
    }
    auto starting = startOnce(entry, std::move(builder), std::move(services));
    co_return co_await starting;
  };
  auto future = retry(held, std::move(inFlight), runtimeBuilder_, hostServices_.forStart(reason));
  const auto sequence = ++held->retrySequence_;
  held->retryFuture_ = future;
  std::weak_ptr<DeviceRuntimeRosterEntry> weak = held;
  future.onComplete([weak, sequence](const async::Future<DeviceRuntimeRosterEntryPtr>&) {
    auto entry = weak.lock();
    if (entry && entry->retrySequence_ == sequence) entry->retryFuture_.reset();
  });
  // Published as the start too, so startDevice and shutdownDevice find the retry through
  // startFuture_.
  return remember(held, future);
}

async::Future<void> PlaybackHostController::shutdownDevice(const std::string& deviceId) {
  auto held = entry(deviceId);
  // A start in flight may not have built its runtime yet: shutting down only
  // what the entry holds now would leave that runtime running afterwards.
  auto inFlight = held->startFuture_;
  // Build and start errors end up in the entry, so waiting does not throw them here; after a
  // failed first build there is simply no runtime to stop.
  auto stop = [](DeviceRuntimeRosterEntryPtr entry,
                 std::optional<async::Future<DeviceRuntimeRosterEntryPtr>> inFlight) -> async::Future<void> {
    if (inFlight) {
      auto waiting = *inFlight;
      co_await waiting;
    }
    if (!entry->runtime_) co_return;
    // The local copy keeps the runtime alive across the wait even if a retry clears the entry's
    // pointer.
    auto runtime = entry->runtime_;
    auto stopping = runtime->shutdown();
    co_await stopping;
  };
  return stop(held, std::move(inFlight));
}

void PlaybackHostController::applyCommittedManifest(std::vector<DeviceRuntimeDescriptor> descriptors,
                                                    HostManifest manifest) {
  if (manifest.hostId() != manifest_.hostId() ||
      manifest.customerContext().customerId() != manifest_.customerContext().customerId() ||
      manifest.generation() <= manifest_.generation()) {
    throw StateError("Host manifest is not a later generation for this Host");
  }
  auto keyed = checkRoster(std::move(descriptors), manifest);
  for (const auto& [id, current] : entries_) {
    auto next = keyed.find(id);
    if (next == keyed.end() || next->second.generation() == current->descriptor_.generation()) continue;
    // A start in flight counts as running: its runtime would outlive the
    // entry it was built for, beyond the reach of the host's shutdown.
    const bool running =
        current->runtime_ && !std::holds_alternative<DeviceRuntimeStopped>(current->runtime_->state());
    if (running || current->startFuture_) {
      throw StateError("A running Device descriptor cannot be replaced in place");
    }
  }

  // Players that stay keep their old relative order and new ones follow in manifest order: d1, d2,
  // d3 followed by a manifest of d4, d2, d1 gives d1, d2, d4.
  std::vector<std::string> order;
  for (const auto& id : order_) {
    if (keyed.count(id)) order.push_back(id);
  }
  std::erase_if(entries_, [&](const auto& item) { return keyed.count(item.first) == 0; });
  for (const auto& reference : manifest.descriptorReferences()) {
    const auto& id = reference.deviceId();
    auto current = entries_.find(id);
    if (current == entries_.end()) {
      order.push_back(id);
      entries_.emplace(id, std::make_shared<DeviceRuntimeRosterEntry>(keyed.at(id)));
    } else if (current->second->descriptor_.generation() != keyed.at(id).generation()) {
      // Replaces the pointer, not the entry's contents, so anyone still holding the old entry
      // keeps seeing the old descriptor and runtime.
      current->second = std::make_shared<DeviceRuntimeRosterEntry>(keyed.at(id));
    }
  }
  order_ = std::move(order);
  take(manifest);
}

// The usage mode and selection are copies of manifest values, so the three must change together.
void PlaybackHostController::take(const HostManifest& manifest) {
  manifest_ = manifest;
  usageMode_ = manifest.usageMode();
  selectedDeviceId_ = manifest.selectedDeviceId();
}

std::vector<std::shared_ptr<DeviceRuntimeShutdownPort>> PlaybackHostController::shutdownPorts() const {
  std::vector<std::shared_ptr<DeviceRuntimeShutdownPort>> ports;
  for (const auto& id : order_) {
    const auto& runtime = entries_.at(id)->runtime_;
    if (runtime) ports.push_back(runtime->shutdownPort());
  }
  return ports;
}

}  // namespace yosk::playback_host
