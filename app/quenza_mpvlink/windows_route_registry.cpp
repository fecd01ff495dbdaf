/*
 * Hands out one-time activations that tie an audio player to an endpoint and a routing generation,
 * and publishes what happens to them as traces. An activation enters through issue and stays
 * pending until a matching consume marks its key as used or withdraw takes it back. The methods
 * acknowledged, rejected and invalidated only emit a trace; they neither check nor change the
 * stored keys. The pending map, issued map, consumed set and consumption queue have to change
 * together, because issue, consume and refuse judge a key by them.
 */
#include "quenza_mpvlink/windows_route_registry.h"

#include <cstdio>
#include <ctime>

#include "core/async/event_loop.h"
#include "core/utils/errors.h"
#include "core/utils/utf16.h"
#include "quenza_platform_interface/endpoint_id.h"

namespace yosk::quenza_mpvlink {
namespace {

// Integer division truncates towards zero, so a time before the epoch gives a negative fraction
// and has to borrow one second. One microsecond before the epoch starts as secs 0 and frac -1,
// becomes secs -1 and frac 999999, and prints as 1969-12-31T23:59:59.999999Z.
std::string utcIso(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  auto micros = duration_cast<microseconds>(at.time_since_epoch()).count();
  auto secs = micros / 1'000'000;
  auto frac = micros % 1'000'000;
  if (frac < 0) {
    frac += 1'000'000;
    secs -= 1;
  }
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(frac / 1000));
  std::string text = buf;
  // Milliseconds are printed even when zero, but the three microsecond digits are added only when
  // they are not. A fraction of 123045 gives ".123045", and 123000 gives ".123".
  if (frac % 1000 != 0) {
    std::snprintf(buf, sizeof buf, "%03d", static_cast<int>(frac % 1000));
    text += buf;
  }
  return text + "Z";
}

}  // namespace

void WindowsRouteActivation::validate() const {
  if (owner.empty() || playerId.empty() || activationKey.empty())
    throw ArgumentError("owner, playerId and key must not be empty");
  if (utils::isBlank(audioSessionName))
    throw ArgumentError("audioSessionName must not be blank");
  if (!quenza::isExactEndpointId(outputEndpointId))
    throw ArgumentError("outputEndpointId must be an exact WASAPI endpoint ID");
  if (routingGeneration <= 0)
    throw ArgumentError("routingGeneration", "must be positive", std::to_string(routingGeneration));
}

// The owner is left out of the JSON, though listeners still get it in the trace itself. An unset
// playerId or detail is written as null, so the set of keys stays the same.
nlohmann::ordered_json WindowsRouteTrace::toJson() const {
  nlohmann::ordered_json j;
  j["at"] = utcIso(at);
  j["stage"] = stage;
  j["activationKey"] = activationKey;
  j["generation"] = generation;
  j["playerId"] = playerId ? nlohmann::ordered_json(*playerId) : nlohmann::ordered_json(nullptr);
  j["detail"] = detail ? nlohmann::ordered_json(*detail) : nlohmann::ordered_json(nullptr);
  return j;
}

WindowsRouteRegistry& WindowsRouteRegistry::instance() {
  // Holding the registry by pointer means no destructor runs at process exit, so code that runs
  // during static destruction can still reach it.
  static auto* registry = new WindowsRouteRegistry();
  return *registry;
}

WindowsRouteRegistry::WindowsRouteRegistry() : traces_(async::StreamController<WindowsRouteTrace>::broadcast()) {}

async::Stream<WindowsRouteTrace> WindowsRouteRegistry::traces() { return traces_.stream(); }

void WindowsRouteRegistry::issue(const WindowsRouteActivation& activation) {
  activation.validate();
  // The limit is tested before the key, so a duplicate key offered to a full registry reports the
  // limit and not the duplicate.
  if (pending_.size() >= kMaxPending) throw StateError("Too many pending Windows route activations.");
  const auto& key = activation.activationKey;
  if (pending_.contains(key) || issued_.contains(key) || consumed_.contains(key))
    throw StateError("Activation key already exists.");
  pending_.emplace(key, activation);
  // This second copy outlives the pending one, which lets refuse name the owner of a key that was
  // already consumed.
  issued_.emplace(key, activation);
  emit("issued", activation.owner, key, activation.routingGeneration, std::nullopt, std::nullopt);
}

void WindowsRouteRegistry::withdraw(const WindowsRouteActivation& activation) {
  auto it = pending_.find(activation.activationKey);
  // The whole activation has to match, not just the key, so a caller holding a different
  // activation under the same key cannot remove this one.
  if (it == pending_.end() || !(it->second == activation)) return;
  pending_.erase(it);
  issued_.erase(activation.activationKey);
}

WindowsRouteActivation WindowsRouteRegistry::consume(const quenza::InitRequest& request) {
  if (!request.windowsActivationKey || !request.windowsOutputEndpointId ||
      !request.windowsRoutingGeneration)
    refuse(request, "windows_route_missing",
           "InitRequest omitted a required Windows route activation.");
  const std::string& key = *request.windowsActivationKey;
  // Tested before the other fields are compared, so a reused key gets its own code even if the
  // player or endpoint differs as well.
  if (consumed_.contains(key))
    refuse(request, "windows_route_consumed",
           "InitRequest reused a consumed Windows route activation.");
  auto it = pending_.find(key);
  if (it != pending_.end() && it->second.playerId == request.id &&
      it->second.outputEndpointId == *request.windowsOutputEndpointId &&
      it->second.routingGeneration == *request.windowsRoutingGeneration) {
    // The copy has to be made before the erase, which destroys the entry that the iterator points
    // to.
    WindowsRouteActivation activation = it->second;
    pending_.erase(it);
    consumed_.insert(key);
    consumptionOrder_.push_back(key);
    // The 513th remembered key pushes out the oldest. Its issued entry goes too, otherwise that
    // map would grow without bound and issue would go on refusing the key.
    while (consumptionOrder_.size() > kMaxRemembered) {
      const std::string oldest = consumptionOrder_.front();
      consumptionOrder_.pop_front();
      consumed_.erase(oldest);
      issued_.erase(oldest);
    }
    emit("init_request", activation.owner, key, activation.routingGeneration, request.id,
         std::nullopt);
    return activation;
  }
  // A mismatching request leaves the activation pending.
  refuse(request, "windows_route_mismatch",
         "InitRequest did not match its Windows route activation.");
}

void WindowsRouteRegistry::refuse(const quenza::InitRequest& request, const std::string& code,
                                  const std::string& message) {
  // The owner stays "unknown" when the request has no key, or has one that was never issued, was
  // withdrawn or has been forgotten.
  std::string owner = "unknown";
  if (request.windowsActivationKey) {
    if (auto it = issued_.find(*request.windowsActivationKey); it != issued_.end())
      owner = it->second.owner;
  }
  // The trace must go out before the throw. A missing key is shown as empty text and a missing
  // generation as -1, which validate never lets through as a real generation.
  emit("rejected", owner, request.windowsActivationKey.value_or(""),
       request.windowsRoutingGeneration.value_or(-1), request.id, code);
  throw PlatformError(code, message);
}

void WindowsRouteRegistry::acknowledged(const WindowsRouteActivation& activation,
                                        const std::string& playerId) {
  emit("endpoint_acknowledged", activation.owner, activation.activationKey,
       activation.routingGeneration, playerId, std::nullopt);
}

void WindowsRouteRegistry::rejected(const WindowsRouteActivation& activation,
                                    const std::string& playerId, std::exception_ptr error) {
  emit("rejected", activation.owner, activation.activationKey, activation.routingGeneration,
       playerId, failureKind(error));
}

void WindowsRouteRegistry::invalidated(const WindowsRouteActivation& activation,
                                       const std::string& playerId, const std::string& detail) {
  emit("route_invalidated", activation.owner, activation.activationKey,
       activation.routingGeneration, playerId, detail);
}

// Rethrowing is how the type behind an exception_ptr is found. A derived error takes the name of
// the first handler that matches, and a null pointer or an unlisted type gives "Error". The
// message text is not included.
std::string WindowsRouteRegistry::failureKind(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const StateError&) {
    return "StateError";
  } catch (const TimeoutError&) {
    return "TimeoutError";
  } catch (const PlatformError&) {
    return "PlatformError";
  } catch (const ArgumentError&) {
    return "ArgumentError";
  } catch (const FormatError&) {
    return "FormatError";
  } catch (...) {
  }
  return "Error";
}

void WindowsRouteRegistry::emit(std::string stage, const std::string& owner,
                                const std::string& key, std::int64_t generation,
                                std::optional<std::string> playerId,
                                std::optional<std::string> detail) {
  // The time comes from the current event loop, so a loop must be current on this thread whenever
  // a trace is emitted.
  traces_.add(WindowsRouteTrace{async::EventLoop::current().wallNow(), std::move(stage), owner, key,
                                generation, std::move(playerId), std::move(detail)});
}

}  // namespace yosk::quenza_mpvlink
